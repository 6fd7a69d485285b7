// The live-voice frames the desktop sends ("live." types) and their check, the audio payload codec
// and the capture format. Outgoing frames are checked by `validateLiveClient` before they are
// queued; the agent's live frames are checked by the frame catalogue (liveServerFrames.ts). Every
// refusal is an error whose message is the code alone: "LIVE_SCHEMA" or "PCM_FORMAT".
import { base64Decode } from "./base64";
import { isRecord } from "./isRecord";
import { isPcmText, LIVE_SCHEMA, OUTPUT_SAMPLE_RATE, PCM_FORMAT } from "./liveServerFrames";

export { LIVE_SCHEMA, OUTPUT_SAMPLE_RATE, PCM_FORMAT };

/** The capture format: the `audio_caps` of "live.start" and the format of every client "live.audio". */
export const INPUT_FORMAT = Object.freeze({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } as const);
export const MAX_CLIENT_AUDIO_SAMPLES = 1600;
export const MAX_CLIENT_AUDIO_B64 = 4268;
const MAX_ID = 128;
const MAX_CLIENT_EPOCH = 2 ** 31;

/** One block of mono 16-bit audio on the live path. */
export interface PcmFrame {
  sample_rate: number;
  channels: number;
  encoding: "pcm_s16le";
  samples: Int16Array;
}

/** The header the agent assigns in "live.ready"; every client frame but "live.start" carries it. */
export interface LiveHeader {
  v: 1;
  live_session_id: string;
  connection_epoch: number;
}

/** One spoken reply of the agent. */
export interface LiveGeneration {
  generation_epoch: number;
  response_id: string;
}

// ---- client frames ----

export interface LiveAudioFormat {
  sample_rate: number;
  channels: number;
  encoding: "pcm_s16le";
}

export interface LiveStartFrame {
  t: "live.start";
  v: 1;
  request_id: string;
  audio_caps: LiveAudioFormat;
  requested_conversation_id?: string;
  locale_hint?: string;
  voice_name?: string;
}
export interface LiveClientAudioFrame extends LiveHeader {
  t: "live.audio";
  seq: number;
  capture_samples: number;
  sample_rate: 16000;
  channels: 1;
  encoding: "pcm_s16le";
  data_b64: string;
}
export interface LiveStopFrame extends LiveHeader {
  t: "live.stop";
  request_id: string;
  reason?: string;
}
export interface LiveMuteFrame extends LiveHeader {
  t: "live.mute";
  request_id: string;
  muted: boolean;
}
export interface LiveResumeFrame extends LiveHeader {
  t: "live.resume";
  request_id: string;
}
export interface LiveActivityFrame extends LiveHeader {
  t: "live.activity";
  request_id: string;
  phase: "start" | "end";
}
export interface LiveClientReceiptFrame extends LiveHeader {
  t: "live.receipt";
  request_id: string;
  cursor: number;
  payload_digest?: string;
}
export interface LivePlayedFrame extends LiveHeader, LiveGeneration {
  t: "live.played";
  played_through_sample: number;
  last_seq: number;
  complete: boolean;
}
export interface LiveClientInterruptFrame extends LiveHeader, LiveGeneration {
  t: "live.interrupt";
  reason: string;
}

export type LiveClientFrame =
  | LiveStartFrame
  | LiveClientAudioFrame
  | LiveStopFrame
  | LiveMuteFrame
  | LiveResumeFrame
  | LiveActivityFrame
  | LiveClientReceiptFrame
  | LivePlayedFrame
  | LiveClientInterruptFrame;

// ---- value rules ----

type Obj = Record<string, unknown>;

function fail(code: string = LIVE_SCHEMA): never {
  throw new Error(code);
}
function check(ok: boolean): void {
  if (!ok) fail();
}
function isWhole(value: unknown, min: number, max = Number.MAX_SAFE_INTEGER): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= min && value <= max;
}
function isString(value: unknown, min: number, max: number): value is string {
  return typeof value === "string" && value.length >= min && value.length <= max;
}
const isId = (value: unknown): value is string => isString(value, 1, MAX_ID);
const isClientEpoch = (value: unknown): value is number => isWhole(value, 1, MAX_CLIENT_EPOCH);
const present = (frame: Obj, key: string): boolean => frame[key] !== undefined;

// ---- audio payload ----

/**
 * Decodes a live audio payload (padded standard base64 of 16-bit little-endian samples).
 * Refuses with "PCM_FORMAT" an empty or over-long text, malformed base64, and an empty or odd
 * number of bytes.
 */
export function decodePCM(text: unknown): Int16Array {
  if (!isPcmText(text)) fail(PCM_FORMAT);
  const bytes = base64Decode(text);
  const samples = new Int16Array(bytes.length / 2);
  for (let i = 0; i < samples.length; i++) {
    const value = (bytes[2 * i] as number) | ((bytes[2 * i + 1] as number) << 8);
    samples[i] = value >= 0x8000 ? value - 0x10000 : value;
  }
  return samples;
}

