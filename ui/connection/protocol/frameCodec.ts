// The frame codec: frames as JSON text out, and the one gate every inbound frame passes once the
// envelope is opened. It refuses every type outside the agent's frame catalogue, checks each frame
// as the catalogue's entry for its type says, and builds the handshake and conversation frames.
import type { CallbackFrame, HelloFrameV1, HelloFrameV2, InboundFrame, MessageFrame, OutboundFrame, PairFrameV1, PairFrameV2, WireAttachment } from "./frames";
import { checkRecord } from "./frameShapes";
import { catalogueEntry } from "./inboundFrames";
import { isRecord } from "./isRecord";
import { LIVE_SCHEMA, type LiveServerFrame } from "./liveServerFrames";

/** The JSON text of a frame: members in the order they were set, no white space. */
export function encodeFrame<F extends OutboundFrame>(frame: F): string {
  if (!isRecord(frame) || typeof frame.t !== "string") throw new Error("encodeFrame: frame must be an object with a string t");
  return JSON.stringify(frame);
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
  if (!isRecord(value) || !Object.hasOwn(value, "t")) throw new Error("Invalid Orv frame");
  const t = value.t;
  const entry = typeof t === "string" ? catalogueEntry(t) : undefined;
  if (entry === undefined) throw new Error(isLiveType(t) ? LIVE_SCHEMA : `Unknown Orv frame type: ${typeName(t)}`);
  checkRecord(entry.shape, value, entry.failure);
  return value as InboundFrame;
}

function isLiveType(t: unknown): boolean {
  return typeof t === "string" && t.startsWith("live.");
}

/** Checks a live frame of the agent as `validateFrame` does; anything that is no live frame fails with "LIVE_SCHEMA". */
export function parseLiveServer(value: unknown): LiveServerFrame {
  if (!isRecord(value) || !isLiveType(value.t)) throw new Error(LIVE_SCHEMA);
  return validateFrame(value) as LiveServerFrame;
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
