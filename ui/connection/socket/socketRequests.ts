// The socket's request operations that send one frame and wait for nothing: conversation
// messages, callbacks, history and sessions, tasks, channels, devices, the model picker and push
// bookkeeping. Each checks its arguments, builds its frame (keys in wire order, optional keys left
// out) and hands it to the socket's send; a failed check or send throws and writes nothing.
import { callbackFrame, messageFrame } from "../protocol/frameCodec";
import {
  TASK_ACTIONS,
  type ApprovalMode,
  type CallerFields,
  type ChannelFormFrame,
  type ChannelFormType,
  type FavoriteModel,
  type JsonValue,
  type PickFrame,
  type PushPrefsFrame,
  type TaskAction,
  type WireAttachment,
} from "../protocol/frames";
import type { SocketCore } from "./socketCore";
import { codeError } from "../socketTypes";

const DEFAULT_HISTORY_LIMIT = 50;
const DEFAULT_SESSIONS_LIMIT = 30;
const DEFAULT_SEARCH_LIMIT = 30;

/** Texts after which the agent's prompt cache starts afresh: a new session or another model. */
function resetsCache(trimmed: string): boolean {
  return trimmed === "/new" || trimmed.startsWith("/model ");
}

export interface OutgoingMessage {
  text: string;
  attachments?: WireAttachment[];
  attachmentIds?: string[];
  replyTo?: string;
  id?: string;
}

/** Sends a "msg" and returns its id; a message with no text and nothing attached fails with "empty_message". */
export function sendMessage(s: SocketCore, message: OutgoingMessage): string {
  if (typeof message.text !== "string") throw new TypeError("text must be a string");
  const text = message.text.trim();
  const attachments = message.attachments ?? [];
  const attachmentIds = message.attachmentIds ?? [];
  if (text === "" && attachments.length === 0 && attachmentIds.length === 0) throw codeError("empty_message");
  const id = message.id ?? s.newRequestId();
  s.send(messageFrame(id, text, attachments, attachmentIds, message.replyTo));
  if (resetsCache(text)) s.clearCacheTimer();
  return id;
}

/** A voice note: the recording as one inline attachment with an empty text; returns the message id. */
export function sendVoice(s: SocketCore, base64: string, durationMs: number): string {
  const id = s.newRequestId();
  const note: WireAttachment = {
    name: `voice-${s.clock.now()}.m4a`,
    mime: "audio/mp4",
    data_b64: base64,
    kind: "voice",
    duration_ms: durationMs,
  };
  s.send({ t: "msg", id, text: "", attachments: [note] });
  return id;
}

export function sendCallback(s: SocketCore, data: string): void {
  s.send(callbackFrame(data));
}

export function requestHistory(s: SocketCore, sessionKey: string | null = null, beforeTs: number | string | null = null, limit = DEFAULT_HISTORY_LIMIT): void {
  s.send({ t: "history", session_key: sessionKey, before_ts: beforeTs, limit });
}

export function requestSessions(s: SocketCore, limit = DEFAULT_SESSIONS_LIMIT): void {
  s.send({ t: "sessions", limit });
}

/** Opens an earlier session; the key goes out as given, blanks included. */
export function openSession(s: SocketCore, sessionKey: string): void {
  if (typeof sessionKey !== "string" || sessionKey.trim() === "") throw codeError("Invalid session key");
  s.send({ t: "session_open", session_key: sessionKey });
}

export function searchMessages(s: SocketCore, q: string, limit = DEFAULT_SEARCH_LIMIT): void {
  s.send({ t: "search", q, limit });
}

export function setVoice(s: SocketCore, id: string): void {
  s.send({ t: "voice_set", id });
}

export function previewVoice(s: SocketCore, id: string): void {
  s.send({ t: "voice_preview", id });
}

export function requestTasks(s: SocketCore): string {
  const req = s.newRequestId();
  s.send({ t: "tasks_list", req });
  return req;
}

