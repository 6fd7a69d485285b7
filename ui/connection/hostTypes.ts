// Records the host's commands answer and its events carry, as the interface reads them.

/** One piece of a file read by `read_file_chunk`. */
export interface FileChunk {
  dataBase64: string;
  bytesRead: number;
  totalSize: number;
  eof: boolean;
}

/** The whole-file digest of `hash_file_sha256`. */
export interface FileHash {
  sha256: string;
  sizeBytes: number;
  name: string;
}

/** One 20 ms frame of transmitted speech ("orv://audio-capture"). */
export interface AudioFrameEvent {
  pcm16Base64: string;
  sampleRate: number;
  samples: number;
  rms: number;
  peak: number;
  vadActive: boolean;
  seq: number;
}

/** A playback chunk played through or dropped ("orv://audio-rendered"). */
export interface AudioRenderedEvent {
  chunkId: string;
  queuedMs: number;
  flushed: boolean;
}

export interface AudioDeviceInfo {
  id: string;
  name: string;
  isDefault: boolean;
  sampleRate: number | null;
  channels: number | null;
}

export interface AudioDeviceList {
  inputs: AudioDeviceInfo[];
  outputs: AudioDeviceInfo[];
  selectedInputId?: string | null;
  selectedOutputId?: string | null;
}

/** What a host event subscription hands its handler. */
export interface HostEventRecord<P = unknown> {
  event: string;
  payload: P;
}

/** Runs a host command with camelCase arguments; rejects with an error carrying the host's text. */
export type HostInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Subscribes to a host event; resolves to the operation that ends the subscription. */
export type HostListen = (event: string, handler: (record: HostEventRecord) => void) => Promise<() => void>;

export const AUDIO_CAPTURE_EVENT = "orv://audio-capture";
export const AUDIO_RENDERED_EVENT = "orv://audio-rendered";
export const DEEP_LINK_EVENT = "orv://deep-link";
export const LIVE_VOICE_EVENT = "orv://live-voice";
