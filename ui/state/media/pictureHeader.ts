// A picture's size in pixels, read from the first bytes of its file without decoding it, so that a
// picture too large to show is known before it is stored or handed to the page engine. Each format
// is read from its own header: PNG (IHDR), GIF (logical screen), JPEG (the first start-of-frame
// segment), WebP (VP8, VP8L and VP8X), BMP (the info header), TIFF (the first directory) and the
// ISO-BMFF pictures (HEIC, HEIF, AVIF: the largest "ispe" property). Anything else, a truncated or a
// damaged header, reads as null: its size is unknown.

export interface PictureSize {
  widthPx: number;
  heightPx: number;
}

/** Bytes of a file enough to find its size in every format read here (a JPEG's frame may follow long metadata). */
export const PICTURE_HEADER_BYTES = 512 * 1024;

function ascii(bytes: Uint8Array, at: number, text: string): boolean {
  if (at + text.length > bytes.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

class Reader {
  constructor(private readonly bytes: Uint8Array) {}

  has(at: number, length: number): boolean {
    return at >= 0 && at + length <= this.bytes.length;
  }

  u8(at: number): number {
    return this.bytes[at]!;
  }

  u16be(at: number): number {
    return (this.u8(at) << 8) | this.u8(at + 1);
  }

  u16le(at: number): number {
    return this.u8(at) | (this.u8(at + 1) << 8);
  }

  u24le(at: number): number {
    return this.u16le(at) | (this.u8(at + 2) << 16);
  }

  u32be(at: number): number {
    return this.u16be(at) * 0x10000 + this.u16be(at + 2);
  }

  u32le(at: number): number {
    return this.u16le(at) + this.u16le(at + 2) * 0x10000;
  }

  i32le(at: number): number {
    return this.u32le(at) | 0;
  }
}

function sized(widthPx: number, heightPx: number): PictureSize | null {
  return widthPx > 0 && heightPx > 0 ? { widthPx, heightPx } : null;
}

function png(bytes: Uint8Array, r: Reader): PictureSize | null {
  if (!r.has(16, 8) || !ascii(bytes, 12, "IHDR")) return null;
  return sized(r.u32be(16), r.u32be(20));
}

function gif(r: Reader): PictureSize | null {
  return r.has(6, 4) ? sized(r.u16le(6), r.u16le(8)) : null;
}

/** Start-of-frame markers: C0–CF but for C4 (Huffman tables), C8 (reserved) and CC (arithmetic tables). */
function isFrameMarker(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function jpeg(r: Reader): PictureSize | null {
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
    if (isFrameMarker(marker)) return r.has(at + 5, 4) ? sized(r.u16be(at + 7), r.u16be(at + 5)) : null;
    at += 2 + length;
  }
}

function webp(bytes: Uint8Array, r: Reader): PictureSize | null {
  if (!ascii(bytes, 8, "WEBP") || !r.has(12, 8)) return null;
  if (ascii(bytes, 12, "VP8 ")) {
    // frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height
    if (!r.has(20, 10) || r.u8(23) !== 0x9d || r.u8(24) !== 0x01 || r.u8(25) !== 0x2a) return null;
    return sized(r.u16le(26) & 0x3fff, r.u16le(28) & 0x3fff);
  }
  if (ascii(bytes, 12, "VP8L")) {
    if (!r.has(20, 5) || r.u8(20) !== 0x2f) return null;
    const bits = r.u32le(21);
    return sized((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  if (ascii(bytes, 12, "VP8X")) {
    if (!r.has(20, 10)) return null;
    return sized(r.u24le(24) + 1, r.u24le(27) + 1);
  }
  return null;
}

function bmp(r: Reader): PictureSize | null {
  if (!r.has(14, 4)) return null;
  const headerBytes = r.u32le(14);
  if (headerBytes === 12) return r.has(18, 4) ? sized(r.u16le(18), r.u16le(20)) : null;
  if (headerBytes < 40 || !r.has(18, 8)) return null;
  // a negative height is a picture stored top-down
  return sized(r.i32le(18), Math.abs(r.i32le(22)));
}

function tiff(bytes: Uint8Array, r: Reader): PictureSize | null {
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
  return sized(widthPx, heightPx);
}

/** The largest image-spatial-extent property anywhere in the header's boxes (the primary item's or a grid's). */
function isoPicture(bytes: Uint8Array, r: Reader): PictureSize | null {
  let best: PictureSize | null = null;
  for (let at = 4; at + 16 <= bytes.length; at += 1) {
    if (!ascii(bytes, at, "ispe")) continue;
    // box size before the type; then version and flags (4 bytes), width, height
    if (r.u32be(at - 4) < 20 || !r.has(at + 8, 8)) continue;
    const found = sized(r.u32be(at + 8), r.u32be(at + 12));
    if (found !== null && (best === null || found.widthPx * found.heightPx > best.widthPx * best.heightPx)) best = found;
  }
  return best;
}

const ISO_BRANDS = ["heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"];

/** Whether the file-type box names a picture brand, as its major brand or a compatible one. */
function isoBrand(bytes: Uint8Array, r: Reader): boolean {
  const end = Math.min(r.u32be(0), bytes.length);
  for (let at = 8; at + 4 <= end; at += 4) if (at !== 12 && ISO_BRANDS.some((brand) => ascii(bytes, at, brand))) return true;
  return false;
}

/** The picture's size from the first bytes of its file; null when the header is not one read here or is cut short or damaged. */
export function pictureSize(bytes: Uint8Array): PictureSize | null {
  const r = new Reader(bytes);
  if (r.has(0, 8) && r.u32be(0) === 0x89504e47 && r.u32be(4) === 0x0d0a1a0a) return png(bytes, r);
  if (ascii(bytes, 0, "GIF87a") || ascii(bytes, 0, "GIF89a")) return gif(r);
  if (r.has(0, 3) && r.u8(0) === 0xff && r.u8(1) === 0xd8 && r.u8(2) === 0xff) return jpeg(r);
  if (ascii(bytes, 0, "RIFF")) return webp(bytes, r);
  if (ascii(bytes, 0, "BM")) return bmp(r);
  if ((ascii(bytes, 0, "II") && r.has(2, 2) && r.u16le(2) === 42) || (ascii(bytes, 0, "MM") && r.has(2, 2) && r.u16be(2) === 42)) return tiff(bytes, r);
  if (ascii(bytes, 4, "ftyp") && isoBrand(bytes, r)) return isoPicture(bytes, r);
  return null;
}
