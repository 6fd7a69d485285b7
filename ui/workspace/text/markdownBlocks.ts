// Block level of the chat's markdown subset: headings, paragraphs, fenced code, pipe tables,
// quotes and flat lists. Every text stays plain text; renderers never interpret HTML in it.
import { isWhiteSpace } from "./textScan";

export type TableAlignment = "left" | "center" | "right";

export type MarkdownBlock =
  | { type: "heading"; level: 1 | 2 | 3 | 4; text: string }
  | { type: "paragraph"; text: string }
  /** `info` is the fence's info text (never shown); absent when the opener had none. */
  | { type: "code"; code: string; showLanguageLabel: false; info?: string }
  /** `rows`: the body rows split into cells, the first `maxTableRows` of them; `rowCount`: all body rows. */
  | { type: "table"; headers: string[]; alignments: TableAlignment[]; rows: string[][]; rowCount: number; rawMarkdown: string }
  | { type: "blockquote"; text: string }
  | { type: "list"; ordered: boolean; items: string[] };

/** Cells of one table line: outer pipes dropped, "\|" kept as a literal pipe, cells trimmed. */
export function splitTableRow(line: string): string[] {
  let body = line.trim();
  if (body.startsWith("|")) body = body.slice(1);
  if (body.endsWith("|")) body = body.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  let from = 0; // start of the run not yet added to the cell
  for (let i = 0; i < body.length; i += 1) {
    const char = body[i];
    if (char === "\\" && body[i + 1] === "|") {
      cell += `${body.slice(from, i)}|`;
      i += 1;
      from = i + 1;
    } else if (char === "|") {
      cells.push((cell + body.slice(from, i)).trim());
      cell = "";
      from = i + 1;
    }
  }
  cells.push((cell + body.slice(from)).trim());
  return cells;
}

export const TABLE_DELIMITER_CELL = /^:?-{2,}:?$/;

/** A delimiter cell's alignment: ":" at both ends centres, ":" only at the end aligns right. */
export function cellAlignment(cell: string): TableAlignment {
  const right = cell.endsWith(":");
  return right && cell.startsWith(":") ? "center" : right ? "right" : "left";
}

/** The alignments of a delimiter row such as "|:--|--:|", or null when the line is none. */
export function parseTableDelimiterRow(line: string): TableAlignment[] | null {
  if (!line.includes("|") && !line.includes("-")) return null;
  const alignments: TableAlignment[] = [];
  for (const cell of splitTableRow(line)) {
    const compact = cell.replace(/\s+/g, "");
    if (!TABLE_DELIMITER_CELL.test(compact)) return null;
    alignments.push(cellAlignment(compact));
  }
  return alignments;
}

/** Whether a table starts at `line`: a header of two or more cells over a matching delimiter row (`next`, the line after it). */
export function isTableStart(line: string | undefined, next: string | undefined): boolean {
  if (line === undefined || next === undefined || !line.includes("|")) return false;
  const alignments = parseTableDelimiterRow(next);
  if (alignments === null) return false;
  const cells = splitTableRow(line);
  return cells.length >= 2 && cells.length === alignments.length;
}

/** The cells padded with empty texts or cut to exactly `width`. */
export function fitRow(cells: string[], width: number): string[] {
  const row = cells.slice(0, width);
  while (row.length < width) row.push("");
  return row;
}

function fenceOpener(trimmed: string): { char: string; length: number } | null {
  const char = trimmed[0];
  if (char !== "`" && char !== "~") return null;
  let length = 0;
  while (trimmed[length] === char) length += 1;
  return length >= 3 ? { char, length } : null;
}

function isFenceCloser(trimmed: string, fence: { char: string; length: number }): boolean {
  if (trimmed.length < fence.length) return false;
  for (const char of trimmed) if (char !== fence.char) return false;
  return true;
}

function headingOf(trimmed: string): MarkdownBlock | null {
  let level = 0;
  while (level < trimmed.length && trimmed[level] === "#") level += 1;
  if (level < 1 || level > 4 || !isWhiteSpace(trimmed[level] ?? "")) return null;
  const text = trimmed.slice(level).trim();
  if (text === "") return null;
  return { type: "heading", level: level as 1 | 2 | 3 | 4, text };
}

function withoutTrailingLineFeeds(text: string): string {
  let end = text.length;
  while (end > 0 && text[end - 1] === "\n") end -= 1;
  return text.slice(0, end);
}

/**
 * The lines of a text, "\r\n" read as "\n", split off one at a time as the parser reaches them: a
 * parse that stops after its first blocks neither splits nor copies the rest of a long text.
 */
class TextLines {
  private readonly lines: string[] = [];
  /** Where the first line not yet split off starts; -1 once every line is. */
  private rest = 0;

  constructor(private readonly text: string) {}

