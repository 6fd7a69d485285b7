// The pictures a preview document may draw. The frame decodes every picture it shows whole, four
// bytes a pixel, whatever box it is drawn in, and it runs in the page's own process: a small data:
// address can hold a picture of a gigabyte. So every data: address of the document is read here
// and judged against the budget of decoded pixels the stream's pictures have, the whole document
// together. A picture within what is left of the budget stays; any other data: address (a picture
// past the budget, one whose size cannot be read, an SVG picture, a payload not in plain base64)
// is taken out. What the reading cannot account for (an address spelt with character references
// or CSS escapes, for example) turns pictures off for the whole document through its policy.
import { base64Decode } from "../../connection/protocol/base64";
import { MAX_PICTURE_PIXELS } from "../../state/media/pictureBounds";
import { decodedPixels, pictureCost } from "../../state/media/pictureHeader";
import { decodeCssEscapes, decodeHtmlReferences } from "./sandboxAddresses";
import { asciiLower } from "./textScan";

export interface SandboxPictures {
  /** The text with each refused data: address replaced by a bare "#". */
  text: string;
  /** How many pictures within the budget stay. */
  kept: number;
  /** How many data: addresses were taken out. */
  refused: number;
  /** True when some data: address could not be accounted for: the document then loads no picture. */
  picturesOff: boolean;
}

// A data: address where a URL may start: not right after a character a scheme could hold.
const DATA_START = /(?<![a-z0-9+.-])data:/g;
// The media type and parameters of a data: address, through its comma.
const DATA_HEADER = /^data:([a-z0-9!#$&^_.+\-/]*)((?:;[a-z0-9!#$&^_.+\-=]*)*),/;
// The payload of a base64 address: its characters, with blanks that the decoder drops.
const BASE64_RUN = /^[A-Za-z0-9+/=\s]*/;
// Characters that surely end an address in an attribute, a style or a list of candidates.
const ADDRESS_ENDS = new Set(['"', "'", ")", ",", "<", ">", ""]);
/**
 * What a refused address becomes: a character that joins nothing on either side into a tag, an
 * attribute, a name or an address.
 */
const REFUSED_ADDRESS = "#";
// How far after "data:" the comma may stand.
const HEADER_LIMIT = 200;

// Fonts load through their own policy; an address holding one is left as it is.
const FONT_SIGNATURES = ["wOFF", "wOF2", "OTTO", "true", "\u0000\u0001\u0000\u0000"];

function isFont(bytes: Uint8Array): boolean {
  const head = String.fromCharCode(...bytes.subarray(0, 4));
  return FONT_SIGNATURES.includes(head);
}

function decoded(payload: string): Uint8Array | null {
  try {
    return base64Decode(payload.replace(/\s+/g, ""));
  } catch {
    return null;
  }
}

interface Found {
  start: number;
  end: number;
  /** Decoded pixels of a picture, 0 for a font, null when the address cannot be shown. */
  pixels: number | null;
}

// What one reading of a payload costs: its pixels, 0 for a font, null when it decodes to something
// whose cost cannot be read, undefined when it is not base64 (the browser draws nothing of it).
function payloadPixels(payload: string): number | null | undefined {
  const bytes = decoded(payload);
  if (bytes === null || bytes.length === 0) return undefined;
  if (isFont(bytes)) return 0;
  const cost = pictureCost(bytes);
  return cost === null ? null : decodedPixels(cost);
}

// The data: address at `start` of the raw text: how far it reaches and what it costs. Where the
// address ends depends on where it stands: a quoted value keeps blanks (the decoder drops them), an
// unquoted one, a CSS url() or a candidate list ends at the first blank. Both readings are judged,
// and the dearer one counts.
function readAddress(text: string, lower: string, start: number): Found {
  const header = DATA_HEADER.exec(lower.slice(start, start + HEADER_LIMIT));
  if (header === null) return { start, end: start + "data:".length, pixels: null };
  const payloadAt = start + header[0].length;
  const payload = BASE64_RUN.exec(text.slice(payloadAt))?.[0] ?? "";
  const end = payloadAt + payload.length;
  const base64 = (header[2] ?? "").endsWith(";base64");
  if (!base64 || !ADDRESS_ENDS.has(text.charAt(end))) return { start, end, pixels: null };
  const readings = [payload, payload.split(/\s/)[0] ?? ""].map(payloadPixels);
  if (readings.includes(null) || readings.every((pixels) => pixels === undefined)) return { start, end, pixels: null };
  return { start, end, pixels: Math.max(...readings.map((pixels) => pixels ?? 0)) };
}

// The text as a browser could read an address in it: references and escapes decoded, tabs and
// line breaks (which a URL parser drops) gone, lowered.
function addressView(text: string): string {
  return asciiLower(decodeCssEscapes(decodeHtmlReferences(text)).replace(/[\t\n\r]+/g, ""));
}

/** Keeps the data: pictures of a preview document that fit the budget together and takes out the rest. */
export function judgeSandboxPictures(text: string): SandboxPictures {
  const lower = asciiLower(text);
  const pieces: string[] = [];
  // the same text with every kept address blanked out, for the last check
  const rest: string[] = [];
  let kept = 0;
  let refused = 0;
  let spentPixels = 0;
  let from = 0;
  DATA_START.lastIndex = 0;
  for (let found = DATA_START.exec(lower); found !== null; found = DATA_START.exec(lower)) {
    const address = readAddress(text, lower, found.index);
    const fits = address.pixels !== null && spentPixels + address.pixels <= MAX_PICTURE_PIXELS;
    pieces.push(text.slice(from, found.index));
    rest.push(text.slice(from, found.index));
    if (fits) {
      spentPixels += address.pixels ?? 0;
      if ((address.pixels ?? 0) > 0) kept += 1;
      pieces.push(text.slice(found.index, address.end));
      rest.push(" ");
    } else {
      refused += 1;
      pieces.push(REFUSED_ADDRESS);
      rest.push(REFUSED_ADDRESS);
    }
    from = address.end;
    DATA_START.lastIndex = address.end;
  }
  pieces.push(text.slice(from));
  rest.push(text.slice(from));
  // The text left around the kept addresses, as the browser may read it, must hold no other
  // address: one spelt with references or escapes, or one that the removals above put together.
  DATA_START.lastIndex = 0;
  const picturesOff = DATA_START.test(addressView(rest.join("")));
  DATA_START.lastIndex = 0;
  return { text: refused === 0 ? text : pieces.join(""), kept, refused, picturesOff };
}
