// The frame codec: frames as JSON text out, and the one gate every inbound frame passes once the
// envelope is opened. It knows the agent's frame catalogue, refuses everything else, checks the
// frames the client acts on mechanically (and, through `checkReadMembers`, what client state reads of
// the frames it keeps) and builds the handshake and conversation frames.
import { isPaddedBase64 } from "./base64";
import {
  FILE_ERROR_CODES,
  INBOUND_FRAME_TYPES,
  type CallbackFrame,
  type HelloFrameV1,
  type HelloFrameV2,
  type HistoryAttachment,
  type InboundFrame,
  type MessageFrame,
  type OutboundFrame,
  type PairFrameV1,
  type PairFrameV2,
  type WireAttachment,
} from "./frames";
import { checkReadMembers } from "./frameMembers";
import { isRecord } from "./isRecord";
import { parseLiveServer } from "./liveSchema";

export { INBOUND_FRAME_TYPES } from "./frames";

export const MAX_FILE_CHUNK_BYTES = 524288;
/** The padded standard base64 length of one full chunk. */
export const MAX_FILE_CHUNK_B64 = 699052;
const MAX_CORRELATION = 64;

type Obj = Record<string, unknown>;

const INBOUND = new Set<string>(INBOUND_FRAME_TYPES);
const FILE_ERRORS = new Set<string>(FILE_ERROR_CODES);
const HISTORY_ATTACHMENT_ID = /^[A-Za-z0-9_-]{1,128}$/;
const SHA256_HEX = /^[0-9a-fA-F]{64}$/;

const isNonEmptyString = (value: unknown): value is string => typeof value === "string" && value.length > 0;
const isSafeInt = (value: unknown, min: number): value is number => Number.isSafeInteger(value) && (value as number) >= min;
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const absent = (frame: Obj, key: string): boolean => !Object.hasOwn(frame, key);

/** The JSON text of a frame: members in the order they were set, no white space. */
export function encodeFrame<F extends OutboundFrame>(frame: F): string {
  if (!isRecord(frame) || typeof frame.t !== "string") throw new Error("encodeFrame: frame must be an object with a string t");
  return JSON.stringify(frame);
}

function isTaskProcess(p: unknown): boolean {
  return isRecord(p) && isNonEmptyString(p.id) && typeof p.label === "string" && isSafeInt(p.pid, 1) && isFiniteNumber(p.uptime_sec) && p.uptime_sec >= 0;
}

function isRunTime(value: unknown): boolean {
  return value === undefined || value === null || typeof value === "string" || isFiniteNumber(value);
}

function isCronJob(job: unknown): boolean {
  if (!isRecord(job)) return false;
  const runsOk = (absent(job, "next_run") || isRunTime(job.next_run)) && (absent(job, "last_run") || isRunTime(job.last_run));
  const statusOk = absent(job, "last_status") || job.last_status === null || typeof job.last_status === "string";
  return isNonEmptyString(job.id) && typeof job.name === "string" && typeof job.schedule === "string" && typeof job.enabled === "boolean" && runsOk && statusOk;
}

function checkTasksResult(frame: Obj): void {
  const ok =
    isNonEmptyString(frame.req) &&
    Array.isArray(frame.processes) &&
    Array.isArray(frame.cronjobs) &&
    (absent(frame, "error") || typeof frame.error === "string") &&
    frame.processes.every(isTaskProcess) &&
    frame.cronjobs.every(isCronJob);
  if (!ok) throw new Error("Invalid tasks result");
}

function checkPickResult(frame: Obj): void {
  const ok =
    isNonEmptyString(frame.id) &&
    typeof frame.success === "boolean" &&
    typeof frame.message === "string" &&
    (!frame.success || (isNonEmptyString(frame.model) && isNonEmptyString(frame.provider)));
  if (!ok) throw new Error("Invalid model selection result");
}

function checkFileFrame(t: string, frame: Obj): void {
  if (typeof frame.req !== "string" || frame.req.length < 1 || frame.req.length > MAX_CORRELATION) {
    throw new Error("Invalid file correlation");
  }
  if (t === "file_begin") {
    const size = frame.size;
    const chunkSize = frame.chunk_size;
    const ok =
      isNonEmptyString(frame.id) &&
      typeof frame.name === "string" &&
      typeof frame.mime === "string" &&
      isSafeInt(size, 0) &&
      isSafeInt(chunkSize, 1) &&
      chunkSize <= MAX_FILE_CHUNK_BYTES &&
      isSafeInt(frame.chunks, 0) &&
      frame.chunks === Math.ceil(size / chunkSize) &&
      typeof frame.sha256 === "string" &&
      SHA256_HEX.test(frame.sha256);
    if (!ok) throw new Error("Invalid file metadata");
  } else if (t === "file_chunk") {
    const data = frame.data_b64;
    const ok = isSafeInt(frame.seq, 0) && typeof data === "string" && data.length <= MAX_FILE_CHUNK_B64 && isPaddedBase64(data);
    if (!ok) throw new Error("Invalid file chunk");
  } else if (t === "file_error") {
    const ok = isNonEmptyString(frame.id) && typeof frame.message === "string" && FILE_ERRORS.has(String(frame.code));
    if (!ok) throw new Error("Invalid file error");
  }
}

