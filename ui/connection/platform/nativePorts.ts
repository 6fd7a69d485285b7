// Platform ports over the native host: every operation is one host command or event subscription,
// passed on as it is (no retry, time limit, cache or translation of errors). The key-value store is
// the page's own persistent string store, under the "orv.desktop." prefix.
import type { FileChunk, FolderListing, HostEvent, HostEvents, HostInvoke, HostListen } from "./hostTypes";
import { AUDIO_CAPTURE_EVENT, AUDIO_RENDERED_EVENT } from "./hostTypes";
import { chunkFileBytes, type FileBytesPort, type FileChunkCommands } from "./fileBytes";
import type { KeyValuePort, PlatformPorts } from "./platformPorts";
import { requireFunction, requireString } from "./portGuards";

export const KV_PREFIX = "orv.desktop.";
export const SECURE_SERVICE = "orv";

/** The page's synchronous string store as the native key-value port needs it. */
export interface PageStringStore {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function pageLocalStorage(): PageStringStore {
  const store = (globalThis as { localStorage?: PageStringStore }).localStorage;
  if (!store) throw new Error("page storage unavailable");
  return store;
}

/** The page store's entries under "orv.desktop."; the store changes at the moment of the call. */
export function createPrefixedKeyValuePort(pageStore: () => PageStringStore = pageLocalStorage): KeyValuePort {
  return {
    async getItem(key) {
      return pageStore().getItem(KV_PREFIX + requireString(key, "key"));
    },
    async setItem(key, value) {
      pageStore().setItem(KV_PREFIX + requireString(key, "key"), requireString(value, "value"));
    },
    async removeItem(key) {
      pageStore().removeItem(KV_PREFIX + requireString(key, "key"));
    },
    async getAllKeys() {
      const store = pageStore();
      const keys: string[] = [];
      for (let i = 0; i < store.length; i += 1) {
        const key = store.key(i);
        if (key !== null && key.startsWith(KV_PREFIX)) keys.push(key.slice(KV_PREFIX.length));
      }
      return keys;
    },
  };
}

function textOrNull(answer: unknown, command: string): string | null {
  if (answer === null || answer === undefined) return null;
  if (typeof answer !== "string") throw new TypeError(`${command} answered neither text nor null`);
  return answer;
}

function fileChunk(answer: unknown): FileChunk {
  const chunk = answer as Partial<FileChunk> | null;
  const valid =
    typeof chunk === "object" &&
    chunk !== null &&
    typeof chunk.dataBase64 === "string" &&
    typeof chunk.bytesRead === "number" &&
    typeof chunk.totalSize === "number" &&
    typeof chunk.eof === "boolean";
  if (!valid) throw new TypeError("read_file_chunk answered no file chunk");
  return chunk as FileChunk;
}

function folderListing(answer: unknown): FolderListing {
  const listing = answer as Partial<FolderListing> | null;
  const valid =
    typeof listing === "object" &&
    listing !== null &&
    typeof listing.truncated === "boolean" &&
    Array.isArray(listing.files) &&
    listing.files.every((file: unknown) => {
      const { name, sizeBytes } = (file ?? {}) as Partial<Record<string, unknown>>;
      return typeof name === "string" && typeof sizeBytes === "number";
    });
  if (!valid) throw new TypeError("list_folder_files answered no folder listing");
  return listing as FolderListing;
}

function byteCount(answer: unknown, command: string): number {
  if (typeof answer !== "number") throw new TypeError(`${command} answered no byte count`);
  return answer;
}

function pickedPaths(answer: unknown): string[] {
  if (answer === null || answer === undefined) return [];
  if (typeof answer === "string") return [answer];
  if (Array.isArray(answer) && answer.every((item) => typeof item === "string")) return answer as string[];
  throw new TypeError("plugin:dialog|open answered neither paths nor null");
}

/** `fileBytes`: the host's raw file bytes; without it they go through the chunk commands. */
export function createNativePlatformPorts(invoke: HostInvoke, listen: HostListen, pageStore?: () => PageStringStore, fileBytes?: FileBytesPort): PlatformPorts {
  requireFunction(invoke, "invoke");
  requireFunction(listen, "listen");
  const subscribe = async <E extends HostEvent>(event: E, listener: (payload: HostEvents[E]) => void) => {
    requireFunction(listener, "listener");
    return listen(event, (record) => listener(record.payload as HostEvents[E]));
  };
  const chunks: FileChunkCommands = {
    async readChunk(path, offset, length) {
      return fileChunk(await invoke("read_file_chunk", { path, offset, length }));
    },
    async writeChunk(path, offset, dataBase64, truncate) {
      return byteCount(await invoke("write_file_chunk", { path, offset, dataBase64, truncate }), "write_file_chunk");
    },
  };
  return {
    secureStore: {
      async getItem(key) {
        return textOrNull(await invoke("keyring_get", { service: SECURE_SERVICE, key }), "keyring_get");
      },
      async setItem(key, value) {
        await invoke("keyring_set", { service: SECURE_SERVICE, key, value });
      },
      async deleteItem(key) {
        await invoke("keyring_delete", { service: SECURE_SERVICE, key });
      },
    },
    kv: createPrefixedKeyValuePort(pageStore),
    files: {
      ...chunks,
      ...(fileBytes ?? chunkFileBytes(chunks)),
      async hashFile(path) {
        return invoke("hash_file_sha256", { path });
      },
      async listFolder(path) {
        return folderListing(await invoke("list_folder_files", { path }));
      },
      async pickFiles() {
        return pickedPaths(await invoke("plugin:dialog|open", { options: { multiple: true } }));
      },
    },
    notifications: {
      async notify(title, body) {
        await invoke("desktop_notify", { title, body });
      },
      async notifyApproval(title, body, approvalId) {
        await invoke("desktop_notify", { title, body, approvalId });
      },
    },
    audio: {
      start: () => invoke("audio_start", {}),
      stop: () => invoke("audio_stop", {}),
      setMuted: (muted) => invoke("audio_set_muted", { muted }),
      playPcm24k: (chunkId, pcm16Base64) => invoke("audio_play_pcm24k", { chunkId, pcm16Base64 }),
      flushPlayback: () => invoke("audio_flush_playback", {}),
      listDevices: async () => invoke("audio_list_devices", {}),
      selectDevices: (inputId, outputId) => invoke("audio_select_devices", { inputId, outputId }),
      onCaptureFrame: (listener) => subscribe(AUDIO_CAPTURE_EVENT, listener),
      onPlaybackRendered: (listener) => subscribe(AUDIO_RENDERED_EVENT, listener),
    },
  };
}
