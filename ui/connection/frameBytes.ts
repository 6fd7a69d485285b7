// The UTF-8 bytes of a frame's JSON text, which is what gets sealed. A bulk frame is mostly one
// long string (base64 file bytes, a long text) that needs no escaping: its characters are copied
// into the bytes once, instead of being scanned by the JSON writer, joined into the frame's text
// and encoded to UTF-8 again. A member of raw bytes (`Base64Bytes`) is base64-encoded straight
// into the bytes. The bytes are exactly those of `encodeFrame`'s text.
import { Base64Bytes, base64EncodeAscii } from "./base64";
import { utf8Encode } from "./bytes";
import { encodeFrame } from "./frameCodec";
import type { OutboundFrame } from "./frames";
import { isRecord } from "./isRecord";

/** String members at least this long are copied directly when they need no escaping. */
export const BULK_STRING_CHARS = 8192;

/** Characters a JSON string writes escaped: control characters, the quote and the backslash. */
const ESCAPED = new Uint8Array(128);
for (let code = 0; code < 0x20; code++) ESCAPED[code] = 1;
ESCAPED[0x22] = 1;
ESCAPED[0x5c] = 1;

const isBulk = (value: unknown): value is string => typeof value === "string" && value.length >= BULK_STRING_CHARS;

/** A plain frame object (written by `JSON.stringify` member by member) with a long string or raw bytes member. */
function hasBulkMember(frame: unknown): frame is Record<string, unknown> {
  if (!isRecord(frame) || typeof frame.t !== "string" || Object.getPrototypeOf(frame) !== Object.prototype || "toJSON" in frame) {
    return false;
  }
  return Object.values(frame).some((value) => isBulk(value) || value instanceof Base64Bytes);
}

/** Text to encode, the ASCII bytes of a base64 member, or a long string (without its quotes) to copy. */
type Piece = string | Uint8Array | { bulk: string };

/** The frame's JSON as pieces, members in the order `JSON.stringify` writes them. */
function pieces(frame: Record<string, unknown>): Piece[] {
  const out: Piece[] = [];
  let text = "{";
  let first = true;
  for (const key of Object.keys(frame)) {
    const value = frame[key];
    const direct = value instanceof Base64Bytes ? base64EncodeAscii(value.bytes) : isBulk(value) ? { bulk: value } : null;
    const json = direct !== null ? "" : (JSON.stringify(value) as string | undefined);
    if (json === undefined) continue;
    text += `${first ? "" : ","}${JSON.stringify(key)}:`;
    first = false;
    if (direct !== null) {
      out.push(`${text}"`, direct);
      text = '"';
    } else {
      text += json;
    }
  }
  out.push(`${text}}`);
  return out;
}

/**
 * Writes an ASCII text that needs no escaping into `into` as its bytes; false at the first other
 * character. One pass of plain code: the engine's UTF-8 encoders cost several times as much here.
 */
function copyPlain(text: string, into: Uint8Array): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0x80 || ESCAPED[code] === 1) return false;
    into[i] = code;
  }
  return true;
}

/** The UTF-8 bytes of `encodeFrame(frame)`. */
export function encodeFrameBytes<F extends OutboundFrame>(frame: F): Uint8Array<ArrayBuffer> {
  if (!hasBulkMember(frame)) return utf8Encode(encodeFrame(frame));
  const encoded = pieces(frame).map((part) => (typeof part === "string" ? utf8Encode(part) : part));
  let length = 0;
  for (const part of encoded) length += part instanceof Uint8Array ? part.length : part.bulk.length;
  const out = new Uint8Array(length);
  let offset = 0;
  for (const part of encoded) {
    if (part instanceof Uint8Array) {
      out.set(part, offset);
      offset += part.length;
    } else {
      if (!copyPlain(part.bulk, out.subarray(offset, offset + part.bulk.length))) return utf8Encode(encodeFrame(frame));
      offset += part.bulk.length;
    }
  }
  return out;
}
