// The frames of the agent protocol as types: discriminated unions on `t`.
//
// The inbound frames' types come from the checks `decodeFrame` applies (the catalogue in
// `inboundFrames.ts`): a member a check names carries its checked type, every other member arrives
// as the agent sent it and is typed `unknown`, so whoever reads it checks it first. The frames the
// desktop writes are declared below.
import type { Base64Bytes } from "./base64";
import { INBOUND, type CataloguedFrame, type InboundFrameType } from "./inboundFrames";
import type { LiveServerFrame } from "./liveServerFrames";

export {
  FILE_ERROR_CODES,
  type ChannelRow,
  type DeviceRow,
  type FileErrorCode,
  type FrameChoice,
  type HistoryAttachment,
  type HistoryRow,
  type InboundFrameType,
  type SessionRow,
} from "./inboundFrames";

/** The frame types accepted from an agent besides the live-voice frames. */
export const INBOUND_FRAME_TYPES = Object.freeze(Object.keys(INBOUND)) as readonly InboundFrameType[];

/** What `decodeFrame` returns: a catalogued agent frame or a checked live frame. */
export type InboundFrame = { [T in InboundFrameType]: CataloguedFrame<T> }[InboundFrameType] | LiveServerFrame;

/** An inbound frame of one type, e.g. `FrameOf<"welcome">`. */
export type FrameOf<T extends InboundFrame["t"]> = Extract<InboundFrame, { t: T }>;

/** A picture, voice message or document an agent sends. */
export type MediaFrame<T extends "image" | "voice" | "document" = "image" | "voice" | "document"> = FrameOf<T>;
export type FileBeginFrame = FrameOf<"file_begin">;
export type FileChunkFrame = FrameOf<"file_chunk">;
export type FileEndFrame = FrameOf<"file_end">;
export type FileErrorFrame = FrameOf<"file_error">;

/** The text features a welcome lists; anything else in its list is ignored. */
export function welcomeFeatures(welcome: FrameOf<"welcome">): string[] {
  return Array.isArray(welcome.features) ? welcome.features.filter((item): item is string => typeof item === "string") : [];
}

// ---- frames the desktop builds ----

export interface PairFrameV1 {
  t: "pair";
  v: 1;
  ticket: string;
  device_name: string;
}

export interface PairFrameV2 {
  t: "pair";
  v: 2;
  ticket: string;
  device_name: string;
  cpk: string;
}

export interface HelloFrameV1 {
  t: "hello";
  v: 1;
  device_key: string;
  device_name: string;
  app_version: string;
  upgrade_e2e?: true;
  callback_only?: true;
}

export interface HelloFrameV2 {
  t: "hello";
  v: 2;
  device_id: string;
  nonce_c: string;
  mac: string;
  device_name: string;
  app_version: string;
  lan_plaintext?: true;
  callback_only?: true;
}

/** One attachment inlined in an outgoing "msg" (the bytes as padded standard base64). */
export interface WireAttachment {
  name: string;
  mime: string;
  data_b64: string;
  kind?: "voice";
  duration_ms?: number;
}

export interface MessageFrame {
  t: "msg";
  id: string;
  text: string;
  attachments?: WireAttachment[];
  attachment_ids?: string[];
  reply_to?: string;
}

export interface CallbackFrame {
  t: "cb";
  data: string;
}

/** The sealed envelope; it is built and opened only by the envelope module. */
export interface EnvelopeFrame {
  t: "e";
  n: string;
  c: string;
}

/** Any frame the connection writes: an object with a string type and JSON members. */
export interface OutboundFrame {
  t: string;
}

export interface PingFrame {
  t: "ping";
}

export interface PongFrame {
  t: "pong";
}

export interface AckFrame {
  t: "ack";
  id: string;
}

/** The desktop's half of a rekey: its fresh X25519 public key. */
export interface RekeyAnswerFrame {
  t: "rekey";
  cpk: string;
}

/** Asks an agent that offers it to start a rekey. */
export interface RekeyRequestFrame {
  t: "rekey_request";
}

export interface BackgroundSubscribeFrame {
  t: "background_subscribe";
}

export interface TasksListFrame {
  t: "tasks_list";
  req: string;
}

export interface HistoryRequestFrame {
  t: "history";
  session_key: string | null;
  before_ts: number | string | null;
  limit: number;
}

export interface SessionsRequestFrame {
  t: "sessions";
  limit: number;
}

export interface SessionOpenFrame {
  t: "session_open";
  session_key: string;
}

export interface SearchFrame {
  t: "search";
  q: string;
  limit: number;
}

export interface MessageStatusFrame {
  t: "msg_status";
  ids: string[];
}

