// What a picture costs the page engine once decoded, read from its file without decoding it, so that
// a picture too large to show is known before it is stored or handed to the engine. The engine
// decodes every frame of an animation at the size of its canvas, so a picture is measured as its
// canvas and its number of frames, each format from its own structure: PNG (IHDR, and an animation's
// acTL and fcTL), GIF (the logical screen and every image in the file: the engine grows the canvas
// to an image that does not fit it), JPEG (the first start-of-frame segment), WebP (VP8, VP8L, VP8X
// and every ANMF frame), BMP (the info header), TIFF (the first directory) and the ISO-BMFF pictures
// (HEIC, HEIF, AVIF: the "ispe" properties of the "meta" box, and the frames of an image sequence's
// tracks). Anything else, a file cut short or damaged where the reader needs it, reads as null: its
// cost is unknown.
import { isoPictureExtent } from "./isoPictureBoxes";
import { ascii, ByteReader } from "./byteReader";

export interface PictureSize {
  widthPx: number;
  heightPx: number;
}

/** The canvas a picture is decoded at and how many frames are decoded at that size (1 for a still picture). */
export interface PictureCost extends PictureSize {
  frames: number;
}

/** The pixels the engine decodes for the whole picture. */
export function decodedPixels(cost: PictureCost): number {
  return cost.widthPx * cost.heightPx * cost.frames;
}

export function costOf(widthPx: number, heightPx: number, frames = 1): PictureCost | null {
  return widthPx > 0 && heightPx > 0 && frames > 0 ? { widthPx, heightPx, frames } : null;
}

export const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] as const;

/** One chunk of a PNG file: its type and where its data lies. */
export interface PngChunk {
  type: string;
  /** Offset of the chunk's length field; the chunk takes 12 bytes more than its data. */
  at: number;
  dataAt: number;
  dataBytes: number;
}

/**
 * The chunks of a PNG file up to IEND, or up to where the file is cut short: the engine decodes what
 * a cut file holds, no more.
 */
export function pngChunks(bytes: Uint8Array): PngChunk[] {
  const r = new ByteReader(bytes);
  const chunks: PngChunk[] = [];
  for (let at = PNG_SIGNATURE.length; r.has(at, 8);) {
    const dataBytes = r.u32be(at);
    const type = String.fromCharCode(r.u8(at + 4), r.u8(at + 5), r.u8(at + 6), r.u8(at + 7));
    if (!r.has(at + 8, dataBytes + 4)) break;
    chunks.push({ type, at, dataAt: at + 8, dataBytes });
    if (type === "IEND") break;
    at += 12 + dataBytes;
  }
  return chunks;
}

export function isPng(bytes: Uint8Array): boolean {
  return PNG_SIGNATURE.every((byte, i) => bytes[i] === byte);
}

/** A PNG's canvas; an animated one (APNG) decodes the larger of its announced and its present frames. */
function png(bytes: Uint8Array, r: ByteReader): PictureCost | null {
  const chunks = pngChunks(bytes);
  const header = chunks[0];
  if (header?.type !== "IHDR" || header.dataBytes < 8) return null;
  let announced = 0;
  let present = 0;
  for (const chunk of chunks) {
    if (chunk.type === "acTL" && chunk.dataBytes >= 8) announced = r.u32be(chunk.dataAt);
    else if (chunk.type === "fcTL") present += 1;
  }
  return costOf(r.u32be(header.dataAt), r.u32be(header.dataAt + 4), Math.max(1, announced, present));
}

/** One image of a GIF file: where its descriptor starts and where the block after it starts (-1 when its data is cut short). */
export interface GifImage {
  at: number;
  end: number;
  leftPx: number;
  topPx: number;
  widthPx: number;
  heightPx: number;
}

/** Where the data sub-blocks starting at `at` end (after their terminator); -1 when they are cut short. */
function subBlocksEnd(r: ByteReader, at: number): number {
  let next = at;
  for (;;) {
    if (!r.has(next, 1)) return -1;
    const size = r.u8(next);
    next += 1 + size;
    if (size === 0) return next;
  }
}

/**
 * A GIF's logical screen, the offset of its first block and its images, read up to its trailer or to
 * where the file is cut short or damaged: every image whose descriptor is whole counts, since the
 * engine sizes a frame by its descriptor before its data. Null without a whole logical screen.
 */
export function gifStructure(r: ByteReader): { screen: PictureSize; blocksAt: number; images: GifImage[] } | null {
  if (!r.has(6, 7)) return null;
  const flags = r.u8(10);
  const blocksAt = 13 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);
  const images: GifImage[] = [];
  const structure = { screen: { widthPx: r.u16le(6), heightPx: r.u16le(8) }, blocksAt, images };
  for (let at = blocksAt; r.has(at, 1) && at >= 0;) {
    const introducer = r.u8(at);
    if (introducer === 0x21) at = subBlocksEnd(r, at + 2);
    else if (introducer === 0x2c && r.has(at, 10)) {
      const local = r.u8(at + 9);
      // the local colour table, then the LZW code size, then the data
      const dataAt = at + 10 + (local & 0x80 ? 3 << ((local & 7) + 1) : 0) + 1;
      const end = subBlocksEnd(r, dataAt);
      images.push({ at, end, leftPx: r.u16le(at + 1), topPx: r.u16le(at + 3), widthPx: r.u16le(at + 5), heightPx: r.u16le(at + 7) });
      at = end;
    } else break; // the trailer, a cut descriptor or a damaged block
  }
  return structure;
}

