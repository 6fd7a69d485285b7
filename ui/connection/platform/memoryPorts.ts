// Platform ports kept entirely in memory: the interface outside the host, and any run of the core
// that needs no host. Each maker call has its own empty stores.
import { base64Decode, base64Encode } from "../protocol/base64";
import { bytesToHex } from "../protocol/bytes";
import { sha256 } from "../crypto/crypto";
import { chunkFileBytes } from "./fileBytes";
import type { AudioRenderedEvent, FileChunk, FileHash, FolderListing } from "./hostTypes";
import type { AudioPort, FilePort, KeyValuePort, PlatformPorts, SecureStorePort, Unsubscribe } from "./platformPorts";
import { requireBoolean, requireByteCount, requireFunction, requireString } from "./portGuards";

export const FILE_NOT_FOUND = "file_not_found";

/** A string map answering through promises: absent keys read as null, keys listed in insertion order. */
export function createMemoryKeyValueStore(): KeyValuePort {
  const entries = new Map<string, string>();
  return {
    async getItem(key) {
      return entries.get(requireString(key, "key")) ?? null;
    },
    async setItem(key, value) {
      entries.set(requireString(key, "key"), requireString(value, "value"));
    },
    async removeItem(key) {
      entries.delete(requireString(key, "key"));
    },
    async getAllKeys() {
      return [...entries.keys()];
    },
  };
}

function createMemoryFiles(): FilePort {
  const contents = new Map<string, Uint8Array>();
  const existing = (path: string): Uint8Array => {
    const bytes = contents.get(requireString(path, "path"));
    if (bytes === undefined) throw new Error(FILE_NOT_FOUND);
    return bytes;
  };
  const files = {
    async readChunk(path: string, offset: number, length: number): Promise<FileChunk> {
      requireByteCount(offset, "offset");
      requireByteCount(length, "length");
      const bytes = existing(path);
      const start = Math.min(offset, bytes.length);
      const piece = bytes.subarray(start, Math.min(bytes.length, start + length));
      return {
        dataBase64: base64Encode(piece),
        bytesRead: piece.length,
        eof: offset + piece.length >= bytes.length,
        totalSize: bytes.length,
      };
    },
    async writeChunk(path: string, offset: number, dataBase64: string, truncate: boolean) {
      requireString(path, "path");
      requireByteCount(offset, "offset");
      requireBoolean(truncate, "truncate");
      const data = base64Decode(requireString(dataBase64, "dataBase64"));
      const base = truncate ? new Uint8Array(0) : (contents.get(path) ?? new Uint8Array(0));
      const next = new Uint8Array(Math.max(base.length, offset + data.length));
      next.set(base, 0);
      next.set(data, offset);
      contents.set(path, next);
      return data.length;
    },
    async hashFile(path: string): Promise<FileHash> {
      const bytes = existing(path);
      return { sha256: bytesToHex(sha256(bytes)), sizeBytes: bytes.length, name: path.slice(path.lastIndexOf("/") + 1) };
    },
    async listFolder(path: string): Promise<FolderListing> {
      const prefix = requireString(path, "path").endsWith("/") ? path : `${path}/`;
      const files = [...contents]
        .filter(([name]) => name.startsWith(prefix) && !name.slice(prefix.length).includes("/"))
        .map(([name, bytes]) => ({ name: name.slice(prefix.length), sizeBytes: bytes.length }))
        .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      return { files, truncated: false };
    },
    async pickFiles(): Promise<string[]> {
      return [];
    },
  };
  // The raw forms through the chunk operations as they are at each call (a test may replace one).
  return Object.assign(files, chunkFileBytes(files));
}

function createMemoryAudio(): AudioPort {
  const renderedListeners = new Set<(event: AudioRenderedEvent) => void>();
  return {
    async start() {},
    async stop() {},
    async setMuted(muted) {
      requireBoolean(muted, "muted");
    },
    async playPcm24k(chunkId, pcm16Base64) {
      requireString(chunkId, "chunkId");
      requireString(pcm16Base64, "pcm16Base64");
      // No device here: the chunk counts as played through at once.
      for (const listener of [...renderedListeners]) listener({ chunkId, queuedMs: 0, flushed: false });
    },
    async flushPlayback() {},
    async listDevices() {
      return { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null };
    },
    async selectDevices() {},
    async onCaptureFrame(listener): Promise<Unsubscribe> {
      requireFunction(listener, "listener");
      return () => {};
    },
    async onPlaybackRendered(listener): Promise<Unsubscribe> {
      requireFunction(listener, "listener");
      // A wrapper per subscription, so subscribing one function twice gives two independent entries.
      const entry = (event: AudioRenderedEvent) => listener(event);
      renderedListeners.add(entry);
      return () => {
        renderedListeners.delete(entry);
      };
    },
  };
}

/** Memory ports; the secret store also answers removeItem and getAllKeys (deleteItem is removeItem). */
export type MemoryPlatformPorts = PlatformPorts & { secureStore: SecureStorePort & KeyValuePort };

export function createMemoryPlatformPorts(): MemoryPlatformPorts {
  const secrets = createMemoryKeyValueStore();
  return {
    secureStore: { ...secrets, deleteItem: secrets.removeItem },
    kv: createMemoryKeyValueStore(),
    files: createMemoryFiles(),
    notifications: {
      async notify() {},
      async notifyApproval() {},
    },
    audio: createMemoryAudio(),
  };
}
