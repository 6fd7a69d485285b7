// The one record through which the connection core reaches storage, files and host services. Whoever
// needs it is given it (a socket, an agent store); there is no module-wide record.
import type { FileBytesPort } from "./fileBytes";
import type { AudioDeviceList, AudioFrameEvent, AudioRenderedEvent, FileChunk, FileHash, FolderListing } from "./hostTypes";

/** Standard base64, with padding, of a byte array (how file bytes cross to the host). */
export { base64Encode as bytesToBase64 } from "../protocol/base64";

export interface SecureStorePort {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  deleteItem(key: string): Promise<void>;
}

export interface KeyValuePort {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
  getAllKeys(): Promise<string[]>;
}

/** The chunk commands with base64, and the same reads and writes with the bytes as they are. */
export interface FilePort extends FileBytesPort {
  readChunk(path: string, offset: number, length: number): Promise<FileChunk>;
  /** Resolves with the number of bytes written. */
  writeChunk(path: string, offset: number, dataBase64: string, truncate: boolean): Promise<number>;
  hashFile(path: string): Promise<FileHash>;
  /** The regular files directly in a folder with their sizes; none when the folder does not exist. */
  listFolder(path: string): Promise<FolderListing>;
  pickFiles(): Promise<string[]>;
}

export interface NotificationPort {
  notify(title: string, body: string): Promise<void>;
  notifyApproval(title: string, body: string, approvalId: string): Promise<void>;
}

export type Unsubscribe = () => void;

export interface AudioPort {
  start(): Promise<unknown>;
  stop(): Promise<unknown>;
  setMuted(muted: boolean): Promise<unknown>;
  /** Resolves with the samples queued (native) or nothing (memory). */
  playPcm24k(chunkId: string, pcm16Base64: string): Promise<unknown>;
  flushPlayback(): Promise<unknown>;
  listDevices(): Promise<AudioDeviceList>;
  selectDevices(inputId: string | null, outputId: string | null): Promise<unknown>;
  onCaptureFrame(listener: (frame: AudioFrameEvent) => void): Promise<Unsubscribe>;
  onPlaybackRendered(listener: (event: AudioRenderedEvent) => void): Promise<Unsubscribe>;
}

export interface PlatformPorts {
  secureStore: SecureStorePort;
  kv: KeyValuePort;
  files: FilePort;
  notifications: NotificationPort;
  audio: AudioPort;
}

/** The record itself when every member is an object; else a TypeError naming the first that is not. */
export function requirePlatformPorts(ports: PlatformPorts): PlatformPorts {
  if (ports === null || typeof ports !== "object") throw new TypeError("ports must be a PlatformPorts record");
  for (const member of ["secureStore", "kv", "files", "notifications", "audio"] as const) {
    if (ports[member] === null || typeof ports[member] !== "object") {
      throw new TypeError(`ports.${member} must be an object`);
    }
  }
  return ports;
}
