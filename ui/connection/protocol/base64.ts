// The two base64 forms of the protocol. Keys, nonces, MACs and ciphertexts travel as base64url
// without padding and are decoded strictly (canonical form only); file, media and audio bytes
// travel as standard base64 with "=" padding.

const URL_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const STD_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

function reverseTable(alphabet: string): Int16Array {
  const table = new Int16Array(128).fill(-1);
  for (let i = 0; i < alphabet.length; i++) table[alphabet.charCodeAt(i)] = i;
  return table;
}

const URL_VALUES = reverseTable(URL_ALPHABET);
const STD_VALUES = reverseTable(STD_ALPHABET);

const asciiDecoder = new TextDecoder();

/** The engine's own base64 of byte arrays, where it has one (`Uint8Array.prototype.toBase64`). */
interface EngineBase64Bytes {
  toBase64?(options: { alphabet: "base64" | "base64url"; omitPadding: boolean }): string;
}
interface EngineBase64Constructor {
  fromBase64?(text: string, options: { alphabet: "base64" | "base64url"; lastChunkHandling: "strict" | "loose" }): Uint8Array;
}
const engineToBase64 = (Uint8Array.prototype as EngineBase64Bytes).toBase64;
const engineFromBase64 = (Uint8Array as EngineBase64Constructor).fromBase64;

/** The engine's base64 of the bytes, or null where it has none. */
function engineEncode(bytes: Uint8Array, alphabet: "base64" | "base64url", pad: boolean): string | null {
  return engineToBase64 === undefined ? null : engineToBase64.call(bytes, { alphabet, omitPadding: !pad });
}

/**
 * The engine's decoding of a base64 text in the canonical form `encode` gives (padding only when
 * `pad`), or null where it has none or the text is not in that form; the caller then decodes (or
 * refuses) it itself.
 *
 * The engine's decoder refuses characters outside the alphabet but skips white space. Every
 * skipped or padding character the canonical form would not have costs decoded bytes, so a text
 * of a length that form allows is canonical exactly when it decodes to as many bytes as that form
 * of its length holds, and its bits left over are zero: no second encoding to compare is needed.
 * A whole text is decoded strictly (nonzero bits left over are refused); one ending in a partial
 * group without padding is decoded as it stands (the "loose" handling, which takes such a group
 * but ignores its leftover bits) once its last character has been checked to leave zero bits, so
 * that a long text is not copied to have padding put after it.
 */
function engineDecode(text: string, alphabet: "base64" | "base64url", pad: boolean): Uint8Array | null {
  if (engineFromBase64 === undefined) return null;
  const length = text.length;
  const partial = length % 4;
  let expected: number;
  if (pad) {
    if (partial !== 0) return null;
    expected = (length / 4) * 3 - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0);
  } else {
    if (partial === 1) return null;
    if (partial !== 0 && (leftoverBits(alphabet, text.charCodeAt(length - 1), partial) ?? 1) !== 0) return null;
    expected = Math.floor((length * 3) / 4);
  }
  try {
    const bytes = engineFromBase64(text, { alphabet, lastChunkHandling: partial === 0 ? "strict" : "loose" });
    return bytes.length === expected ? bytes : null;
  } catch {
    return null;
  }
}

/**
 * The bits a final group of `partial` (2 or 3) characters leaves over, read from its last
 * character; null when that character is not in the alphabet.
 */
function leftoverBits(alphabet: "base64" | "base64url", code: number, partial: number): number | null {
  const value = code < 128 ? ((alphabet === "base64url" ? URL_VALUES : STD_VALUES)[code] as number) : -1;
  return value < 0 ? null : value & (partial === 2 ? 0x0f : 0x03);
}

/**
 * The bytes of a text whose characters all lie below U+0100, one byte per character, made by the
 * engine's native code: `btoa` writes them as base64 and the engine's decoder reads that back. In
 * WebKitGTK this takes a third of the time of a plain loop over the characters, and far less than
 * the engine's UTF-8 encoders. Null where the engine has no base64 decoder or a character lies
 * above U+00FF.
 */
export function latin1Bytes(text: string): Uint8Array<ArrayBuffer> | null {
  if (engineFromBase64 === undefined) return null;
  let base64: string;
  try {
    base64 = btoa(text);
  } catch {
    return null;
  }
  return engineFromBase64(base64, { alphabet: "base64", lastChunkHandling: "strict" }) as Uint8Array<ArrayBuffer>;
}

/** Two characters per 12 bits, as one little-endian 16-bit word (null on a big-endian engine). */
function pairTable(alphabet: string): Uint16Array | null {
  if (new Uint8Array(Uint16Array.of(1).buffer)[0] !== 1) return null;
  const table = new Uint16Array(4096);
  for (let i = 0; i < 4096; i++) table[i] = alphabet.charCodeAt(i >> 6) | (alphabet.charCodeAt(i & 63) << 8);
  return table;
}

const PAIRS = new Map<string, Uint16Array | null>();

