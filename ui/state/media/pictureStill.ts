// The first frame of an animation as a still picture of its own, for an animation that would cost
// too much to play: an animated PNG without its animation chunks is its default image, and a GIF cut
// after its first image is that image. Only bytes of the file are kept, none are made.
import { ascii, ByteReader } from "./byteReader";
import { gifStructure, isPng, pngChunks, PNG_SIGNATURE } from "./pictureHeader";

const ANIMATION_CHUNKS = new Set(["acTL", "fcTL", "fdAT"]);
const GIF_TRAILER = 0x3b;

function joined(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function pngStill(bytes: Uint8Array): Uint8Array | null {
  const chunks = pngChunks(bytes);
  if (!chunks.some((chunk) => chunk.type === "IDAT")) return null;
  const kept = chunks.filter((chunk) => !ANIMATION_CHUNKS.has(chunk.type)).map((chunk) => bytes.subarray(chunk.at, chunk.dataAt + chunk.dataBytes + 4));
  return joined([Uint8Array.from(PNG_SIGNATURE), ...kept]);
}

function gifStill(bytes: Uint8Array): Uint8Array | null {
  const structure = gifStructure(new ByteReader(bytes));
  const first = structure?.images[0];
  if (structure === null || first === undefined || first.end < 0) return null;
  return joined([bytes.subarray(0, structure.blocksAt), bytes.subarray(first.at, first.end), Uint8Array.of(GIF_TRAILER)]);
}

/** The first frame of an animated PNG or GIF as a still file; null for any other file. */
export function firstFrameStill(bytes: Uint8Array): Uint8Array | null {
  if (isPng(bytes)) return pngStill(bytes);
  return ascii(bytes, 0, "GIF87a") || ascii(bytes, 0, "GIF89a") ? gifStill(bytes) : null;
}
