// PNG writing with a fixed encoder: no time or gamma chunks, the same filter choice and deflate
// settings on every run, so equal pixels always give equal bytes.
import { deflateSync } from "node:zlib";

export type Channels = 3 | 4;

export interface Raster {
  width: number;
  height: number;
  /** RGBA, 8 bits per channel, straight (not premultiplied) alpha. */
  rgba: Uint8Array;
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = (CRC_TABLE[(c ^ byte) & 0xff] as number) ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** One PNG chunk: length, type, data and CRC. */
export function pngChunk(kind: string, data: Uint8Array): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(kind, 4, "latin1");
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

function predict(type: number, row: Uint8Array, previous: Uint8Array, i: number, bpp: number): number {
  const a = i >= bpp ? (row[i - bpp] as number) : 0;
  const b = previous[i] as number;
  switch (type) {
    case 0:
      return 0;
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) >> 1;
    default:
      return paeth(a, b, i >= bpp ? (previous[i - bpp] as number) : 0);
  }
}

/** The row with the filter whose output has the smallest sum of signed bytes, written into `out`. */
function filterRow(row: Uint8Array, previous: Uint8Array, bpp: number, out: Uint8Array): void {
  let bestType = 0;
  let bestScore = Infinity;
  for (let type = 0; type < 5; type++) {
    let score = 0;
    for (let i = 0; i < row.length && score < bestScore; i++) {
      const value = ((row[i] as number) - predict(type, row, previous, i, bpp)) & 0xff;
      score += value < 128 ? value : 256 - value;
    }
    if (score < bestScore) {
      bestScore = score;
      bestType = type;
    }
  }
  out[0] = bestType;
  for (let i = 0; i < row.length; i++) out[i + 1] = ((row[i] as number) - predict(bestType, row, previous, i, bpp)) & 0xff;
}

/**
 * How the filtered rows are packed: "deflate" compresses them (files that travel on their own),
 * "stored" keeps them in uncompressed deflate blocks for files that the asset table compresses with
 * brotli anyway, which packs filtered rows a fifth smaller than deflate does.
 */
export type PngPacking = "deflate" | "stored";

/** Encodes a raster as an 8-bit PNG, truecolour (3 channels, alpha dropped) or truecolour with alpha. */
export function encodePng(raster: Raster, channels: Channels, packing: PngPacking = "deflate"): Buffer {
  const { width, height, rgba } = raster;
  if (rgba.length !== width * height * 4) throw new Error(`raster of ${rgba.length} bytes is not ${width}×${height} RGBA`);
  const stride = width * channels;
  const filtered = new Uint8Array((stride + 1) * height);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const row = new Uint8Array(stride);
    for (let x = 0; x < width; x++) {
      const from = (y * width + x) * 4;
      const to = x * channels;
      row[to] = rgba[from] as number;
      row[to + 1] = rgba[from + 1] as number;
      row[to + 2] = rgba[from + 2] as number;
      if (channels === 4) row[to + 3] = rgba[from + 3] as number;
    }
    filterRow(row, previous, channels, filtered.subarray(y * (stride + 1), (y + 1) * (stride + 1)));
    previous = row;
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 4 ? 6 : 2;
  const data = deflateSync(filtered, packing === "stored" ? { level: 0 } : { level: 9, memLevel: 9, strategy: 0 });
  return Buffer.concat([SIGNATURE, pngChunk("IHDR", header), pngChunk("IDAT", data), pngChunk("IEND", new Uint8Array(0))]);
}

/**
 * An 8-bit greyscale PNG of one flat shade: its rows pack to almost nothing, so a file of a few
 * hundred KiB can hold a picture of a gigabyte once decoded.
 */
export function encodeFlatGreyPng(width: number, height: number, grey: number): Buffer {
  const rows = Buffer.alloc((width + 1) * height, grey);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 0;
  return Buffer.concat([SIGNATURE, pngChunk("IHDR", header), pngChunk("IDAT", deflateSync(rows, { level: 9 })), pngChunk("IEND", new Uint8Array(0))]);
}
