// Inline level of the chat's markdown subset: code spans, bold, links and italics, never nested.
// One pass: every closer is looked up with a forward-only finder, so a long run of openers without
// a closer costs no more than the text itself.
import { forwardFinder } from "./textScan";

export type InlineToken = { type: "text" | "code" | "bold" | "italic"; text: string } | { type: "link"; text: string; href: string };

const LINK_SCHEMES = ["http://", "https://", "mailto:"];

function isBlankOrClose(char: string): boolean {
  return char === ")" || char.trim() === "";
}

/** Splits one block's text into inline tokens; never empty (plain text gives one text token). */
export function parseInlineMarkdown(text: string): InlineToken[] {
  const tokens: InlineToken[] = [];
  const nextBacktick = forwardFinder(text, "`");
  const nextStar = forwardFinder(text, "*");
  const nextLineFeed = forwardFinder(text, "\n");
  const nextBracket = forwardFinder(text, "]");
  // Where a link target starting at some index stops: the first ")" or blank at or after it.
  // Targets start in increasing order, so a stop found once serves every start before it.
  let stopFrom = -1;
  let stopAt = -1;
  const targetStop = (start: number): number => {
    if (start >= stopFrom && start <= stopAt) return stopAt;
    let end = start;
    while (end < text.length && !isBlankOrClose(text.charAt(end))) end += 1;
    stopFrom = start;
    stopAt = end;
    return end;
  };
  const linkTargetEnd = (close: number): number => {
    const start = close + 2;
    if (text[close + 1] !== "(") return -1;
    const scheme = LINK_SCHEMES.find((prefix) => text.startsWith(prefix, start));
    if (scheme === undefined) return -1;
    const end = targetStop(start + scheme.length);
    return end > start + scheme.length && text[end] === ")" ? end : -1;
  };

  // The token that starts at `at`, with the index after it, or null.
  const matchAt = (at: number): { token: InlineToken; end: number } | null => {
    const char = text[at];
    if (char === "`") {
      const close = nextBacktick(at + 1);
      if (close > at + 1) return { token: { type: "code", text: text.slice(at + 1, close) }, end: close + 1 };
      return null;
    }
    if (char === "*") {
      if (text[at + 1] === "*") {
        // Bold or nothing: an italic needs a character other than "*" after its opener.
        const close = nextStar(at + 2);
        if (close > at + 2 && text[close + 1] === "*") {
          return { token: { type: "bold", text: text.slice(at + 2, close) }, end: close + 2 };
        }
        return null;
      }
      const close = nextStar(at + 1);
      const lineEnd = nextLineFeed(at + 1);
      if (close > at + 1 && (lineEnd === -1 || close < lineEnd)) {
        return { token: { type: "italic", text: text.slice(at + 1, close) }, end: close + 1 };
      }
      return null;
    }
    const close = nextBracket(at + 1);
    if (close <= at + 1) return null;
    const end = linkTargetEnd(close);
    if (end === -1) return null;
    return { token: { type: "link", text: text.slice(at + 1, close), href: text.slice(close + 2, end) }, end: end + 1 };
  };

  const openers = /[`*[]/g;
  let plainFrom = 0;
  for (let found = openers.exec(text); found !== null; found = openers.exec(text)) {
    const match = matchAt(found.index);
    if (match === null) continue;
    if (found.index > plainFrom) tokens.push({ type: "text", text: text.slice(plainFrom, found.index) });
    tokens.push(match.token);
    plainFrom = match.end;
    openers.lastIndex = match.end;
  }
  if (plainFrom < text.length || tokens.length === 0) tokens.push({ type: "text", text: text.slice(plainFrom) });
  return tokens;
}
