// File bytes as they are, for the bulk paths (upload chunks, incoming media, archive downloads,
// whole host files). Inside the host they travel raw over its own scheme: a GET of FILE_BYTES_PATH
// reads, a PUT writes its body, each carrying this run's key, under exactly the rules of
// read_file_chunk and write_file_chunk. Where the host's page extension gives the page its reader
// (window.orvFileBytes), reads go through it instead: the same key and rules, the bytes handed over
// in shared memory rather than streamed. Where the page has no key (an ordinary browser page, a fake
// host) the same operations go through the chunk commands and base64.
//
// A picture stored as a file is shown by an image element loading PICTURE_PATH itself, so its bytes
// never enter the page's heap: the engine decodes them and drops them when the element goes. An
// element cannot send the key, so its address carries the HMAC of the path under the key instead.
import { base64Decode, base64Encode } from "../protocol/base64";
import { bytesToHex, utf8Encode } from "../protocol/bytes";
import { hmacSha256 } from "../crypto/crypto";
import type { FileChunk } from "./hostTypes";
import { requireBoolean, requireByteCount, requireString } from "./portGuards";

export const FILE_BYTES_PATH = "/__host/file-bytes";
export const FILE_BYTES_KEY_HEADER = "Orv-Bytes-Key";
export const TOTAL_SIZE_HEADER = "Orv-Total-Size";
export const EOF_HEADER = "Orv-Eof";
export const PICTURE_PATH = "/__host/picture";

/** The page address the host serves the picture file at `path` under, made with this run's `key`. */
export function pictureAddress(key: string, path: string): string {
  const sig = bytesToHex(hmacSha256(utf8Encode(key), utf8Encode(path)));
  return `${PICTURE_PATH}?path=${encodeURIComponent(path)}&sig=${sig}`;
}

/** A piece of a file: its bytes, the file's size and whether the piece reaches its end. */
export interface FileBytes {
  bytes: Uint8Array;
  totalSize: number;
  eof: boolean;
}

export interface FileBytesPort {
  /** Up to `length` bytes from `offset`. */
  readBytes(path: string, offset: number, length: number): Promise<FileBytes>;
  /** Writes the bytes at `offset` (emptying the file first when `truncate`); resolves with the count. */
  writeBytes(path: string, offset: number, bytes: Uint8Array, truncate: boolean): Promise<number>;
}

/** The page extension's reader: a read under this run's key, answered by the host. */
export interface HostFileReader {
  read(key: string, path: string, offset: number, length: number): Promise<unknown>;
}

/** The chunk commands the fallback goes through. */
export interface FileChunkCommands {
  readChunk(path: string, offset: number, length: number): Promise<FileChunk>;
  writeChunk(path: string, offset: number, dataBase64: string, truncate: boolean): Promise<number>;
}

export type FetchBytes = (url: string, init: { method: string; headers: Record<string, string>; body?: Uint8Array }) => Promise<Response>;

/** The host's answer, or an error carrying its refusal text. */
async function answered(response: Response): Promise<Response> {
  if (!response.ok) throw new Error(await response.text());
  return response;
}

function header(response: Response, name: string): string {
  const value = response.headers.get(name);
  if (value === null) throw new TypeError(`file bytes answered without ${name}`);
  return value;
}

/** Raw bytes over the host's scheme with this run's `key`. */
export function schemeFileBytes(key: string, fetchBytes: FetchBytes = (url, init) => fetch(url, init as RequestInit)): FileBytesPort {
  const headers = { [FILE_BYTES_KEY_HEADER]: key };
  const url = (path: string, offset: number, last: string) => `${FILE_BYTES_PATH}?path=${encodeURIComponent(path)}&offset=${offset}&${last}`;
  return {
    async readBytes(path, offset, length) {
      const address = url(requireString(path, "path"), requireByteCount(offset, "offset"), `length=${requireByteCount(length, "length")}`);
      const response = await answered(await fetchBytes(address, { method: "GET", headers }));
      const bytes = new Uint8Array(await response.arrayBuffer());
      return { bytes, totalSize: Number(header(response, TOTAL_SIZE_HEADER)), eof: header(response, EOF_HEADER) === "true" };
    },
    async writeBytes(path, offset, bytes, truncate) {
      const address = url(requireString(path, "path"), requireByteCount(offset, "offset"), `truncate=${requireBoolean(truncate, "truncate")}`);
      const response = await answered(await fetchBytes(address, { method: "PUT", headers, body: bytes }));
      return Number(await response.text());
    },
  };
}

/** `port` with its reads through the page extension's `reader` under `key`. */
export function withExtensionReads(port: FileBytesPort, key: string, reader: HostFileReader): FileBytesPort {
  return {
    async readBytes(path, offset, length) {
      const answer = await reader.read(key, requireString(path, "path"), requireByteCount(offset, "offset"), requireByteCount(length, "length"));
      const { bytes, totalSize, eof } = (answer ?? {}) as Partial<Record<keyof FileBytes, unknown>>;
      if (!(bytes instanceof Uint8Array) || typeof totalSize !== "number" || typeof eof !== "boolean")
        throw new TypeError("file bytes answered in an unknown form");
      return { bytes, totalSize, eof };
    },
    writeBytes: (path, offset, bytes, truncate) => port.writeBytes(path, offset, bytes, truncate),
  };
}

/** The same operations through the chunk commands, looked up on `chunks` at each call. */
export function chunkFileBytes(chunks: FileChunkCommands): FileBytesPort {
  return {
    async readBytes(path, offset, length) {
      const chunk = await chunks.readChunk(path, offset, length);
      const bytes = chunk.bytesRead > 0 ? base64Decode(chunk.dataBase64) : new Uint8Array(0);
      return { bytes, totalSize: chunk.totalSize, eof: chunk.eof };
    },
    writeBytes: (path, offset, bytes, truncate) => chunks.writeChunk(path, offset, base64Encode(bytes), truncate),
  };
}
