// Splitting a text into plain pieces and occurrences of the chat search's query.

export interface MarkPiece {
  text: string;
  mark: boolean;
}

const PATTERN_SPECIALS = /[.*+?^${}()|[\]\\]/g;

/**
 * The text split around every occurrence of the trimmed query, any letter case, left to right without
 * overlaps, the query taken literally; null when the query is blank or occurs nowhere.
 */
export function matchPieces(text: string, query: string): MarkPiece[] | null {
  const q = query.trim();
  if (q === "" || text === "") return null;
  const pattern = new RegExp(q.replace(PATTERN_SPECIALS, "\\$&"), "giu");
  const pieces: MarkPiece[] = [];
  let from = 0;
  for (const match of text.matchAll(pattern)) {
    const at = match.index;
    if (at > from) pieces.push({ text: text.slice(from, at), mark: false });
    pieces.push({ text: match[0], mark: true });
    from = at + match[0].length;
  }
  if (pieces.length === 0) return null;
  if (from < text.length) pieces.push({ text: text.slice(from), mark: false });
  return pieces;
}