  /** The line at `index`, or undefined past the last one. */
  at(index: number): string | undefined {
    const { text, lines } = this;
    while (lines.length <= index && this.rest >= 0) {
      const end = text.indexOf("\n", this.rest);
      if (end < 0) {
        lines.push(text.slice(this.rest));
        this.rest = -1;
      } else {
        lines.push(text.slice(this.rest, end > this.rest && text.charCodeAt(end - 1) === CARRIAGE_RETURN ? end - 1 : end));
        this.rest = end + 1;
      }
    }
    return lines[index];
  }
}

const CARRIAGE_RETURN = 13;

const BULLET_MARKER = /^[-*+]\s+/;
const NUMBER_MARKER = /^[0-9]+\.\s+/;

/**
 * Splits a message text into blocks in document order; the empty text gives none. With
 * `maxBlocks`, it stops once it has that many (each of them whole) and reads no further. With
 * `maxTableRows`, a table's rows past that many are counted and kept in its markdown, not split
 * into cells.
 */
export function parseMarkdownBlocks(text?: string | null, maxBlocks = Infinity, maxTableRows = Infinity): MarkdownBlock[] {
  const lines = new TextLines(text ?? "");
  const lineAt = (at: number): string => lines.at(at) ?? "";
  const hasLine = (at: number): boolean => lines.at(at) !== undefined;
  const blocks: MarkdownBlock[] = [];
  let pending: string[] = [];
  const flush = (): void => {
    const paragraph = pending.join("\n").trim();
    if (paragraph !== "") blocks.push({ type: "paragraph", text: paragraph });
    pending = [];
  };
  // A run of lines whose trimmed form passes `test`, starting at `from`; answers the index after it.
  const takeWhile = (from: number, test: (trimmed: string) => boolean, take: (trimmed: string) => void): number => {
    let index = from;
    while (hasLine(index)) {
      const trimmed = lineAt(index).trim();
      if (!test(trimmed)) break;
      take(trimmed);
      index += 1;
    }
    return index;
  };

  let index = 0;
  while (hasLine(index) && blocks.length < maxBlocks) {
    const line = lineAt(index);
    const trimmed = line.trim();
    if (trimmed === "") {
      flush();
      index += 1;
      continue;
    }
    const fence = fenceOpener(trimmed);
    if (fence !== null) {
      flush();
      const info = trimmed.slice(fence.length).trim();
      const body: string[] = [];
      index += 1;
      while (hasLine(index) && !isFenceCloser(lineAt(index).trim(), fence)) {
        body.push(lineAt(index));
        index += 1;
      }
      index += 1; // the closing line, when there is one
      const code = withoutTrailingLineFeeds(body.join("\n"));
      blocks.push(info === "" ? { type: "code", code, showLanguageLabel: false } : { type: "code", code, showLanguageLabel: false, info });
      continue;
    }
    const heading = headingOf(trimmed);
    if (heading !== null) {
      flush();
      blocks.push(heading);
      index += 1;
      continue;
    }
    if (isTableStart(line, lines.at(index + 1))) {
      flush();
      const headers = splitTableRow(line);
      const alignments = parseTableDelimiterRow(lineAt(index + 1)) ?? [];
      const raw = [line, lineAt(index + 1)];
      const rows: string[][] = [];
      index += 2;
      for (let row = lines.at(index); row !== undefined && row.trim() !== "" && row.includes("|"); row = lines.at(index)) {
        raw.push(row);
        if (rows.length < maxTableRows) rows.push(fitRow(splitTableRow(row), headers.length));
        index += 1;
      }
      blocks.push({ type: "table", headers, alignments, rows, rowCount: raw.length - 2, rawMarkdown: raw.join("\n") });
      continue;
    }
    if (trimmed.startsWith(">")) {
      flush();
      const pieces: string[] = [];
      index = takeWhile(
        index,
        (t) => t.startsWith(">"),
        (t) => {
          const rest = t.slice(1);
          pieces.push(isWhiteSpace(rest[0] ?? "") ? rest.slice(1) : rest);
        },
      );
      blocks.push({ type: "blockquote", text: pieces.join("\n").trim() });
      continue;
    }
    const marker = BULLET_MARKER.test(trimmed) ? BULLET_MARKER : NUMBER_MARKER.test(trimmed) ? NUMBER_MARKER : null;
    if (marker !== null) {
      flush();
      const items: string[] = [];
      index = takeWhile(
        index,
        (t) => marker.test(t),
        (t) => items.push(t.replace(marker, "")),
      );
      blocks.push({ type: "list", ordered: marker === NUMBER_MARKER, items });
      continue;
    }
    pending.push(line);
    index += 1;
  }
  if (blocks.length < maxBlocks) flush();
  return blocks;
}
