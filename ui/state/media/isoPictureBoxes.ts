// What an ISO-BMFF picture (HEIC, HEIF, AVIF) costs once decoded, read from its box structure: the
// still picture's size from the image-spatial-extent properties ("ispe") in meta/iprp/ipco, and an
// image sequence's from its tracks (the track header's or sample entry's size, times the samples of
// its sample-size box). Only boxes where the format puts them count: an "ispe" in a "free" box, in
// "mdat" or anywhere else is not read. A box whose size runs past the file, or is smaller than its
// own header, makes the whole file unknown.
import { ascii, type ByteReader } from "./byteReader";

interface Box {
  type: string;
  /** Where the box's content starts, after its size and type. */
  dataAt: number;
  end: number;
}

/** The boxes from `from` to `to`; null when one is damaged or runs past `to`. */
function boxesIn(r: ByteReader, from: number, to: number): Box[] | null {
  const boxes: Box[] = [];
  for (let at = from; at < to;) {
    if (!r.has(at, 8) || at + 8 > to) return null;
    const size32 = r.u32be(at);
    const type = String.fromCharCode(r.u8(at + 4), r.u8(at + 5), r.u8(at + 6), r.u8(at + 7));
    let dataAt = at + 8;
    let size = size32;
    if (size32 === 1) {
      if (!r.has(at + 8, 8)) return null;
      size = r.u32be(at + 8) * 0x1_0000_0000 + r.u32be(at + 12);
      dataAt = at + 16;
    } else if (size32 === 0) size = to - at;
    if (size < dataAt - at || at + size > to) return null;
    boxes.push({ type, dataAt, end: at + size });
    at += size;
  }
  return boxes;
}

/** The children of a box; `skip` bytes of its own fields (a full box's version and flags, an entry count) come first. */
function childrenOf(r: ByteReader, box: Box | undefined, skip: number): Box[] {
  if (box === undefined) return [];
  return boxesIn(r, box.dataAt + skip, box.end) ?? [];
}

function child(boxes: readonly Box[], type: string): Box | undefined {
  return boxes.find((box) => box.type === type);
}

const ISO_BRANDS = ["heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"];

/** Whether the file-type box names a picture brand, as its major brand or a compatible one (not as its minor version). */
function isPictureBrand(bytes: Uint8Array, ftyp: Box): boolean {
  for (let at = ftyp.dataAt; at + 4 <= ftyp.end; at += 4) if (at !== ftyp.dataAt + 4 && ISO_BRANDS.some((brand) => ascii(bytes, at, brand))) return true;
  return false;
}

export interface Extent {
  widthPx: number;
  heightPx: number;
  frames: number;
}

/** The largest "ispe" among the item properties of the "meta" box. */
function stillExtent(r: ByteReader, meta: Box | undefined): Extent | null {
  const ipco = child(childrenOf(r, child(childrenOf(r, meta, 4), "iprp"), 0), "ipco");
  let best: Extent | null = null;
  for (const ispe of childrenOf(r, ipco, 0)) {
    if (ispe.type !== "ispe" || ispe.end - ispe.dataAt < 12) continue;
    const found = { widthPx: r.u32be(ispe.dataAt + 4), heightPx: r.u32be(ispe.dataAt + 8), frames: 1 };
    if (best === null || found.widthPx * found.heightPx > best.widthPx * best.heightPx) best = found;
  }
  return best;
}

/** A track's size (the larger of its header's and its first sample entry's) and its number of samples. */
function trackExtent(r: ByteReader, trak: Box): Extent | null {
  const parts = childrenOf(r, trak, 0);
  const tkhd = child(parts, "tkhd");
  let widthPx = 0;
  let heightPx = 0;
  if (tkhd !== undefined && r.has(tkhd.dataAt, 1)) {
    // 16.16 fixed-point width and height close the header; version 1 has 64-bit times
    const at = tkhd.dataAt + (r.u8(tkhd.dataAt) === 1 ? 88 : 76);
    if (at + 8 <= tkhd.end) {
      widthPx = r.u16be(at);
      heightPx = r.u16be(at + 4);
    }
  }
  const stbl = child(childrenOf(r, child(childrenOf(r, child(parts, "mdia"), 0), "minf"), 0), "stbl");
  const tables = childrenOf(r, stbl, 0);
  const entry = childrenOf(r, child(tables, "stsd"), 8)[0];
  if (entry !== undefined && entry.dataAt + 28 <= entry.end) {
    widthPx = Math.max(widthPx, r.u16be(entry.dataAt + 24));
    heightPx = Math.max(heightPx, r.u16be(entry.dataAt + 26));
  }
  const sizes = child(tables, "stsz") ?? child(tables, "stz2");
  const frames = sizes !== undefined && sizes.dataAt + 12 <= sizes.end ? r.u32be(sizes.dataAt + 8) : 0;
  return widthPx > 0 && heightPx > 0 && frames > 0 ? { widthPx, heightPx, frames } : null;
}

/** The canvas that holds the still picture and every track's frames, and the most frames of a track; null when unknown. */
export function isoPictureExtent(bytes: Uint8Array, r: ByteReader): Extent | null {
  const top = boxesIn(r, 0, r.length);
  const ftyp = top?.[0];
  if (top === null || ftyp?.type !== "ftyp" || !isPictureBrand(bytes, ftyp)) return null;
  const extents: Extent[] = [];
  const still = stillExtent(r, child(top, "meta"));
  if (still !== null) extents.push(still);
  for (const trak of childrenOf(r, child(top, "moov"), 0).filter((box) => box.type === "trak")) {
    const track = trackExtent(r, trak);
    if (track !== null) extents.push(track);
  }
  if (extents.length === 0) return null;
  return {
    widthPx: Math.max(...extents.map((e) => e.widthPx)),
    heightPx: Math.max(...extents.map((e) => e.heightPx)),
    frames: Math.max(...extents.map((e) => e.frames)),
  };
}
