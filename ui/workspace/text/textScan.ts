// Small scanning helpers shared by the workspace's text engines. Each keeps the engines linear:
// a search that moves only forward never reads the same stretch of text twice.

/**
 * A forward finder for one needle: `find(from)` answers the first index of the needle at or after
 * `from`, or -1. While `from` never decreases, all calls together read the text once.
 */
export function forwardFinder(text: string, needle: string): (from: number) => number {
  let searchedFrom = 0;
  let found = -2; // -2: nothing searched yet
  return (from: number): number => {
    if (found !== -2 && from >= searchedFrom) {
      if (found === -1 || found >= from) return found;
    }
    searchedFrom = from;
    found = text.indexOf(needle, from);
    return found;
  };
}

/** The text with A to Z lowered and nothing else changed, so that indices stay valid. */
export function asciiLower(text: string): string {
  return text.replace(/[A-Z]+/g, (run) => run.toLowerCase());
}

/** JavaScript's white space (the set `String.prototype.trim` removes). */
export function isWhiteSpace(char: string | undefined): boolean {
  return char !== undefined && char !== "" && char.trim() === "";
}

export function isAsciiLetter(code: number): boolean {
  return (code >= 0x41 && code <= 0x5a) || (code >= 0x61 && code <= 0x7a);
}

export function isAsciiDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

/** Replaces every CR LF pair by LF; a lone CR stays. */
export function normalizeLineEnds(text: string): string {
  return text.replace(/\r\n/g, "\n");
}
