// Reading a host file whole through the file port's raw bytes, in pieces, into one buffer sized by
// the file: the bytes are held once, and a file above the caller's bound is refused before it is read.
import type { FileBytes } from "../../connection/platform/fileBytes";

export const HOST_FILE_INCOMPLETE = "Неполный файл";
/**
 * The first piece: small, so that a file above the bound is refused before much of it is read. Like
 * the later pieces a multiple of 3, so each piece's base64 text ends on a whole group where the bytes
 * go as base64.
 */
export const HOST_CHUNK_BYTES = 196_608;
/** Every later piece. */
export const HOST_BULK_CHUNK_BYTES = 6 * 1024 * 1024;

/** A piece of a file's bytes (FilePort.readBytes). */
export type ReadChunk = (path: string, offset: number, length: number) => Promise<FileBytes>;

export interface HostFileBound {
  maxBytes: number;
  /** The error text of a file above the bound. */
  tooLarge: string;
}

const EMPTY = new Uint8Array(0);

/**
 * The file's bytes from offset 0 until a piece reports the end. A piece that reports neither the end
 * nor any byte fails with "Неполный файл"; a file that is, or grows, above the bound fails with the
 * bound's text.
 */
export async function readWholeHostFile(path: string, readChunk: ReadChunk, bound: HostFileBound): Promise<Uint8Array> {
  let buffer = EMPTY;
  let filled = 0;
  for (;;) {
    const chunk = await readChunk(path, filled, filled === 0 ? HOST_CHUNK_BYTES : HOST_BULK_CHUNK_BYTES);
    if (chunk.totalSize > bound.maxBytes) throw new Error(bound.tooLarge);
    const bytes = chunk.bytes;
    const end = filled + bytes.length;
    if (end > bound.maxBytes) throw new Error(bound.tooLarge);
    if (end > buffer.length) {
      // Sized by the file on the first piece; only a file that grows while it is read is copied.
      const grown = new Uint8Array(Math.min(bound.maxBytes, Math.max(end, chunk.totalSize)));
      grown.set(buffer.subarray(0, filled));
      buffer = grown;
    }
    buffer.set(bytes, filled);
    filled = end;
    if (chunk.eof) break;
    if (bytes.length === 0) throw new Error(HOST_FILE_INCOMPLETE);
  }
  return filled === buffer.length ? buffer : buffer.slice(0, filled);
}