/** The canvas the engine decodes `images` at: the logical screen, grown to hold every one of them. */
export function gifCanvas(screen: PictureSize, images: readonly GifImage[]): PictureSize {
  let { widthPx, heightPx } = screen;
  for (const image of images) {
    widthPx = Math.max(widthPx, image.leftPx + image.widthPx);
    heightPx = Math.max(heightPx, image.topPx + image.heightPx);
  }
  return { widthPx, heightPx };
}

function gif(r: ByteReader): PictureCost | null {
  const structure = gifStructure(r);
  if (structure === null) return null;
  const canvas = gifCanvas(structure.screen, structure.images);
  return costOf(canvas.widthPx, canvas.heightPx, Math.max(1, structure.images.length));
}

/** Start-of-frame markers: C0–CF but for C4 (Huffman tables), C8 (reserved) and CC (arithmetic tables). */
function isFrameMarker(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function jpeg(r: ByteReader): PictureCost | null {
  let at = 2;
  for (;;) {
    if (!r.has(at, 4)) return null;
    if (r.u8(at) !== 0xff) return null;
    const marker = r.u8(at + 1);
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    // markers without a length: restarts, start and end of image, TEM
    if ((marker >= 0xd0 && marker <= 0xd9) || marker === 0x01) {
      if (marker === 0xd9) return null; // the image ended before any frame
      at += 2;
      continue;
    }
    if (marker === 0xda) return null; // the scan began before any frame
    const length = r.u16be(at + 2);
    if (length < 2) return null;
    if (isFrameMarker(marker)) return r.has(at + 5, 4) ? costOf(r.u16be(at + 7), r.u16be(at + 5)) : null;
    at += 2 + length;
  }
}

/** A WebP's canvas: a simple file's one frame, or an extended file's canvas times its animation frames. */
function webp(bytes: Uint8Array, r: ByteReader): PictureCost | null {
  if (!ascii(bytes, 8, "WEBP") || !r.has(12, 8)) return null;
  if (ascii(bytes, 12, "VP8 ")) {
    // frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height
    if (!r.has(20, 10) || r.u8(23) !== 0x9d || r.u8(24) !== 0x01 || r.u8(25) !== 0x2a) return null;
    return costOf(r.u16le(26) & 0x3fff, r.u16le(28) & 0x3fff);
  }
  if (ascii(bytes, 12, "VP8L")) {
    if (!r.has(20, 5) || r.u8(20) !== 0x2f) return null;
    const bits = r.u32le(21);
    return costOf((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  if (!ascii(bytes, 12, "VP8X") || !r.has(20, 10)) return null;
  const end = Math.min(bytes.length, 8 + r.u32le(4));
  let frames = 0;
  for (let at = 12; at < end;) {
    if (at + 8 > end) return null;
    const dataBytes = r.u32le(at + 4);
    if (at + 8 + dataBytes > end) return null;
    if (ascii(bytes, at, "ANMF")) frames += 1;
    at += 8 + dataBytes + (dataBytes & 1);
  }
  return costOf(r.u24le(24) + 1, r.u24le(27) + 1, Math.max(1, frames));
}

function bmp(r: ByteReader): PictureCost | null {
  if (!r.has(14, 4)) return null;
  const headerBytes = r.u32le(14);
  if (headerBytes === 12) return r.has(18, 4) ? costOf(r.u16le(18), r.u16le(20)) : null;
  if (headerBytes < 40 || !r.has(18, 8)) return null;
  // a negative height is a picture stored top-down
  return costOf(r.i32le(18), Math.abs(r.i32le(22)));
}

function tiff(bytes: Uint8Array, r: ByteReader): PictureCost | null {
  const little = ascii(bytes, 0, "II");
  const u16 = (at: number) => (little ? r.u16le(at) : r.u16be(at));
  const u32 = (at: number) => (little ? r.u32le(at) : r.u32be(at));
  if (!r.has(4, 4)) return null;
  const directory = u32(4);
  if (!r.has(directory, 2)) return null;
  const count = u16(directory);
  let widthPx = 0;
  let heightPx = 0;
  for (let i = 0; i < count; i += 1) {
    const entry = directory + 2 + i * 12;
    if (!r.has(entry, 12)) return null;
    const tag = u16(entry);
    if (tag !== 256 && tag !== 257) continue;
    // SHORT (3) or LONG (4), one value, kept in the entry itself
    const type = u16(entry + 2);
    const value = type === 3 ? u16(entry + 8) : type === 4 ? u32(entry + 8) : 0;
    if (tag === 256) widthPx = value;
    else heightPx = value;
  }
  return costOf(widthPx, heightPx);
}

/** What the whole picture file costs once decoded; null when it is not one read here or is cut short or damaged. */
export function pictureCost(bytes: Uint8Array): PictureCost | null {
  const r = new ByteReader(bytes);
  if (r.has(0, 8) && isPng(bytes)) return png(bytes, r);
  if (ascii(bytes, 0, "GIF87a") || ascii(bytes, 0, "GIF89a")) return gif(r);
  if (r.has(0, 3) && r.u8(0) === 0xff && r.u8(1) === 0xd8 && r.u8(2) === 0xff) return jpeg(r);
  if (ascii(bytes, 0, "RIFF")) return webp(bytes, r);
  if (ascii(bytes, 0, "BM")) return bmp(r);
  if ((ascii(bytes, 0, "II") && r.has(2, 2) && r.u16le(2) === 42) || (ascii(bytes, 0, "MM") && r.has(2, 2) && r.u16be(2) === 42)) return tiff(bytes, r);
  if (ascii(bytes, 4, "ftyp")) {
    const extent = isoPictureExtent(bytes, r);
    return extent === null ? null : costOf(extent.widthPx, extent.heightPx, extent.frames);
  }
  return null;
}
