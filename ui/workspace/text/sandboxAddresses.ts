// How the preview sandbox judges an address: decoded the way a browser would read it (character
// references in attributes, CSS escapes in styles, tabs and line breaks dropped, edges trimmed),
// then tested for a scheme or a protocol-relative start.

// Named references that can spell an address's punctuation; letters and digits can only be
// written as numeric references.
const NAMED_REFERENCES: Readonly<Record<string, string>> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  colon: ":",
  sol: "/",
  bsol: "\\",
  tab: "\t",
  newline: "\n",
  period: ".",
  lpar: "(",
  rpar: ")",
  nbsp: "\u00a0",
  num: "#",
  excl: "!",
  commat: "@",
  percnt: "%",
  plus: "+",
  equals: "=",
  quest: "?",
  semi: ";",
  comma: ",",
  hyphen: "-",
  dash: "-",
};

function fromCodePoint(value: number): string {
  return value > 0 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff) ? String.fromCodePoint(value) : "\ufffd";
}

/** Decodes numeric character references (semicolon optional) and the named ones above. */
export function decodeHtmlReferences(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&(?:#[xX]([0-9a-fA-F]{1,8});?|#([0-9]{1,10});?|([A-Za-z]{2,10});)/g, (whole, hex?: string, dec?: string, name?: string) => {
    if (hex !== undefined) return fromCodePoint(parseInt(hex, 16));
    if (dec !== undefined) return fromCodePoint(parseInt(dec, 10));
    return NAMED_REFERENCES[(name ?? "").toLowerCase()] ?? whole;
  });
}

/** Decodes CSS escapes: a backslash and 1 to 6 hex digits (and one blank after them), or any other character. */
export function decodeCssEscapes(text: string): string {
  if (!text.includes("\\")) return text;
  return text.replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\n|([\s\S]))/g, (_whole, hex?: string, other?: string) => {
    if (hex !== undefined) return fromCodePoint(parseInt(hex, 16));
    return other ?? "";
  });
}

// The address as a URL parser sees it: tabs and line breaks anywhere dropped, controls and blanks
// at both edges trimmed, lowered.
function urlView(address: string): string {
  const joined = address.replace(/[\t\n\r]+/g, "");
  let start = 0;
  let end = joined.length;
  while (start < end && joined.charCodeAt(start) <= 0x20) start += 1;
  while (end > start && joined.charCodeAt(end - 1) <= 0x20) end -= 1;
  return joined.slice(start, end).toLowerCase();
}

/**
 * Whether an address leaves the document: it has a scheme other than data:, or starts with two
 * slashes (either way round: a browser reads a backslash as a slash there).
 */
export function isExternalAddress(rawAddress: string): boolean {
  const address = urlView(rawAddress);
  if (/^[/\\]{2}/.test(address)) return true;
  const scheme = /^([a-z][a-z0-9+.-]*):/.exec(address);
  return scheme !== null && scheme[1] !== "data";
}

/** Whether an address would run script or a document: javascript:, vbscript: or data:text/html. */
export function isScriptAddress(rawAddress: string): boolean {
  const address = urlView(rawAddress).replace(/\s+/g, "");
  return /^(?:javascript|vbscript):/.test(address) || address.startsWith("data:text/html");
}

/** An attribute's value as the browser reads it. */
export function attributeAddress(rawValue: string): string {
  return decodeHtmlReferences(rawValue);
}

/** A CSS address as the browser reads it, also when it sits in a style attribute. */
export function styleAddress(rawValue: string): string {
  return decodeCssEscapes(decodeHtmlReferences(rawValue));
}
