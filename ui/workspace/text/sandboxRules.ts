// The rewriting rules of the preview sandbox. Each rule works on the text, not on a parsed
// document, inside and outside tags alike, without regard to ASCII case, and counts its matches.
// Every rule is one forward pass: closers and quotes are looked up with forward-only finders, and
// a stretch of text is re-read only a bounded number of times, so hostile input stays linear.
import { attributeAddress, isExternalAddress, isScriptAddress, styleAddress } from "./sandboxAddresses";
import { asciiLower, forwardFinder, isWhiteSpace } from "./textScan";

export type SandboxCounter = "strippedScripts" | "strippedHandlers" | "strippedExternalLinks";

export interface SandboxRule {
  counter: SandboxCounter;
  /**
   * The rewritten text and the number of matches; `lower` is the text with A to Z lowered (the
   * runner lowers a text once for all the rules that leave it as it was).
   */
  apply(text: string, lower: string): { text: string; count: number };
}

// Collects the edits of one rule over one text, in increasing positions.
class TextEdits {
  private readonly pieces: string[] = [];
  private kept = 0;
  count = 0;

  constructor(readonly text: string) {}

  /** Where the text not yet handed over starts; an edit may not begin before it. */
  get keptUpTo(): number {
    return this.kept;
  }

  replace(from: number, to: number, replacement = ""): void {
    this.pieces.push(this.text.slice(this.kept, from), replacement);
    this.kept = to;
    this.count += 1;
  }

  finish(): { text: string; count: number } {
    if (this.count === 0) return { text: this.text, count: 0 };
    this.pieces.push(this.text.slice(this.kept));
    return { text: this.pieces.join(""), count: this.count };
  }
}

interface TagOpening {
  /** Index of the "<". */
  start: number;
  /** The lowered name. */
  name: string;
  /** Index after the first ">" that follows the name. */
  end: number;
}

/**
 * Visits every "<name" (a whole word, any of the names) that a ">" follows, in order. `visit`
 * answers where the search goes on, or null for right after the name.
 */
function rewriteTags(
  text: string,
  lower: string,
  names: readonly string[],
  visit: (tag: TagOpening, lower: string, edits: TextEdits) => number | null,
): { text: string; count: number } {
  const edits = new TextEdits(text);
  const nextTagEnd = forwardFinder(lower, ">");
  const openers = new RegExp(`<(${names.join("|")})(?![a-z0-9_])`, "g");
  for (let found = openers.exec(lower); found !== null; found = openers.exec(lower)) {
    const tagEnd = nextTagEnd(openers.lastIndex);
    if (tagEnd === -1) break;
    const resume = visit({ start: found.index, name: found[1] ?? "", end: tagEnd + 1 }, lower, edits);
    if (resume !== null) openers.lastIndex = resume;
  }
  return edits.finish();
}

/** Removes each element of the names with its content through the nearest closing tag of the same name. */
function elementRule(names: readonly string[], counter: SandboxCounter): SandboxRule {
  return {
    counter,
    apply(text, lower) {
      let closers: Map<string, (from: number) => number> | null = null;
      const unclosed = new Set<string>();
      // The index after the nearest "</name" + blanks + ">" at or after `from`, or -1. Openers come
      // in increasing order, so once a name has no closer left, no later opener has one.
      const closeAfter = (lower: string, name: string, from: number): number => {
        closers ??= new Map(names.map((each) => [each, forwardFinder(lower, `</${each}`)]));
        const find = closers.get(name);
        if (find === undefined || unclosed.has(name)) return -1;
        for (let at = find(from); at !== -1; at = find(at + 1)) {
          let end = at + 2 + name.length;
          while (end < lower.length && isWhiteSpace(lower[end])) end += 1;
          if (lower[end] === ">") return end + 1;
        }
        unclosed.add(name);
        return -1;
      };
      return rewriteTags(text, lower, names, (tag, lower, edits) => {
        const end = closeAfter(lower, tag.name, tag.end);
        if (end === -1) return null;
        edits.replace(tag.start, end);
        return end;
      });
    },
  };
}