export interface ArchiveListFrame {
  t: "archive_list";
  req: string;
  cursor: string | null;
  limit: number;
}

export interface MediaPrepareFrame {
  t: "media_prepare";
  req: string;
  id: string;
  manifest: unknown;
}

export interface VoiceChoiceFrame {
  t: "voice_set" | "voice_preview";
  id: string;
}

export const TASK_ACTIONS = ["process_kill", "cron_pause", "cron_resume"] as const;
export type TaskAction = (typeof TASK_ACTIONS)[number];

export interface TaskActionFrame {
  t: "task_action";
  req: string;
  action: TaskAction;
  target_id: string;
}

/** Requests that carry nothing but their req. */
export interface BareRequestFrame {
  t: "channels_list" | "transfer_ticket_create";
  req: string;
}

export type ApprovalMode = "chat" | "voice" | "always";

export interface ChannelApprovalModeFrame {
  t: "channel_approval_mode_set";
  req: string;
  mode: ApprovalMode;
}

/** A channel request addressed to one account or login. */
export interface ChannelTargetFrame {
  t: "channel_remove" | "channel_tg_test";
  req: string;
  id: string;
}

export interface TelegramQrPollFrame {
  t: "channel_tg_qr_poll";
  req: string;
  login_id: string;
}

export interface WhatsAppStatusFrame {
  t: "channel_wa_status";
  req: string;
  id?: string;
}

/** A JSON value a caller may put into a frame. */
export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

/** Members a caller adds to a frame after its own; "t" and "req" are the frame's. */
export type CallerFields = { [field: string]: JsonValue };

export const CHANNEL_FORM_TYPES = [
  "channel_mail_save",
  "channel_mail_test",
  "channel_tg_qr_start",
  "channel_tg_start",
  "channel_tg_verify",
  "channel_wa_start",
] as const;
export type ChannelFormType = (typeof CHANNEL_FORM_TYPES)[number];

/** A channel request whose members after the req are the caller's form fields. */
export interface ChannelFormFrame {
  t: ChannelFormType;
  req: string;
  [field: string]: JsonValue;
}

export interface DevicesListFrame {
  t: "devices_list";
}

export interface DeviceRevokeFrame {
  t: "device_revoke";
  device_id: string;
}

export interface PickFrame {
  t: "pick";
  id: string;
  value: string | null;
  provider?: string;
  result_v?: 1;
}

export interface FavoriteModel {
  id: string;
  provider: string;
}

export interface FavoritesFrame {
  t: "favorites_set";
  models: FavoriteModel[];
}

export interface PushTokenFrame {
  t: "push_token";
  token: string;
  platform: "desktop";
}

export interface PushPrefsFrame {
  t: "push_prefs";
  [field: string]: JsonValue;
}

export interface PushReadFrame {
  t: "push_read";
}

export interface UploadStartFrame {
  t: "upload_start";
  id: string;
  name: string;
  mime: string;
  size: number;
}

export interface UploadChunkFrame {
  t: "upload_chunk";
  id: string;
  seq: number;
  /** Standard base64 on the wire; raw bytes are encoded as the frame is written. */
  data_b64: string | Base64Bytes;
}

export interface UploadControlFrame {
  t: "upload_end" | "upload_abort";
  id: string;
}

export type UploadFrame = UploadStartFrame | UploadChunkFrame | UploadControlFrame;

export interface FileGetFrame {
  t: "file_get";
  id: string;
  req: string;
}

export interface FileCancelFrame {
  t: "file_cancel";
  req: string;
}

/** What `OrvSocket.send` takes: every frame the desktop writes after the handshake, except live frames. */
export type ClientFrame =
  | MessageFrame
  | CallbackFrame
  | AckFrame
  | PongFrame
  | RekeyAnswerFrame
  | RekeyRequestFrame
  | BackgroundSubscribeFrame
  | HistoryRequestFrame
  | TasksListFrame
  | UploadFrame
  | SessionsRequestFrame
  | SessionOpenFrame
  | SearchFrame
  | MessageStatusFrame
  | ArchiveListFrame
  | MediaPrepareFrame
  | VoiceChoiceFrame
  | TaskActionFrame
  | BareRequestFrame
  | ChannelApprovalModeFrame
  | ChannelTargetFrame
  | TelegramQrPollFrame
  | WhatsAppStatusFrame
  | ChannelFormFrame
  | DevicesListFrame
  | DeviceRevokeFrame
  | PickFrame
  | FavoritesFrame
  | PushTokenFrame
  | PushPrefsFrame
  | PushReadFrame
  | FileGetFrame
  | FileCancelFrame;