/** Checks one capture frame: the given rate, mono, 16-bit, 1 to 1600 samples; else "PCM_FORMAT". */
export function validatePCM(frame: unknown, rate: number): asserts frame is PcmFrame {
  const ok =
    isRecord(frame) &&
    frame.sample_rate === rate &&
    frame.channels === 1 &&
    frame.encoding === "pcm_s16le" &&
    frame.samples instanceof Int16Array &&
    frame.samples.length >= 1 &&
    frame.samples.length <= MAX_CLIENT_AUDIO_SAMPLES;
  if (!ok) fail(PCM_FORMAT);
}

function isFormat(value: unknown, rate: number): boolean {
  return isRecord(value) && value.sample_rate === rate && value.channels === 1 && value.encoding === "pcm_s16le";
}

// ---- client frames ----

const HEADER_KEYS = ["live_session_id", "connection_epoch"];
const CLIENT_KEYS: Record<LiveClientFrame["t"], readonly string[]> = {
  "live.start": ["request_id", "audio_caps", "requested_conversation_id", "locale_hint", "voice_name"],
  "live.audio": ["seq", "capture_samples", "sample_rate", "channels", "encoding", "data_b64"],
  "live.stop": ["request_id", "reason"],
  "live.mute": ["request_id", "muted"],
  "live.resume": ["request_id"],
  "live.activity": ["request_id", "phase"],
  "live.receipt": ["request_id", "cursor", "payload_digest"],
  "live.played": ["generation_epoch", "response_id", "played_through_sample", "last_seq", "complete"],
  "live.interrupt": ["generation_epoch", "response_id", "reason"],
};

function isClientType(t: unknown): t is LiveClientFrame["t"] {
  return typeof t === "string" && Object.hasOwn(CLIENT_KEYS, t);
}

function checkStart(frame: Obj): void {
  check(isId(frame.request_id));
  const caps = frame.audio_caps;
  check(isRecord(caps) && Object.keys(caps).length === 3 && isFormat(caps, INPUT_FORMAT.sample_rate));
  if (present(frame, "requested_conversation_id")) check(isId(frame.requested_conversation_id));
  if (present(frame, "locale_hint")) check(isId(frame.locale_hint));
  if (present(frame, "voice_name")) check(isString(frame.voice_name, 1, 64));
}

function checkClientAudio(frame: Obj): void {
  check(isWhole(frame.seq, 0));
  check(isWhole(frame.capture_samples, 1, MAX_CLIENT_AUDIO_SAMPLES));
  check(frame.sample_rate === INPUT_FORMAT.sample_rate && frame.channels === 1 && frame.encoding === "pcm_s16le");
  check(isString(frame.data_b64, 0, MAX_CLIENT_AUDIO_B64));
  check(decodePCM(frame.data_b64).length === frame.capture_samples);
}

/** Checks an outgoing live frame; throws "LIVE_SCHEMA" (or "PCM_FORMAT" for its audio). */
export function validateLiveClient(frame: unknown): asserts frame is LiveClientFrame {
  check(isRecord(frame));
  const f = frame as Obj;
  check(isClientType(f.t) && f.v === 1);
  const t = f.t as LiveClientFrame["t"];
  const allowed = new Set(["t", "v", ...(t === "live.start" ? [] : HEADER_KEYS), ...CLIENT_KEYS[t]]);
  for (const key of Object.keys(f)) check(allowed.has(key));
  if (t === "live.start") {
    checkStart(f);
    return;
  }
  check(isId(f.live_session_id) && isClientEpoch(f.connection_epoch));
  switch (t) {
    case "live.audio":
      checkClientAudio(f);
      break;
    case "live.stop":
      check(isId(f.request_id));
      if (present(f, "reason")) check(isId(f.reason));
      break;
    case "live.mute":
      check(isId(f.request_id) && typeof f.muted === "boolean");
      break;
    case "live.resume":
      check(isId(f.request_id));
      break;
    case "live.activity":
      check(isId(f.request_id) && (f.phase === "start" || f.phase === "end"));
      break;
    case "live.receipt":
      check(isId(f.request_id) && isWhole(f.cursor, 0));
      if (present(f, "payload_digest")) check(typeof f.payload_digest === "string" && /^[0-9a-f]{64}$/.test(f.payload_digest));
      break;
    case "live.played":
      check(isClientEpoch(f.generation_epoch) && isId(f.response_id));
      check(isWhole(f.played_through_sample, 0) && isWhole(f.last_seq, 0) && typeof f.complete === "boolean");
      break;
    case "live.interrupt":
      check(isClientEpoch(f.generation_epoch) && isId(f.response_id) && isId(f.reason));
      break;
    default: {
      const unreachable: never = t;
      fail(String(unreachable));
    }
  }
}
