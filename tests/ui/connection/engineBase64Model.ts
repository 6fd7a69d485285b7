// A strict model of the engine's own base64 methods (Uint8Array.fromBase64 / toBase64, which Node 20
// lacks), installed on the global Uint8Array for the tests that check the engine's paths.
type Alphabet = "base64" | "base64url";
const WHITE_SPACE = /[\t\n\f\r ]/g;

/**
 * The standard methods: white space skipped; "strict" wants whole groups (padded) and zero leftover
 * bits, "loose" also takes a final group of 2 or 3 characters without padding and ignores its
 * leftover bits. Padding, when there is some, must complete its group in both.
 */
function fromBase64(text: string, options: { alphabet: Alphabet; lastChunkHandling: "strict" | "loose" }): Uint8Array {
  const chars = text.replace(WHITE_SPACE, "");
  const body = chars.replace(/={1,2}$/, "");
  const letters = options.alphabet === "base64" ? /^[A-Za-z0-9+/]*$/ : /^[A-Za-z0-9_-]*$/;
  const strict = options.lastChunkHandling === "strict";
  const wholeGroups = strict || body.length !== chars.length ? chars.length % 4 === 0 : body.length % 4 !== 1;
  if (!wholeGroups || !letters.test(body)) throw new SyntaxError("bad base64");
  const bytes = Buffer.from(body, options.alphabet);
  if (strict && bytes.toString(options.alphabet).replace(/=+$/, "") !== body) throw new SyntaxError("nonzero leftover bits");
  return new Uint8Array(bytes);
}

function toBase64(this: Uint8Array, options: { alphabet: Alphabet; omitPadding: boolean }): string {
  const text = Buffer.from(this).toString(options.alphabet).replace(/=+$/, "");
  return options.omitPadding ? text : text.padEnd(Math.ceil(text.length / 4) * 4, "=");
}

/** Installs the model; modules that look for the methods must be imported afresh afterwards. */
export function installEngineBase64(): void {
  Object.assign(Uint8Array, { fromBase64 });
  Object.assign(Uint8Array.prototype, { toBase64 });
}

export function removeEngineBase64(): void {
  delete (Uint8Array as { fromBase64?: unknown }).fromBase64;
  delete (Uint8Array.prototype as { toBase64?: unknown }).toBase64;
}