function normaliseAttachment(a: unknown): HistoryAttachment | null {
  if (!isRecord(a) || a.archived !== true) return null;
  const kind = a.kind;
  const ok =
    typeof a.id === "string" &&
    HISTORY_ATTACHMENT_ID.test(a.id) &&
    (kind === "image" || kind === "document" || kind === "audio") &&
    typeof a.name === "string" &&
    typeof a.mime === "string" &&
    isSafeInt(a.size, 0) &&
    typeof a.available === "boolean";
  if (!ok) return null;
  const out: HistoryAttachment = {
    id: a.id as string,
    kind,
    name: a.name as string,
    mime: a.mime as string,
    size: a.size as number,
    archived: true,
    available: a.available as boolean,
  };
  if (typeof a.voice === "boolean") out.voice = a.voice;
  if (isFiniteNumber(a.duration_ms) && a.duration_ms > 0) out.durationMs = Math.floor(a.duration_ms + 0.5);
  if (typeof a.caption === "string") out.caption = a.caption;
  return out;
}

function normaliseHistory(frame: Obj): void {
  const messages = frame.messages;
  if (!Array.isArray(messages) || !messages.every(isRecord)) throw new Error("Invalid history");
  frame.messages = messages.map((message: Obj) => {
    const attachments = Array.isArray(message.attachments)
      ? message.attachments.map(normaliseAttachment).filter((a): a is HistoryAttachment => a !== null)
      : [];
    return { ...message, attachments };
  });
}

/**
 * Parses and checks one inbound frame (the plaintext inside an envelope, or a plain frame).
 * Fails with the parser's message or as `validateFrame` does.
 */
export function decodeFrame(text: string): InboundFrame {
  if (typeof text !== "string") throw new Error("Invalid Orv frame");
  return validateFrame(JSON.parse(text));
}

/** The type of an unknown frame as its error names it; an object or array is not spelled out. */
function typeName(t: unknown): string {
  return typeof t === "object" && t !== null ? typeof t : String(t);
}

/**
 * Checks one parsed inbound frame; it may normalise members of the object it is given. Fails with
 * "Invalid Orv frame", "Unknown Orv frame type: <t>", the message of a failed check, or
 * "LIVE_SCHEMA"/"PCM_FORMAT" for a live frame; with a `DroppedFrame` when the frame is well formed
 * for the protocol but lacks a member client state reads.
 */
export function validateFrame(value: unknown): InboundFrame {
  if (!isRecord(value) || absent(value, "t")) throw new Error("Invalid Orv frame");
  const t = value.t;
  if (typeof t === "string" && t.startsWith("live.")) return parseLiveServer(value);
  if (typeof t !== "string" || !INBOUND.has(t)) throw new Error(`Unknown Orv frame type: ${typeName(t)}`);
  switch (t) {
    case "tasks_result":
      checkTasksResult(value);
      break;
    case "session_opened":
      if (typeof value.session_key !== "string" || value.session_key.trim() === "") throw new Error("Invalid session key");
      break;
    case "pick_result":
      checkPickResult(value);
      break;
    case "file_begin":
    case "file_chunk":
    case "file_end":
    case "file_error":
      checkFileFrame(t, value);
      break;
    case "history":
      normaliseHistory(value);
      break;
  }
  checkReadMembers(value);
  return value as InboundFrame;
}

// ---- builders (they return frame objects; callers check their inputs) ----

export function pairFrame(ticket: string, deviceName: string): PairFrameV1;
export function pairFrame(ticket: string, deviceName: string, cpk: string): PairFrameV2;
export function pairFrame(ticket: string, deviceName: string, cpk?: string): PairFrameV1 | PairFrameV2;
export function pairFrame(ticket: string, deviceName: string, cpk?: string): PairFrameV1 | PairFrameV2 {
  const normalised = ticket.trim().toUpperCase();
  if (cpk === undefined) return { t: "pair", v: 1, ticket: normalised, device_name: deviceName };
  return { t: "pair", v: 2, ticket: normalised, device_name: deviceName, cpk };
}

export function helloFrame(deviceKey: string, deviceName: string, appVersion = "1.0.0", upgradeE2e = false): HelloFrameV1 {
  const frame: HelloFrameV1 = { t: "hello", v: 1, device_key: deviceKey, device_name: deviceName, app_version: appVersion };
  if (upgradeE2e) frame.upgrade_e2e = true;
  return frame;
}

export function helloV2Frame(deviceId: string, nonceC: string, mac: string, deviceName: string, appVersion = "1.0.0", lanPlaintext = false): HelloFrameV2 {
  const frame: HelloFrameV2 = { t: "hello", v: 2, device_id: deviceId, nonce_c: nonceC, mac, device_name: deviceName, app_version: appVersion };
  if (lanPlaintext) frame.lan_plaintext = true;
  return frame;
}

export function messageFrame(id: string, text: string, attachments?: WireAttachment[], attachmentIds?: string[], replyTo?: string): MessageFrame {
  const frame: MessageFrame = { t: "msg", id, text };
  if (attachments && attachments.length > 0) frame.attachments = attachments;
  if (attachmentIds && attachmentIds.length > 0) frame.attachment_ids = attachmentIds;
  if (replyTo) frame.reply_to = replyTo;
  return frame;
}

export function callbackFrame(data: string): CallbackFrame {
  return { t: "cb", data };
}
