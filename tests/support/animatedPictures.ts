// Whole picture files of flat colour that cost the page engine much and the network little: an
// animated PNG of many frames, and GIFs of any images (one shade each, so their data packs to little
// whatever their size). Made in the tests, never kept as files.
import { Buffer } from "node:buffer";
import { deflateSync } from "node:zlib";
import { pngChunk } from "../../scripts/assets/png";

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function u32(...values: number[]): Buffer {
  const out = Buffer.alloc(values.length * 4);
  values.forEach((value, i) => out.writeUInt32BE(value >>> 0, i * 4));
  return out;
}

/** Rows of one grey shade, each with filter type 0, deflated. */
function greyRows(widthPx: number, heightPx: number, grey: number): Buffer {
  const rows = Buffer.alloc((widthPx + 1) * heightPx, grey);
  for (let y = 0; y < heightPx; y += 1) rows[y * (widthPx + 1)] = 0;
  return deflateSync(rows, { level: 9 });
}

/** The frames' shades: two, taking turns, so that a frame differs from the one before it. */
const SHADES = [70, 190];

/**
 * An animated PNG of `frames` frames of `widthPx` × `heightPx` grey pixels, each a shade other than
 * the one before; the default image is the first frame. `announced` is what its acTL says (the frame
 * count unless told).
 */
export function animatedPng(widthPx: number, heightPx: number, frames: number, announced = frames): Buffer {
  const header = Buffer.concat([u32(widthPx, heightPx), Buffer.from([8, 0, 0, 0, 0])]);
  const parts = [PNG_SIGNATURE, pngChunk("IHDR", header), pngChunk("acTL", u32(announced, 0))];
  const shades = SHADES.map((grey) => greyRows(widthPx, heightPx, grey));
  let sequence = 0;
  for (let frame = 0; frame < frames; frame += 1) {
    // sequence, size, offset, delay 1/10 s, dispose none, blend source
    const control = Buffer.concat([u32(sequence, widthPx, heightPx, 0, 0), Buffer.from([0, 1, 0, 10, 0, 0])]);
    parts.push(pngChunk("fcTL", control));
    sequence += 1;
    const data = shades[frame % shades.length] as Buffer;
    if (frame === 0) parts.push(pngChunk("IDAT", data));
    else {
      parts.push(pngChunk("fdAT", Buffer.concat([u32(sequence), data])));
      sequence += 1;
    }
  }
  parts.push(pngChunk("IEND", new Uint8Array(0)));
  return Buffer.concat(parts);
}

/** LZW codes written least significant bit first, cut into data sub-blocks. */
class CodeWriter {
  private readonly bytes: number[] = [];
  private bits = 0;
  private count = 0;

  write(code: number, size: number): void {
    this.bits |= code << this.count;
    this.count += size;
    while (this.count >= 8) {
      this.bytes.push(this.bits & 0xff);
      this.bits >>>= 8;
      this.count -= 8;
    }
  }

  subBlocks(): Buffer {
    if (this.count > 0) this.bytes.push(this.bits & 0xff);
    const out: number[] = [];
    for (let at = 0; at < this.bytes.length; at += 255) {
      const block = this.bytes.slice(at, at + 255);
      out.push(block.length, ...block);
    }
    out.push(0);
    return Buffer.from(out);
  }
}

const MIN_CODE_SIZE = 2;
const CLEAR = 1 << MIN_CODE_SIZE;
const END = CLEAR + 1;

/**
 * The LZW data of `pixels` pixels of one colour, as an encoder makes it: each code stands for one
 * pixel more than the one before, the code size grows as the table does, and a full table is cleared.
 */
function flatLzw(pixels: number, colour: number): Buffer {
  const out = new CodeWriter();
  let size = MIN_CODE_SIZE + 1;
  let next = END + 1;
  out.write(CLEAR, size);
  for (let left = pixels; left > 0;) {
    // the table holds runs of 1 (the colour's own code) and 2 … next − 5 pixels (codes 6 … next − 1)
    const run = Math.min(left, next === END + 1 ? 1 : next - END);
    out.write(run === 1 ? colour : run + END - 1, size);
    left -= run;
    if (left === 0) break;
    if (next === 4096) {
      out.write(CLEAR, size);
      size = MIN_CODE_SIZE + 1;
      next = END + 1;
    } else {
      if (next >= 1 << size) size += 1;
      next += 1;
    }
  }
  out.write(END, size);
  return out.subBlocks();
}

export interface GifImageSpec {
  widthPx: number;
  heightPx: number;
  leftPx?: number;
  topPx?: number;
  /** An index into the four colours; the first unless told. */
  colour?: number;
}

/** A GIF89a of a logical screen and the given images, each of one colour, with a global table of four colours. */
export function flatGif(screenWidthPx: number, screenHeightPx: number, images: readonly GifImageSpec[]): Buffer {
  const u16 = (value: number) => [value & 0xff, value >>> 8];
  const parts: Buffer[] = [
    Buffer.from("GIF89a", "latin1"),
    Buffer.from([...u16(screenWidthPx), ...u16(screenHeightPx), 0x81, 0, 0]),
    Buffer.from([40, 160, 220, 250, 250, 250, 0, 0, 0, 255, 255, 255]),
  ];
  if (images.length > 1) parts.push(Buffer.from([0x21, 0xff, 11, ...Buffer.from("NETSCAPE2.0", "latin1"), 3, 1, 0, 0, 0]));
  for (const image of images) {
    parts.push(Buffer.from([0x21, 0xf9, 4, 0, 10, 0, 0, 0]));
    parts.push(Buffer.from([0x2c, ...u16(image.leftPx ?? 0), ...u16(image.topPx ?? 0), ...u16(image.widthPx), ...u16(image.heightPx), 0, MIN_CODE_SIZE]));
    parts.push(flatLzw(image.widthPx * image.heightPx, image.colour ?? 0));
  }
  parts.push(Buffer.from([0x3b]));
  return Buffer.concat(parts);
}
