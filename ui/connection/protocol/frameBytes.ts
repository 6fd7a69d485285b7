// The UTF-8 bytes of a frame's JSON text, which is what gets sealed. A bulk frame is mostly one
// long string (base64 file bytes, a long text). Its JSON text is nearly always ASCII, and then
// those bytes are its Latin-1 bytes, which the engine's base64 makes natively far faster than its
// UTF-8 encoders do. A member of raw bytes (`Base64Bytes`) is base64-encoded straight into the
// bytes. The bytes are exactly those of `encodeFrame`'s text.
import { Base64Bytes, base64EncodeAscii, latin1Bytes } from "./base64";
import { concatBytes, isAscii, utf8Encode } from "./bytes";
import { encodeFrame } from "./frameCodec";
import type { OutboundFrame } from "./frames";
import { isRecord } from "./isRecord";

/** Texts at least this long take the engine's Latin-1 bytes when they are ASCII. */
export const BULK_STRING_CHARS = 8192;

/**
 * The UTF-8 bytes of a JSON text. A JSON text writes lone surrogates escaped, so an ASCII one is
 * its own Latin-1 bytes; any other goes through the UTF-8 encoder.
 */
function textBytes(json: string): Uint8Array<ArrayBuffer> {
  if (json.length >= BULK_STRING_CHARS) {
    const bytes = latin1Bytes(json);
    if (bytes !== null && isAscii(bytes)) return bytes;
  }
  return utf8Encode(json);
}

/** A plain frame object (written by `JSON.stringify` member by member) with a raw bytes member. */
function hasRawMember(frame: unknown): frame is Record<string, unknown> {
  if (!isRecord(frame) || typeof frame.t !== "string" || Object.getPrototypeOf(frame) !== Object.prototype || "toJSON" in frame) {
    return false;
  }
  return Object.values(frame).some((value) => value instanceof Base64Bytes);
}

/**
 * The frame's JSON as pieces, members in the order `JSON.stringify` writes them: JSON text, and
 * the ASCII bytes of the base64 of each raw bytes member (without its quotes).
 */
function pieces(frame: Record<string, unknown>): (string | Uint8Array)[] {
  const out: (string | Uint8Array)[] = [];
  let text = "{";
  let first = true;
  for (const key of Object.keys(frame)) {
    const value = frame[key];
    const raw = value instanceof Base64Bytes ? base64EncodeAscii(value.bytes) : null;
    const json = raw !== null ? "" : (JSON.stringify(value) as string | undefined);
    if (json === undefined) continue;
    text += `${first ? "" : ","}${JSON.stringify(key)}:`;
    first = false;
    if (raw !== null) {
      out.push(`${text}"`, raw);
      text = '"';
    } else {
      text += json;
    }
  }
  out.push(`${text}}`);
  return out;
}

/** The UTF-8 bytes of `encodeFrame(frame)`. */
export function encodeFrameBytes<F extends OutboundFrame>(frame: F): Uint8Array<ArrayBuffer> {
  if (!hasRawMember(frame)) return textBytes(encodeFrame(frame));
  return concatBytes(...pieces(frame).map((part) => (typeof part === "string" ? textBytes(part) : part)));
}