/** The characters as ASCII bytes, written two at a time: far faster than growing a string per group. */
function encodeAsciiWith(alphabet: string, bytes: Uint8Array, pad: boolean): Uint8Array<ArrayBuffer> {
  const codes = Uint8Array.from(alphabet, (ch) => ch.charCodeAt(0));
  const rest = bytes.length % 3;
  const full = bytes.length - rest;
  const tail = rest === 0 ? 0 : pad ? 4 : rest + 1;
  const out = new Uint8Array((full / 3) * 4 + tail);
  let o = 0;
  if (!PAIRS.has(alphabet)) PAIRS.set(alphabet, pairTable(alphabet));
  const pairs = PAIRS.get(alphabet) ?? null;
  if (pairs !== null) {
    const words = new Uint16Array(out.buffer, 0, (full / 3) * 2);
    for (let i = 0, w = 0; i < full; i += 3) {
      const n = ((bytes[i] as number) << 16) | ((bytes[i + 1] as number) << 8) | (bytes[i + 2] as number);
      words[w++] = pairs[n >>> 12] as number;
      words[w++] = pairs[n & 4095] as number;
    }
    o = (full / 3) * 4;
  } else {
    for (let i = 0; i < full; i += 3) {
      const n = ((bytes[i] as number) << 16) | ((bytes[i + 1] as number) << 8) | (bytes[i + 2] as number);
      out[o++] = codes[n >>> 18] as number;
      out[o++] = codes[(n >>> 12) & 63] as number;
      out[o++] = codes[(n >>> 6) & 63] as number;
      out[o++] = codes[n & 63] as number;
    }
  }
  if (rest > 0) {
    const n = ((bytes[full] as number) << 16) | (rest === 2 ? (bytes[full + 1] as number) << 8 : 0);
    out[o++] = codes[n >>> 18] as number;
    out[o++] = codes[(n >>> 12) & 63] as number;
    if (rest === 2) out[o++] = codes[(n >>> 6) & 63] as number;
    while (o < out.length) out[o++] = 61; // "="
  }
  return out;
}

function encodeWith(alphabet: string, bytes: Uint8Array, pad: boolean): string {
  return asciiDecoder.decode(encodeAsciiWith(alphabet, bytes, pad));
}

/**
 * Decodes `length` characters of `text` (all of them in the alphabet, checked by the caller)
 * into floor(length * 6 / 8) bytes; returns the bits left over at the end as well.
 */
function decodeChars(values: Int16Array, text: string, length: number): { bytes: Uint8Array; leftover: number } {
  const bytes = new Uint8Array(Math.floor((length * 6) / 8));
  let acc = 0;
  let bits = 0;
  let out = 0;
  for (let i = 0; i < length; i++) {
    acc = ((acc << 6) | (values[text.charCodeAt(i)] as number)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes[out++] = (acc >>> bits) & 0xff;
    }
  }
  return { bytes, leftover: acc & ((1 << bits) - 1) };
}

function allIn(values: Int16Array, text: string, length: number): boolean {
  for (let i = 0; i < length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 128 || (values[code] as number) < 0) return false;
  }
  return true;
}

/** Base64url without padding: 3 bytes make 4 characters, a final 1 or 2 bytes make 2 or 3. */
export function base64UrlEncode(bytes: Uint8Array): string {
  return engineEncode(bytes, "base64url", false) ?? encodeWith(URL_ALPHABET, bytes, false);
}

/**
 * Strict base64url decoding: only the canonical unpadded form is accepted, and when `length`
 * is given, only a value of exactly that many bytes.
 */
export function base64UrlDecode(text: string, length?: number): Uint8Array {
  const fast = typeof text === "string" && text.length > 0 ? engineDecode(text, "base64url", false) : null;
  if (fast !== null) {
    if (length !== undefined && fast.length !== length) throw new Error(`Decoded value must be ${length} bytes`);
    return fast;
  }
  if (typeof text !== "string" || text.length === 0 || text.length % 4 === 1 || !allIn(URL_VALUES, text, text.length)) {
    throw new Error("Invalid base64url");
  }
  const { bytes, leftover } = decodeChars(URL_VALUES, text, text.length);
  // With every character in the alphabet and no length of remainder 1, zero leftover bits is
  // exactly the condition under which encoding the bytes again gives back the same text.
  if (leftover !== 0) throw new Error("Invalid canonical base64url");
  if (length !== undefined && bytes.length !== length) throw new Error(`Decoded value must be ${length} bytes`);
  return bytes;
}

/** Standard base64 with "=" padding. */
export function base64Encode(bytes: Uint8Array): string {
  return engineEncode(bytes, "base64", true) ?? encodeWith(STD_ALPHABET, bytes, true);
}

/** Standard base64 with "=" padding as its ASCII bytes, never made into a string. */
export function base64EncodeAscii(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  return encodeAsciiWith(STD_ALPHABET, bytes, true);
}

/**
 * Bytes a frame member carries as standard base64 with padding. Its JSON is that text; the frame's
 * bytes get its characters written straight in (`encodeFrameBytes`), so a bulk member such as an
 * upload chunk never becomes a string on its way to the wire.
 */
export class Base64Bytes {
  constructor(readonly bytes: Uint8Array) {}

  toJSON(): string {
    return base64Encode(this.bytes);
  }
}

/** Number of "=" at the end of a padded standard base64 text, or -1 when its form is wrong. */
function paddedForm(text: string): number {
  if (text.length % 4 !== 0) return -1;
  let pad = 0;
  if (text.endsWith("==")) pad = 2;
  else if (text.endsWith("=")) pad = 1;
  return allIn(STD_VALUES, text, text.length - pad) ? pad : -1;
}

/**
 * Whether a text is padded standard base64: groups of four characters of the standard alphabet,
 * the last group possibly ending in "=" or "=="; the empty text passes.
 */
export function isPaddedBase64(text: string): boolean {
  return typeof text === "string" && paddedForm(text) >= 0;
}

/** Decodes padded standard base64 (nothing else: no line breaks, spaces or URL-safe letters). */
export function base64Decode(text: string): Uint8Array {
  const fast = typeof text === "string" ? engineDecode(text, "base64", true) : null;
  if (fast !== null) return fast;
  const pad = typeof text === "string" ? paddedForm(text) : -1;
  if (pad < 0) throw new Error("Invalid base64");
  return decodeChars(STD_VALUES, text, text.length - pad).bytes;
}