export function sendTaskAction(s: SocketCore, action: TaskAction, targetId: string): string {
  if (!(TASK_ACTIONS as readonly unknown[]).includes(action) || typeof targetId !== "string" || targetId.trim() === "") {
    throw codeError("invalid_task_action");
  }
  const req = s.newRequestId();
  s.send({ t: "task_action", req, action, target_id: targetId });
  return req;
}

export function requestChannels(s: SocketCore): string {
  const req = s.newRequestId();
  s.send({ t: "channels_list", req });
  return req;
}

export function requestTransferTicket(s: SocketCore): void {
  s.send({ t: "transfer_ticket_create", req: s.newRequestId() });
}

export function setChannelApprovalMode(s: SocketCore, mode: ApprovalMode): string {
  const req = s.newRequestId();
  s.send({ t: "channel_approval_mode_set", req, mode });
  return req;
}

/** Form types whose fields hold a password: they travel only sealed or over TLS. */
const SECRET_FORMS: ReadonlySet<ChannelFormType> = new Set(["channel_mail_save", "channel_tg_verify"]);

/** A channel form request: its req, then the caller's fields (a field named "t" or "req" is dropped). */
export function sendChannelForm(s: SocketCore, t: ChannelFormType, fields: CallerFields = {}): string {
  const req = s.newRequestId();
  const frame: ChannelFormFrame = { t, req };
  copyFields(frame, fields);
  if (SECRET_FORMS.has(t)) s.sendSecret(frame);
  else s.send(frame);
  return req;
}

export function removeChannel(s: SocketCore, id: string): string {
  if (typeof id !== "string" || id.trim() === "") throw codeError("invalid_channel_id");
  const req = s.newRequestId();
  s.send({ t: "channel_remove", req, id });
  return req;
}

export function testTelegramChannel(s: SocketCore, id: string): string {
  const req = s.newRequestId();
  s.send({ t: "channel_tg_test", req, id });
  return req;
}

export function pollTelegramQrLogin(s: SocketCore, loginId: string): string {
  const req = s.newRequestId();
  s.send({ t: "channel_tg_qr_poll", req, login_id: loginId });
  return req;
}

export function pollWhatsAppStatus(s: SocketCore, id?: string): string {
  const req = s.newRequestId();
  s.send(id === undefined ? { t: "channel_wa_status", req } : { t: "channel_wa_status", req, id });
  return req;
}

export function requestDevicesList(s: SocketCore): void {
  s.send({ t: "devices_list" });
}

export function revokeDevice(s: SocketCore, deviceId: string): void {
  s.send({ t: "device_revoke", device_id: deviceId });
}

/** Answers a model picker; a chosen model (not null) starts the prompt cache afresh. */
export function sendPick(s: SocketCore, pickerId: string, value: string | null, provider?: string): void {
  const frame: PickFrame = { t: "pick", id: pickerId, value };
  if (provider !== undefined) frame.provider = provider;
  const features = s.getWelcome()?.features;
  if (Array.isArray(features) && features.includes("picker_result_v1")) frame.result_v = 1;
  s.send(frame);
  if (value !== null) s.clearCacheTimer();
}

export function setFavorites(s: SocketCore, models: FavoriteModel[]): void {
  s.send({ t: "favorites_set", models: models.map((model) => ({ id: model.id, provider: model.provider })) });
}

export function sendPushToken(s: SocketCore, token: string): void {
  s.send({ t: "push_token", token, platform: "desktop" });
}

export function sendPushPrefs(s: SocketCore, prefs: CallerFields): void {
  const frame: PushPrefsFrame = { t: "push_prefs" };
  copyFields(frame, prefs);
  s.send(frame);
}

export function markPushRead(s: SocketCore): void {
  s.send({ t: "push_read" });
}

/** Copies a caller's fields after the frame's own members; the frame's "t" and "req" always stay. */
function copyFields(frame: { [field: string]: JsonValue }, fields: CallerFields): void {
  if (fields === null || typeof fields !== "object" || Array.isArray(fields)) throw new TypeError("fields must be a record");
  for (const [key, value] of Object.entries(fields)) {
    if (key !== "t" && key !== "req" && value !== undefined) frame[key] = value;
  }
}
