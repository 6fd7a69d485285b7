// Where the inspector gets the bytes it saves and the sources it shows. An image or PDF artifact
// carries an address; only addresses the page itself made or ships are trusted: blob: addresses of
// the page's registry (by the Blob's own type), data: addresses of the right type and the page's
// `/assets/` files. Everything else (a host path, a web address, the archive's placeholder text)
// would either load nothing or resolve against the app's own origin, whose server answers unknown
// paths with the page itself.
import { base64Decode } from "../../connection/protocol/base64";
import { HOST_FILE_INCOMPLETE, readWholeHostFile, type ReadChunk } from "../../state/host/hostFileBytes";
import type { ObjectUrlRegistry } from "../../state/media/objectUrls";

export { HOST_FILE_INCOMPLETE, type ReadChunk };

export const FILE_UNAVAILABLE = "Файл недоступен";
/** The largest host file the inspector reads whole to save it (the bytes cross the bridge as base64). */
export const HOST_FILE_LIMIT_BYTES = 64 * 1024 * 1024;
export const HOST_FILE_TOO_LARGE = "Файл больше 64 МиБ";

export type PreviewMedia = "image" | "pdf";

interface DataAddress {
  mime: string;
  bytes: Uint8Array;
}

const DATA_ADDRESS = /^data:([^,]*),([\s\S]*)$/i;

/** A data: address's media type (lower case, without parameters) and decoded bytes; null when malformed. */
export function decodeDataAddress(address: string): DataAddress | null {
  const match = DATA_ADDRESS.exec(address.trim());
  if (match === null) return null;
  const params = (match[1] ?? "").split(";").map((part) => part.trim());
  const mime = (params[0] ?? "").toLowerCase() || "text/plain";
  const payload = match[2] ?? "";
  try {
    if (params.slice(1).some((part) => part.toLowerCase() === "base64")) {
      return { mime, bytes: base64Decode(payload.replace(/\s+/g, "")) };
    }
    return { mime, bytes: percentDecodeBytes(payload) };
  } catch {
    return null;
  }
}

function percentDecodeBytes(text: string): Uint8Array {
  const raw = new TextEncoder().encode(text);
  const out: number[] = [];
  for (let i = 0; i < raw.length; i++) {
    const byte = raw[i] as number;
    if (byte === 0x25 && i + 2 < raw.length) {
      const hex = String.fromCharCode(raw[i + 1] as number, raw[i + 2] as number);
      if (/^[0-9a-f]{2}$/i.test(hex)) {
        out.push(parseInt(hex, 16));
        i += 2;
        continue;
      }
    }
    out.push(byte);
  }
  return Uint8Array.from(out);
}

function mediaAccepts(media: PreviewMedia, mime: string): boolean {
  const type = mime.split(";")[0]?.trim().toLowerCase() ?? "";
  return media === "image" ? type.startsWith("image/") : type === "application/pdf";
}

/** The page's own shipped files: a plain path under /assets/ that never climbs out of it. */
function isAssetPath(address: string): boolean {
  return /^\/assets\/[^?#\\]+$/.test(address) && !address.split("/").some((part) => part === ".." || part === ".");
}

/** The address an image or PDF view may load, or null when the source is not one the page trusts. */
export function trustedPreviewSource(address: string, media: PreviewMedia, registry: ObjectUrlRegistry): string | null {
  const text = address.trim();
  if (/^blob:/i.test(text)) {
    const blob = registry.blobFor(text);
    return blob !== undefined && mediaAccepts(media, blob.type) ? text : null;
  }
  if (/^data:/i.test(text)) {
    const decoded = decodeDataAddress(text);
    return decoded !== null && mediaAccepts(media, decoded.mime) ? text : null;
  }
  return isAssetPath(text) ? text : null;
}

/** Where the page keeps the files it receives, relative to the program's data folder. */
const DATA_FOLDER_AREAS = /^orv-(agents|archive)\/[^\\]+$/;

/**
 * A host file path as the file port reads it: absolute, or below the page's own areas of the data
 * folder (received media and archive downloads); never an address with a scheme.
 */
export function isHostPath(address: string): boolean {
  return (
    (address.startsWith("/") && !address.startsWith("//")) ||
    /^[A-Za-z]:[\\/]/.test(address) ||
    (DATA_FOLDER_AREAS.test(address) && !address.split("/").includes(".."))
  );
}

/** Reads a host file whole through the file port, refusing files above the bound. */
export function readHostFile(path: string, readChunk: ReadChunk, limitBytes = HOST_FILE_LIMIT_BYTES): Promise<Uint8Array> {
  return readWholeHostFile(path, readChunk, { maxBytes: limitBytes, tooLarge: HOST_FILE_TOO_LARGE });
}

export interface ByteSources {
  registry: ObjectUrlRegistry;
  /** The host's file reading; absent outside the host, where no path is readable. */
  readChunk?: ReadChunk;
}

/**
 * The bytes behind an address: a registry Blob, a decoded data: address, or a host file read through
 * the file port. Anything else is refused with FILE_UNAVAILABLE; nothing is fetched.
 */
export async function addressBytes(address: string, sources: ByteSources): Promise<Uint8Array> {
  const text = address.trim();
  if (/^blob:/i.test(text)) {
    const blob = sources.registry.blobFor(text);
    if (blob === undefined) throw new Error(FILE_UNAVAILABLE);
    return new Uint8Array(await blob.arrayBuffer());
  }
  if (/^data:/i.test(text)) {
    const decoded = decodeDataAddress(text);
    if (decoded === null) throw new Error(FILE_UNAVAILABLE);
    return decoded.bytes;
  }
  if (sources.readChunk !== undefined && isHostPath(text)) return readHostFile(text, sources.readChunk);
  throw new Error(FILE_UNAVAILABLE);
}
