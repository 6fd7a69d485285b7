// Agents mark the media of a reply with "MEDIA:" directives and "[[as_document]]"-style markers
// that the conversation never shows. They are removed only outside the parts of the text that quote
// literally: fenced code blocks, quote lines, double-quoted strings and inline code.
//
// Everything here is a forward scan that looks at each character a bounded number of times, so an
// agent's text cannot make it slow however it is built (long runs of backticks, quotes or labels).

const MEDIA_LABEL = "media:";
const MARKERS = ["[[audio_as_voice]]", "[[as_document]]"] as const;
const MEDIA_EXTENSIONS = new Set(["mp3", "m4a", "ogg", "opus", "wav", "flac", "aac", "mp4", "webm", "png", "jpg", "jpeg", "gif", "webp", "pdf", "txt", "zip"]);
const LONGEST_EXTENSION = 4;

const NON_ASCII_SPACE = /\s/;
const MAY_HOLD_DIRECTIVE = /media:|\[\[/i;

/** Whether a character is white space as a regular expression's `\s` (and `trim`) sees it. */
function isSpace(code: number): boolean {
  if (code < 128) return code === 32 || (code >= 9 && code <= 13);
  return NON_ASCII_SPACE.test(String.fromCharCode(code));
}

function isWordChar(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95;
}

function isAsciiLetter(code: number): boolean {
  return (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
}

const NEWLINE = 10;
const SPACE = 32;
const TAB = 9;
const BACKTICK = 96;
const TILDE = 126;
const QUOTE = 34;
const APOSTROPHE = 39;
const BACKSLASH = 92;
const GREATER = 62;
const SLASH = 47;
const COLON = 58;
const DOT = 46;

/** Whether `text` holds "media:" (any letter case) at `at`. */
function hasLabelAt(text: string, at: number): boolean {
  if (at + MEDIA_LABEL.length > text.length) return false;
  const letters = MEDIA_LABEL.length - 1;
  for (let i = 0; i < letters; i++) {
    if ((text.charCodeAt(at + i) | 0x20) !== MEDIA_LABEL.charCodeAt(i)) return false;
  }
  return text.charCodeAt(at + letters) === COLON;
}

/** Index of the line break that ends the line holding `from`, or the text's length. */
function lineEndAt(text: string, from: number): number {
  const end = text.indexOf("\n", from);
  return end < 0 ? text.length : end;
}

/**
 * The protected regions of the text as a mask (1 = set aside), built in the order the rules
 * give: fences, then quote lines, then strings and inline code on the remaining lines.
 */
function protectedMask(text: string): Uint8Array {
  const mask = new Uint8Array(text.length);
  let lineStart = 0;
  while (lineStart <= text.length) {
    const lineEnd = lineEndAt(text, lineStart);
    const fenceEnd = fenceRegionEnd(text, lineStart, lineEnd);
    if (fenceEnd >= 0) {
      mask.fill(1, lineStart, fenceEnd);
      lineStart = fenceEnd + 1;
      continue;
    }
    if (isQuoteLine(text, lineStart, lineEnd)) mask.fill(1, lineStart, lineEnd);
    else protectInline(text, lineStart, lineEnd, mask);
    lineStart = lineEnd + 1;
  }
  return mask;
}

/** Length of the run of `code` characters at `at`. */
function runLength(text: string, at: number, code: number, end: number): number {
  let i = at;
  while (i < end && text.charCodeAt(i) === code) i++;
  return i - at;
}

/** Where the fence run of a line starts after up to three spaces, or -1. */
function fenceRunStart(text: string, lineStart: number, lineEnd: number): number {
  let i = lineStart;
  while (i < lineEnd && i - lineStart < 3 && text.charCodeAt(i) === SPACE) i++;
  return i;
}

/**
 * When the line opens a fenced block: the end of the block (the end of its closing line, or of the
 * text when it is never closed). Otherwise -1.
 */
function fenceRegionEnd(text: string, lineStart: number, lineEnd: number): number {
  const at = fenceRunStart(text, lineStart, lineEnd);
  const fenceChar = text.charCodeAt(at);
  if (fenceChar !== BACKTICK && fenceChar !== TILDE) return -1;
  const length = runLength(text, at, fenceChar, lineEnd);
  if (length < 3) return -1;
  let next = lineEnd + 1;
  while (next <= text.length) {
    const end = lineEndAt(text, next);
    const runAt = fenceRunStart(text, next, end);
    if (runLength(text, runAt, fenceChar, end) === length) {
      let i = runAt + length;
      while (i < end && (text.charCodeAt(i) === SPACE || text.charCodeAt(i) === TAB)) i++;
      if (i === end) return end;
    }
    next = end + 1;
  }
  return text.length;
}

function isQuoteLine(text: string, lineStart: number, lineEnd: number): boolean {
  let i = lineStart;
  while (i < lineEnd && isSpace(text.charCodeAt(i))) i++;
  return i < lineEnd && text.charCodeAt(i) === GREATER;
}

/**
 * Whether "MEDIA:" at a word boundary and then only spaces or tabs stand right before `at`, all of
 * them outside set-aside regions.
 */
function followsLabel(text: string, at: number, mask: Uint8Array): boolean {
  let i = at;
  while (i > 0 && mask[i - 1] === 0 && (text.charCodeAt(i - 1) === SPACE || text.charCodeAt(i - 1) === TAB)) i--;
  const label = i - MEDIA_LABEL.length;
  if (label < 0 || !hasLabelAt(text, label)) return false;
  for (let k = label; k < i; k++) if (mask[k] === 1) return false;
  return label === 0 || mask[label - 1] === 1 || !isWordChar(text.charCodeAt(label - 1));
}

/** Double-quoted strings, then inline code, on one line outside fences and quote lines. */
function protectInline(text: string, lineStart: number, lineEnd: number, mask: Uint8Array): void {
  let i = lineStart;
  while (i < lineEnd) {
    if (text.charCodeAt(i) !== QUOTE) {
      i++;
      continue;
    }
    let j = i + 1;
    while (j < lineEnd && text.charCodeAt(j) !== QUOTE) j += text.charCodeAt(j) === BACKSLASH ? 2 : 1;
    // Every later quote on this line was escaped on the way, and scanning from it would retrace the
    // same steps: no string starts on the rest of the line.
    if (j >= lineEnd) break;
    if (!followsLabel(text, i, mask)) mask.fill(1, i, j + 1);
    i = j + 1;
  }

  i = lineStart;
  while (i < lineEnd) {
    if (mask[i] === 1 || text.charCodeAt(i) !== BACKTICK) {
      i++;
      continue;
    }
    const open = runLength(text, i, BACKTICK, lineEnd);
    let k = i + open;
    while (k < lineEnd && (mask[k] === 1 || text.charCodeAt(k) !== BACKTICK)) k++;
    if (k >= lineEnd) break;
    const close = runLength(text, k, BACKTICK, lineEnd);
    if (close !== open) {
      // The closing run may open a span of its own.
      i = k;
      continue;
    }
    if (!followsLabel(text, i, mask)) mask.fill(1, i, k + close);
    i = k + close;
  }
}

function anySetAside(mask: Uint8Array, from: number, to: number): boolean {
  for (let i = from; i < to; i++) if (mask[i] === 1) return true;
  return false;
}

/** The text without the bracketed markers outside set-aside regions, with its mask carried along. */
function withoutMarkers(text: string, mask: Uint8Array): { text: string; mask: Uint8Array } {
  let i = text.indexOf("[[");
  // Most texts hold no marker: nothing to copy.
  if (i < 0) return { text, mask };
  const kept: string[] = [];
  const keptMask = new Uint8Array(text.length);
  let length = 0;
  let from = 0;
  while (i >= 0) {
    const marker = MARKERS.find((m) => text.startsWith(m, i) && !anySetAside(mask, i, i + m.length));
    if (marker === undefined) {
      i = text.indexOf("[[", i + 1);
      continue;
    }
    kept.push(text.slice(from, i));
    keptMask.set(mask.subarray(from, i), length);
    length += i - from;
    from = i + marker.length;
    i = text.indexOf("[[", from);
  }
  if (from === 0) return { text, mask };
  kept.push(text.slice(from));
  keptMask.set(mask.subarray(from, text.length), length);
  length += text.length - from;
  return { text: kept.join(""), mask: keptMask.subarray(0, length) };
}

/**
 * Finds the directives' arguments. Queries come at increasing positions, so each of its forward
 * searches resumes where the last one stopped instead of rescanning.
 */
class ArgumentScanner {
  private runFrom = -1;
  private runEnd = -1;
  /** The last search of each quote character: where it started and what it found (-1: none yet). */
  private readonly closeFrom = [-1, -1, -1];
  private readonly closeAt = [-1, -1, -1];

  constructor(
    private readonly text: string,
    private readonly mask: Uint8Array,
  ) {}

  /** End of the argument that starts at `at`, or -1 when none fits. */
  argumentEnd(at: number): number {
    const { text } = this;
    const first = text.charCodeAt(at);
    if (this.mask[at] === 1 || at >= text.length) return -1;
    if (first === BACKTICK || first === QUOTE || first === APOSTROPHE) {
      const close = this.closing(first, at + 1);
      if (close > at + 1 && close < text.length && text.charCodeAt(close) === first && this.mask[close] === 0) {
        return close + 1;
      }
    }
    const runEnd = this.wordEnd(at);
    const prefix = this.pathPrefix(at, runEnd);
    if (prefix > 0 && runEnd - at > prefix) return runEnd;
    const atTextEnd = runEnd === text.length;
    if (atTextEnd || (this.mask[runEnd] === 0 && isSpace(text.charCodeAt(runEnd)))) {
      for (let length = 1; length <= LONGEST_EXTENSION; length++) {
        const dot = runEnd - length - 1;
        if (dot < at) break;
        if (text.charCodeAt(dot) === DOT && MEDIA_EXTENSIONS.has(text.slice(dot + 1, runEnd).toLowerCase())) return runEnd;
      }
    }
    return -1;
  }

  /** The first white space, set-aside character or end of text at or after `at`. */
  private wordEnd(at: number): number {
    if (at >= this.runFrom && at <= this.runEnd) return this.runEnd;
    let i = at;
    while (i < this.text.length && this.mask[i] === 0 && !isSpace(this.text.charCodeAt(i))) i++;
    this.runFrom = at;
    this.runEnd = i;
    return i;
  }

  /** The first `quote`, line break or set-aside character at or after `from`, or the text's length. */
  private closing(quote: number, from: number): number {
    const slot = quote === BACKTICK ? 0 : quote === QUOTE ? 1 : 2;
    const cached = this.closeAt[slot]!;
    const cachedFrom = this.closeFrom[slot]!;
    if (cachedFrom >= 0 && from >= cachedFrom && from <= cached) return cached;
    let i = from;
    while (i < this.text.length && this.mask[i] === 0) {
      const code = this.text.charCodeAt(i);
      if (code === quote || code === NEWLINE) break;
      i++;
    }
    this.closeFrom[slot] = from;
    this.closeAt[slot] = i;
    return i;
  }

  /** Length of the path or address prefix at `at` ("/", "~/", "C:\", "http://" …), or 0. */
  private pathPrefix(at: number, end: number): number {
    const { text } = this;
    const first = text.charCodeAt(at);
    if (first === SLASH) return 1;
    if (first === TILDE && text.charCodeAt(at + 1) === SLASH) return 2;
    const third = text.charCodeAt(at + 2);
    if (isAsciiLetter(first) && text.charCodeAt(at + 1) === COLON && (third === SLASH || third === BACKSLASH)) return 3;
    const head = text.slice(at, Math.min(end, at + 8)).toLowerCase();
    if (head.startsWith("http://")) return 7;
    if (head.startsWith("https://")) return 8;
    return 0;
  }
}

/**
 * The assistant text without media directives and markers, trimmed. The protected regions come
 * back unchanged; apart from the trimmed ends only the deleted directives differ from the input.
 */
export function stripAssistantMediaDirectives(input: string): string {
  // Most replies hold neither a label nor a marker, and then nothing is deleted.
  if (!MAY_HOLD_DIRECTIVE.test(input)) return input.trim();
  const { text, mask } = withoutMarkers(input, protectedMask(input));
  const scanner = new ArgumentScanner(text, mask);
  const kept: string[] = [];
  let from = 0;
  let i = 0;
  while (i < text.length) {
    const code = text.charCodeAt(i) | 0x20;
    if (code !== 109 /* m */ || !hasLabelAt(text, i) || anySetAside(mask, i, i + MEDIA_LABEL.length)) {
      i++;
      continue;
    }
    if (i > 0 && mask[i - 1] === 0 && isWordChar(text.charCodeAt(i - 1))) {
      i++;
      continue;
    }
    let at = i + MEDIA_LABEL.length;
    while (at < text.length && mask[at] === 0 && (text.charCodeAt(at) === SPACE || text.charCodeAt(at) === TAB)) at++;
    const end = scanner.argumentEnd(at);
    if (end < 0) {
      i++;
      continue;
    }
    kept.push(text.slice(from, i));
    from = end;
    i = end;
  }
  if (from === 0) return text.trim();
  kept.push(text.slice(from));
  return kept.join("").trim();
}