/** Removes each opening or self-closing tag of the names whose text passes `test`. */
function tagRule(names: readonly string[], counter: SandboxCounter, test: (tag: string) => boolean = () => true): SandboxRule {
  return {
    counter,
    apply(text, lower) {
      return rewriteTags(text, lower, names, (tag, _lower, edits) => {
        if (test(text.slice(tag.start, tag.end))) edits.replace(tag.start, tag.end);
        // A later opener inside this tag's text sees a part of the same text: it is skipped.
        return tag.end;
      });
    },
  };
}

const REFRESH = /http-equiv\s*=\s*["']?\s*refresh/i;

// Where an attribute value starting at `start` ends: for a quoted value the index of its closing
// quote (or the text's end) and the span's end after it; for a bare one the first blank or ">".
interface ValueSpan {
  quote: string;
  valueStart: number;
  valueEnd: number;
  spanEnd: number;
}

function valueReader(text: string): (start: number) => ValueSpan {
  const nextDouble = forwardFinder(text, '"');
  const nextSingle = forwardFinder(text, "'");
  let bareFrom = -1;
  let bareEnd = -1;
  return (start) => {
    const quote = text[start];
    if (quote === '"' || quote === "'") {
      const close = (quote === '"' ? nextDouble : nextSingle)(start + 1);
      const valueEnd = close === -1 ? text.length : close;
      return { quote, valueStart: start + 1, valueEnd, spanEnd: close === -1 ? text.length : close + 1 };
    }
    // Bare values that start inside an earlier bare value end where it ends.
    if (!(start >= bareFrom && start <= bareEnd)) {
      bareFrom = start;
      bareEnd = start;
      while (bareEnd < text.length && text.charAt(bareEnd) !== ">" && !isWhiteSpace(text.charAt(bareEnd))) bareEnd += 1;
    }
    return { quote: "", valueStart: start, valueEnd: bareEnd, spanEnd: bareEnd };
  };
}

function skipBlanks(text: string, from: number): number {
  let at = from;
  while (at < text.length && isWhiteSpace(text[at])) at += 1;
  return at;
}

/** Event-handler attributes: "on" and letters, "=", a value; removed with the blanks before them. */
const handlerRule: SandboxRule = {
  counter: "strippedHandlers",
  apply(text, lower) {
    const edits = new TextEdits(text);
    const readValue = valueReader(text);
    // An attribute name starts after a blank, a "/" or the quote that closed the previous value.
    const names = /[\s/"']on[a-z]+/g;
    for (let found = names.exec(lower); found !== null; found = names.exec(lower)) {
      const equals = skipBlanks(lower, names.lastIndex);
      if (lower[equals] !== "=") continue;
      const value = readValue(skipBlanks(lower, equals + 1));
      let from = found.index + 1;
      while (from > edits.keptUpTo && isWhiteSpace(text[from - 1])) from -= 1;
      edits.replace(from, value.spanEnd);
      names.lastIndex = value.spanEnd;
    }
    return edits.finish();
  },
};

/** Attributes that hold an address the browser would load or navigate to. */
export const ADDRESS_ATTRIBUTES = ["href", "xlink:href", "src", "srcset", "poster", "background", "data", "action", "formaction", "ping"];

// Characters that end an address-like token: blanks (not tabs or line breaks, which a URL parser
// drops), list commas, quotes, parentheses and the characters of markup.
const TOKEN_SEPARATORS = new Set([" ", "\f", ",", '"', "'", "`", "=", "<", ">", "(", ")"]);

/**
 * Start indices, in order, of every token of the text that, decoded by `decode`, is an external
 * address. Tokens never overlap, so the whole list costs one pass; a CSS escape (with the blank
 * that may end a hex escape) stays inside its token.
 */
function externalTokenStarts(text: string, decode: (raw: string) => string): number[] {
  const starts: number[] = [];
  let start = 0;
  const close = (end: number): void => {
    if (end <= start) return;
    const raw = text.slice(start, end);
    // Without a colon, slash, backslash or character reference no spelling makes it external.
    if (/[:/\\&]/.test(raw) && isExternalAddress(decode(raw))) starts.push(start);
  };
  for (let at = 0; at < text.length; at += 1) {
    const char = text.charAt(at);
    if (char === "\\") {
      let hex = 0;
      while (hex < 6 && /[0-9a-fA-F]/.test(text.charAt(at + 1 + hex))) hex += 1;
      at += hex === 0 ? 1 : hex + (isWhiteSpace(text.charAt(at + 1 + hex)) ? 1 : 0);
    } else if (TOKEN_SEPARATORS.has(char)) {
      close(at);
      start = at + 1;
    }
  }
  close(text.length);
  return starts;
}

// Whether any of the sorted starts lies in [from, to).
function anyStartIn(starts: readonly number[], from: number, to: number): boolean {
  let low = 0;
  let high = starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if ((starts[middle] ?? 0) < from) low = middle + 1;
    else high = middle;
  }
  return low < starts.length && (starts[low] ?? to) < to;
}

// A script address is judged on the start of the value; beyond this many characters of padding
// the value counts as one.
const ADDRESS_HEAD = 512;

/**
 * What a refused link becomes. A preview document resolves relative addresses against the page
 * that shows it, so "#blocked" or an empty link would open the application's own page inside the
 * frame; an absolute blank address opens nothing.
 */
export const BLOCKED_LINK = "about:blank#blocked";

/** Attributes whose address a click or a submit follows. */
const NAVIGATION_ATTRIBUTES = new Set(["href", "xlink:href", "action", "formaction"]);

/**
 * Address attributes, quoted or bare, whose value `blocked` finds dangerous: the value is replaced
 * in the same quotes by `replacement` of the attribute's name. The scan goes on inside a kept
 * value, since the browser may read that text as markup.
 */
function addressAttributeRule(
  counter: SandboxCounter,
  replacement: (name: string) => string,
  blocked: (text: string) => (value: ValueSpan) => boolean,
): SandboxRule {
  return {
    counter,
    apply(text, lower) {
      const edits = new TextEdits(text);
      const readValue = valueReader(text);
      const isBlocked = blocked(text);
      const names = new RegExp(`[\\s/"'](${ADDRESS_ATTRIBUTES.join("|")})\\s*=`, "g");
      for (let found = names.exec(lower); found !== null; found = names.exec(lower)) {
        const value = readValue(skipBlanks(lower, names.lastIndex));
        const substitute = replacement(found[1] ?? "");
        // a value this rule wrote itself is left alone, so the next pass neither changes nor counts it
        if (text.slice(value.valueStart, value.valueEnd) === substitute || !isBlocked(value)) {
          names.lastIndex = Math.max(value.valueStart - 1, found.index + 1);
          continue;
        }
        const name = text.slice(found.index + 1, found.index + 1 + (found[1] ?? "").length);
        const quote = value.quote === "" ? '"' : value.quote;
        edits.replace(found.index + 1, value.spanEnd, `${name}=${quote}${substitute}${quote}`);
        names.lastIndex = value.spanEnd;
      }
      return edits.finish();
    },
  };
}

// A script address is always refused with the blank link; an external one is emptied where it
// would load and blanked where it would be followed.
const scriptAddressRule = addressAttributeRule(
  "strippedHandlers",
  () => BLOCKED_LINK,
  (text) => (value) => {
    const head = text.slice(value.valueStart, Math.min(value.valueEnd, value.valueStart + ADDRESS_HEAD));
    return isScriptAddress(attributeAddress(head));
  },
);

const externalAddressRule = addressAttributeRule(
  "strippedExternalLinks",
  (name) => (NAVIGATION_ATTRIBUTES.has(name) ? BLOCKED_LINK : ""),
  (text) => {
    let starts: number[] | null = null;
    return (value) => {
      starts ??= externalTokenStarts(text, attributeAddress);
      return anyStartIn(starts, value.valueStart, value.valueEnd);
    };
  },
);

// CSS functions that take addresses; a CSS escape may spell any of their names.
const ADDRESS_FUNCTIONS = new Set(["url", "src", "image", "image-set", "-webkit-image-set", "cross-fade", "-webkit-cross-fade"]);

// The start of the identifier that ends right before `end` (letters, digits, "-", "_", non-ASCII,
// CSS escapes with the blank that may close a hex escape, and character references).
function identifierStart(text: string, end: number): number {
  let at = end;
  while (at > 0) {
    const char = text.charAt(at - 1);
    if (/[A-Za-z0-9_\-\\]/.test(char) || char.charCodeAt(0) >= 0x80) {
      at -= 1;
      continue;
    }
    const before = text.slice(Math.max(0, at - 12), at - 1);
    // A blank may end a hex escape; in a style attribute a character reference may spell a letter.
    const escape = isWhiteSpace(char) ? /\\[0-9a-fA-F]{1,6}$/.exec(before) : char === ";" ? /&#?[A-Za-z0-9]{1,8}$/.exec(before) : null;
    if (escape === null) break;
    at -= 1 + (char === ";" ? escape[0].length : 0);
  }
  return at;
}

// The index after the ")" that closes the parenthesis opened at `open` (strings and escapes
// skipped), or the text's end.
function functionEnd(text: string, open: number): number {
  let depth = 0;
  let quote = "";
  for (let at = open; at < text.length; at += 1) {
    const char = text[at];
    if (char === "\\") at += 1;
    else if (quote !== "") {
      if (char === quote || char === "\n") quote = "";
    } else if (char === '"' || char === "'") quote = char;
    else if (char === "(") depth += 1;
    else if (char === ")") {
      depth -= 1;
      if (depth === 0) return at + 1;
    }
  }
  return text.length;
}

/**
 * CSS address functions (url(), image-set() and kin, names possibly escaped) holding an external
 * address anywhere in their arguments, quoted or not, after blanks or escapes: replaced by "none".
 * A clean function is clean throughout, so the scan jumps past it.
 */
const styleAddressRule: SandboxRule = {
  counter: "strippedExternalLinks",
  apply(text) {
    const edits = new TextEdits(text);
    let starts: number[] | null = null;
    for (let open = text.indexOf("("); open !== -1;) {
      const nameStart = identifierStart(text, open);
      const name = asciiLower(styleAddress(text.slice(nameStart, open)));
      if (!ADDRESS_FUNCTIONS.has(name) || nameStart < edits.keptUpTo) {
        open = text.indexOf("(", open + 1);
        continue;
      }
      const end = functionEnd(text, open);
      // In a style attribute a quote may itself be written as a character reference.
      starts ??= externalTokenStarts(text, (raw) => styleAddress(raw).replace(/^[\s"']+/, ""));
      if (anyStartIn(starts, open + 1, end)) edits.replace(nameStart, end, "none");
      open = text.indexOf("(", end);
    }
    return edits.finish();
  },
};

/** "@import" (the name possibly escaped) through its ";", or without one up to the next "<". */
const importRule: SandboxRule = {
  counter: "strippedExternalLinks",
  apply(text) {
    const edits = new TextEdits(text);
    const nextSemicolon = forwardFinder(text, ";");
    const nextTag = forwardFinder(text, "<");
    for (let at = text.indexOf("@"); at !== -1;) {
      let nameEnd = at + 1;
      while (nameEnd < text.length && (/[A-Za-z0-9_\-]/.test(text.charAt(nameEnd)) || text[nameEnd] === "\\")) {
        nameEnd += text[nameEnd] === "\\" ? 2 : 1;
      }
      nameEnd = Math.min(nameEnd, text.length);
      if (asciiLower(styleAddress(text.slice(at + 1, nameEnd))).trim() !== "import") {
        at = text.indexOf("@", Math.max(nameEnd, at + 1));
        continue;
      }
      const semicolon = nextSemicolon(nameEnd);
      const tag = nextTag(nameEnd);
      const end = semicolon !== -1 ? semicolon + 1 : tag !== -1 ? tag : text.length;
      edits.replace(at, end);
      at = text.indexOf("@", end);
    }
    return edits.finish();
  },
};

const FRAME_NAMES = ["iframe", "object", "embed", "applet", "base"];

/** The rules in the order they run. */
export const SANDBOX_RULES: readonly SandboxRule[] = [
  elementRule(["script"], "strippedScripts"),
  tagRule(["script"], "strippedScripts"),
  elementRule(FRAME_NAMES, "strippedExternalLinks"),
  tagRule(FRAME_NAMES, "strippedExternalLinks"),
  tagRule(["meta"], "strippedExternalLinks", (tag) => REFRESH.test(attributeAddress(tag))),
  tagRule(["link"], "strippedExternalLinks"),
  handlerRule,
  scriptAddressRule,
  externalAddressRule,
  styleAddressRule,
  importRule,
];
