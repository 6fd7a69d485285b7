// The first bytes of picture files of a given size, one builder per format: enough for a reader of
// headers, not a picture an engine would draw (no pixel data follows).
import { Buffer } from "node:buffer";

function u16be(value: number): number[] {
  return [(value >>> 8) & 0xff, value & 0xff];
}
function u16le(value: number): number[] {
  return [value & 0xff, (value >>> 8) & 0xff];
}
function u24le(value: number): number[] {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff];
}
function u32be(value: number): number[] {
  return [...u16be(value >>> 16), ...u16be(value & 0xffff)];
}
function u32le(value: number): number[] {
  return [...u16le(value & 0xffff), ...u16le(value >>> 16)];
}
function ascii(text: string): number[] {
  return [...text].map((c) => c.charCodeAt(0));
}

export function pngHeader(widthPx: number, heightPx: number): Uint8Array {
  return Uint8Array.from([0x89, ...ascii("PNG\r\n\x1a\n"), ...u32be(13), ...ascii("IHDR"), ...u32be(widthPx), ...u32be(heightPx), 8, 6, 0, 0, 0, 0, 0, 0, 0]);
}

export function gifHeader(widthPx: number, heightPx: number): Uint8Array {
  return Uint8Array.from([...ascii("GIF89a"), ...u16le(widthPx), ...u16le(heightPx), 0, 0, 0]);
}

/** A JPEG with an APP0 segment of `metadataBytes` before its baseline frame header. */
export function jpegHeader(widthPx: number, heightPx: number, metadataBytes = 14): Uint8Array {
  const app0 = [0xff, 0xe0, ...u16be(metadataBytes + 2), ...new Array<number>(metadataBytes).fill(0)];
  const sof0 = [0xff, 0xc0, ...u16be(17), 8, ...u16be(heightPx), ...u16be(widthPx), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1];
  return Uint8Array.from([0xff, 0xd8, ...app0, 0xff, ...sof0]);
}

export function webpHeader(kind: "VP8 " | "VP8L" | "VP8X", widthPx: number, heightPx: number): Uint8Array {
  let chunk: number[];
  if (kind === "VP8 ") chunk = [0, 0, 0, 0x9d, 0x01, 0x2a, ...u16le(widthPx), ...u16le(heightPx)];
  else if (kind === "VP8L") {
    const bits = (widthPx - 1) | ((heightPx - 1) << 14);
    chunk = [0x2f, ...u32le(bits >>> 0)];
  } else chunk = [0, 0, 0, 0, ...u24le(widthPx - 1), ...u24le(heightPx - 1)];
  return Uint8Array.from([...ascii("RIFF"), ...u32le(4 + 8 + chunk.length), ...ascii("WEBP"), ...ascii(kind), ...u32le(chunk.length), ...chunk]);
}

/** A BMP with a 40-byte info header; a negative height is a top-down picture. */
export function bmpHeader(widthPx: number, heightPx: number): Uint8Array {
  return Uint8Array.from([
    ...ascii("BM"),
    ...u32le(0),
    0,
    0,
    0,
    0,
    ...u32le(54),
    ...u32le(40),
    ...u32le(widthPx),
    ...u32le(heightPx >>> 0),
    ...u16le(1),
    ...u16le(24),
  ]);
}

/** A little-endian TIFF whose first directory holds the width as SHORT and the height as LONG. */
export function tiffHeader(widthPx: number, heightPx: number): Uint8Array {
  const entry = (tag: number, type: number, value: number) => [
    ...u16le(tag),
    ...u16le(type),
    ...u32le(1),
    ...(type === 3 ? [...u16le(value), 0, 0] : u32le(value)),
  ];
  return Uint8Array.from([...ascii("II"), ...u16le(42), ...u32le(8), ...u16le(2), ...entry(256, 3, widthPx), ...entry(257, 4, heightPx), ...u32le(0)]);
}

/** An ISO-BMFF box: its size, type and content. */
export function isoBox(type: string, ...content: number[][]): number[] {
  const body = content.flat();
  return [...u32be(8 + body.length), ...ascii(type), ...body];
}

/** A full box's version and flags. */
const FULL = [0, 0, 0, 0];

export function ispeBox(widthPx: number, heightPx: number): number[] {
  return isoBox("ispe", FULL, u32be(widthPx), u32be(heightPx));
}

/** A meta box whose item properties hold the given boxes. */
export function metaBox(...properties: number[][]): number[] {
  return isoBox("meta", FULL, isoBox("iprp", isoBox("ipco", ...properties)));
}

export function ftypBox(brand: string, ...compatible: string[]): number[] {
  return isoBox("ftyp", ascii(brand), u32be(0), ...compatible.map(ascii));
}

/** A track of an image sequence: its header's size and a sample table of `samples` samples of an "av01" entry's size. */
export function trakBox(widthPx: number, heightPx: number, samples: number): number[] {
  const tkhd = isoBox("tkhd", FULL, new Array<number>(72).fill(0), u32be(widthPx * 0x10000), u32be(heightPx * 0x10000));
  const entry = isoBox("av01", new Array<number>(24).fill(0), u16be(widthPx), u16be(heightPx), new Array<number>(50).fill(0));
  const stbl = isoBox("stbl", isoBox("stsd", FULL, u32be(1), entry), isoBox("stsz", FULL, u32be(0), u32be(samples)));
  return isoBox("trak", tkhd, isoBox("mdia", isoBox("minf", stbl)));
}

/** An ISO-BMFF picture ("heic", "avif", …) whose meta box holds one image-spatial-extent property. */
export function isoHeader(brand: string, widthPx: number, heightPx: number): Uint8Array {
  return Uint8Array.from([...ftypBox(brand), ...metaBox(ispeBox(widthPx, heightPx))]);
}

/** An extended WebP of a canvas and `frames` animation frames (their bitstreams left out). */
export function animatedWebpHeader(widthPx: number, heightPx: number, frames: number): Uint8Array {
  const chunk = (type: string, data: number[]) => [...ascii(type), ...u32le(data.length), ...data, ...(data.length % 2 ? [0] : [])];
  const vp8x = chunk("VP8X", [0x02, 0, 0, 0, ...u24le(widthPx - 1), ...u24le(heightPx - 1)]);
  const anim = chunk("ANIM", [0, 0, 0, 0, 0, 0]);
  const anmf = chunk("ANMF", [...u24le(0), ...u24le(0), ...u24le(widthPx - 1), ...u24le(heightPx - 1), ...u24le(100), 0]);
  const body = [...ascii("WEBP"), ...vp8x, ...anim, ...new Array<number[]>(frames).fill(anmf).flat()];
  return Uint8Array.from([...ascii("RIFF"), ...u32le(body.length), ...body]);
}

export function base64Of(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString("base64");
}
