// Schemas of the live-voice frames ("live." types) in both directions, the audio payload codec
// and the capture format. Outgoing frames are checked by `validateLiveClient` before they are
// queued; inbound ones by `parseLiveServer`, which the frame decoder applies to every "live." type.
// Every refusal is an error whose message is the code alone: "LIVE_SCHEMA" or "PCM_FORMAT".
import { base64Decode, isPaddedBase64 } from "./base64";
import { isRecord } from "./isRecord";

export const LIVE_SCHEMA = "LIVE_SCHEMA";
export const PCM_FORMAT = "PCM_FORMAT";

/** The capture format: the `audio_caps` of "live.start" and the format of every client "live.audio". */
export const INPUT_FORMAT = Object.freeze({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le" } as const);
export const OUTPUT_SAMPLE_RATE = 24000;
export const MAX_CLIENT_AUDIO_SAMPLES = 1600;
export const MAX_CLIENT_AUDIO_B64 = 4268;
export const MAX_PCM_B64 = 128000;
const MAX_TEXT = 8192;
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

// ---- server frames (additional members are kept) ----

interface OpenLive {
  [member: string]: unknown;
}
interface ServerHeader extends OpenLive {
  v: 1;
  live_session_id: string;
  connection_epoch: number;
}

export interface LiveErrorFrame extends OpenLive {
  t: "live.error";
  v: 1;
  reason: string;
  retryable: boolean;
}
export interface LiveClosedFrame extends OpenLive {
  t: "live.closed";
  v: 1;
  reason: string;
}
export interface LiveReadyFrame extends ServerHeader {
  t: "live.ready";
  request_id: string;
  conversation_id: string;
  model: string;
  context_revision: string | number;
  input_format: LiveAudioFormat & OpenLive;
  output_format: LiveAudioFormat & OpenLive;
}
export interface LiveServerAudioFrame extends ServerHeader, LiveGeneration {
  t: "live.audio";
  seq: number;
  sample_offset: number;
  sample_end: number;
  sample_rate: 24000;
  encoding: "pcm_s16le";
  data_b64: string;
}
export interface LiveServerInterruptFrame extends ServerHeader, LiveGeneration {
  t: "live.interrupt";
  reason: string;
  flush: boolean;
}
export interface LiveTranscriptFrame extends ServerHeader, LiveGeneration {
  t: "live.transcript";
  role: "user" | "assistant";
  revision: number;
  status: "partial" | "final" | "incomplete";
  text: string;
  committed: boolean;
  correlation: string;
  source_model: string;
  turn_id: string | null;
}
export interface LiveStateFrame extends ServerHeader {
  t: "live.state";
  state: string;
  detail?: string;
  active_tasks?: number;
  queued_tasks?: number;
  awaiting_approval?: boolean;
  /** Present together with `response_id` or not at all. */
  generation_epoch?: number;
  response_id?: string;
  gap?: unknown;
}
export interface LiveRevisionFrame extends ServerHeader {
  t: "live.revision";
  event_id: string;
  revision: number;
  disposition: "evidence_only";
  input_status: "incomplete";
  correlation: "unproven";
}
export interface LiveCommitFrame<T extends "live.ack" | "live.receipt"> extends ServerHeader {
  t: T;
  phase: "committed";
  event_id: string;
  canonical_message_ids: (string | number)[];
  response_ids?: string[];
  cursor?: number;
}

export type LiveServerFrame =
  | LiveErrorFrame
  | LiveClosedFrame
  | LiveReadyFrame
  | LiveServerAudioFrame
  | LiveServerInterruptFrame
  | LiveTranscriptFrame
  | LiveStateFrame
  | LiveRevisionFrame
  | LiveCommitFrame<"live.ack">
  | LiveCommitFrame<"live.receipt">;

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
const isText = (value: unknown): value is string => isString(value, 1, MAX_TEXT);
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
  if (typeof text !== "string" || text.length < 1 || text.length > MAX_PCM_B64 || !isPaddedBase64(text)) fail(PCM_FORMAT);
  const bytes = base64Decode(text);
  if (bytes.length === 0 || bytes.length % 2 !== 0) fail(PCM_FORMAT);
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

// ---- server frames ----

const SERVER_TYPES = [
  "live.error",
  "live.closed",
  "live.ready",
  "live.audio",
  "live.interrupt",
  "live.transcript",
  "live.state",
  "live.revision",
  "live.ack",
  "live.receipt",
] as const;
type ServerType = (typeof SERVER_TYPES)[number];

function isServerType(t: unknown): t is ServerType {
  return typeof t === "string" && (SERVER_TYPES as readonly string[]).includes(t);
}

const hasGeneration = (f: Obj): boolean => isWhole(f.generation_epoch, 1) && isText(f.response_id);

function checkServerAudio(f: Obj): void {
  check(hasGeneration(f));
  check(isWhole(f.seq, 0) && isWhole(f.sample_offset, 0) && isWhole(f.sample_end, 0));
  check(f.sample_rate === OUTPUT_SAMPLE_RATE && f.encoding === "pcm_s16le");
  check(typeof f.data_b64 === "string");
  check(decodePCM(f.data_b64).length === (f.sample_end as number) - (f.sample_offset as number));
}

function checkTranscript(f: Obj): void {
  check(hasGeneration(f));
  check((f.role === "user" || f.role === "assistant") && isWhole(f.revision, 1));
  check(f.status === "partial" || f.status === "final" || f.status === "incomplete");
  check(isString(f.text, 0, MAX_TEXT) && typeof f.committed === "boolean");
  check(isText(f.correlation) && isText(f.source_model));
  check(Object.hasOwn(f, "turn_id") && (f.turn_id === null || isText(f.turn_id)));
}

function checkState(f: Obj): void {
  check(isText(f.state));
  if (present(f, "detail")) check(isString(f.detail, 0, MAX_TEXT));
  if (present(f, "active_tasks")) check(isWhole(f.active_tasks, 0, 64));
  if (present(f, "queued_tasks")) check(isWhole(f.queued_tasks, 0, 64));
  if (present(f, "awaiting_approval")) check(typeof f.awaiting_approval === "boolean");
  if (present(f, "generation_epoch")) check(hasGeneration(f));
}

function checkCommit(f: Obj): void {
  check(f.phase === "committed" && isText(f.event_id));
  const ids = f.canonical_message_ids;
  check(Array.isArray(ids) && ids.every((id) => isText(id) || isWhole(id, 0)));
  if (present(f, "response_ids")) check(Array.isArray(f.response_ids) && f.response_ids.every(isText));
  if (present(f, "cursor")) check(isWhole(f.cursor, 0));
}

/** Checks an inbound live frame and returns it unchanged; throws "LIVE_SCHEMA" or "PCM_FORMAT". */
export function parseLiveServer(frame: unknown): LiveServerFrame {
  check(isRecord(frame));
  const f = frame as Obj;
  check(f.v === 1 && isServerType(f.t));
  const t = f.t as ServerType;
  if (t === "live.error") {
    check(isText(f.reason) && typeof f.retryable === "boolean");
    return frame as LiveServerFrame;
  }
  if (t === "live.closed") {
    check(isText(f.reason));
    return frame as LiveServerFrame;
  }
  check(isText(f.live_session_id) && isWhole(f.connection_epoch, 1));
  switch (t) {
    case "live.ready":
      check(isText(f.request_id) && isText(f.conversation_id) && isText(f.model));
      check(isText(f.context_revision) || isWhole(f.context_revision, 0));
      check(isFormat(f.input_format, INPUT_FORMAT.sample_rate) && isFormat(f.output_format, OUTPUT_SAMPLE_RATE));
      break;
    case "live.audio":
      checkServerAudio(f);
      break;
    case "live.interrupt":
      check(hasGeneration(f) && isText(f.reason) && typeof f.flush === "boolean");
      break;
    case "live.transcript":
      checkTranscript(f);
      break;
    case "live.state":
      checkState(f);
      break;
    case "live.revision":
      check(isString(f.live_session_id, 1, MAX_ID) && isWhole(f.connection_epoch, 1, MAX_CLIENT_EPOCH));
      check(isString(f.event_id, 1, 256) && isWhole(f.revision, 1));
      check(f.disposition === "evidence_only" && f.input_status === "incomplete" && f.correlation === "unproven");
      break;
    case "live.ack":
    case "live.receipt":
      checkCommit(f);
      break;
    default: {
      const unreachable: never = t;
      fail(String(unreachable));
    }
  }
  return frame as LiveServerFrame;
}
