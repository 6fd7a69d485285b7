// The frames of the agent protocol as types: discriminated unions on `t`.
//
// `decodeFrame` checks the members of the frames the client acts on mechanically (task lists,
// file transfers, model selection results, history, approval and clarify choices, live frames) and
// of the frames client state reads (welcome, msg, sessions, typing, transcript, ack, draft, the
// session state, media, the device and channel lists); those members carry their checked types
// here. Every other member of an inbound frame arrives as the agent sent it and is typed `unknown`:
// whoever reads it checks it first.
import type { Base64Bytes } from "./base64";
import type { LiveServerFrame } from "./liveSchema";

/** Members a decoder does not know are kept, so every inbound frame is open. */
interface Open {
  [member: string]: unknown;
}

/** An inbound frame whose members `decodeFrame` passes through unchecked. */
export interface UncheckedFrame<T extends string> extends Open {
  t: T;
}

/** An element of the "choices" of an approval or clarify frame, after filtering. */
export interface FrameChoice extends Open {
  data: string;
  label?: string;
}

/** The text members of a card the chat shows; each is a string when present. */
interface CardText {
  description?: string;
  question?: string;
  command?: string;
}

export interface ApprovalFrame extends UncheckedFrame<"approval">, CardText {
  id: string;
  choices: FrameChoice[];
}

export interface ClarifyFrame extends UncheckedFrame<"clarify">, CardText {
  id: string;
  choices: FrameChoice[];
}

export interface WelcomeFrame extends UncheckedFrame<"welcome"> {
  /** A string when present. */
  agent_name?: string;
  /** A string when present. */
  device_id?: string;
}

/** A message of the conversation; members of the wrong type are left out by the decoder. */
export interface InboundMessageFrame extends UncheckedFrame<"msg"> {
  text: string;
  id?: string;
  role?: string;
  /** Seconds since the epoch, finite. */
  ts?: number;
  reply_to?: string;
  draft_id?: string | number;
}

/** A row of the agent's session list; rows that are not objects are left out by the decoder. */
export interface SessionRow extends Open {
  session_key?: string;
  title?: string;
  /** Seconds since the epoch, finite. */
  last_ts?: number;
}

export interface SessionsFrame extends UncheckedFrame<"sessions"> {
  items: SessionRow[];
}

/** The agent session's state; the model and provider it names are strings when present. */
export interface SessionStateFrame extends UncheckedFrame<"state"> {
  model?: string;
  provider?: string;
}

/** A picture, voice message or document an agent sends; members of another type are left out. */
export interface MediaFrame<T extends "image" | "voice" | "document" = "image" | "voice" | "document"> extends UncheckedFrame<T> {
  id?: string;
  attachment_id?: string;
  mime?: string;
  /** Standard base64. */
  data_b64?: string;
  url?: string;
  name?: string;
  caption?: string;
  /** Seconds since the epoch, finite. */
  ts?: number;
  /** Finite. */
  duration_ms?: number;
  /** Finite. */
  size?: number;
}

/** A paired device; rows without a text `device_id` are left out by the decoder. */
export interface DeviceRow extends Open {
  device_id: string;
  name?: string;
  /** Whether the row is this desktop (the agent's member read as true or false). */
  current: boolean;
  /** Seconds since the epoch, finite. */
  last_seen?: number;
  /** Seconds since the epoch, finite. */
  paired_at?: number;
}

export interface DevicesListResultFrame extends UncheckedFrame<"devices_list_result"> {
  items: DeviceRow[];
}

/** An external channel account; rows without a text `id` are left out by the decoder. */
export interface ChannelRow extends Open {
  id: string;
  label?: string;
  last_error?: string;
  email?: string;
}

/** A Telegram login in progress. */
export interface TelegramLoginState extends Open {
  qr_url?: string;
}

/** A WhatsApp pairing in progress; one the agent sent in another form than an object is empty. */
export interface WhatsAppPairingState extends Open {
  channel_id?: string;
  qr?: string;
  pairing_code?: string;
}

/** A model a picker offers; models without a text id are left out by the decoder. */
export interface PickerModelRow extends Open {
  id: string;
  /** The id when the agent gave no text label. */
  label: string;
  contextWindow?: number;
}

/** One provider of a picker; rows that are not objects are left out by the decoder. */
export interface PickerProviderRow extends Open {
  slug?: string;
  models: PickerModelRow[];
}

/** A choice the agent offers (kind "model": the model picker); an unusable provider list is empty. */
export interface PickerFrame extends UncheckedFrame<"picker"> {
  id?: string;
  providers: PickerProviderRow[];
}

/** Which of the asked message ids the agent has taken, and which it does not know. */
export interface MessageStatusResultFrame extends UncheckedFrame<"msg_status_result"> {
  accepted: string[];
  unknown: string[];
}

export interface ChannelsResultFrame extends UncheckedFrame<"channels_result"> {
  channels: ChannelRow[];
  send_approval_mode?: string;
  tg_auth?: TelegramLoginState;
  wa_pair?: WhatsAppPairingState;
}

export interface TypingFrame extends UncheckedFrame<"typing"> {
  on: boolean;
  status?: string;
}

export interface TranscriptFrame extends UncheckedFrame<"transcript"> {
  for_id: string;
  text: string;
}

export interface AckFrame extends UncheckedFrame<"ack"> {
  id: string;
}

export interface DraftFrame extends UncheckedFrame<"draft"> {
  id: string | number;
  text: string;
}

export interface TaskProcess extends Open {
  id: string;
  label: string;
  pid: number;
  uptime_sec: number;
}

export interface CronJob extends Open {
  id: string;
  name: string;
  schedule: string;
  enabled: boolean;
  next_run?: string | number | null;
  last_run?: string | number | null;
  last_status?: string | null;
}

export interface TasksResultFrame extends UncheckedFrame<"tasks_result"> {
  req: string;
  processes: TaskProcess[];
  cronjobs: CronJob[];
  error?: string;
}

export interface SessionOpenedFrame extends UncheckedFrame<"session_opened"> {
  session_key: string;
}

export interface PickResultFrame extends UncheckedFrame<"pick_result"> {
  id: string;
  success: boolean;
  message: string;
  /** A non-empty string whenever success is true. */
  model?: unknown;
  /** A non-empty string whenever success is true. */
  provider?: unknown;
}

export interface FileBeginFrame extends UncheckedFrame<"file_begin"> {
  req: string;
  id: string;
  name: string;
  mime: string;
  size: number;
  chunk_size: number;
  chunks: number;
  sha256: string;
}

export interface FileChunkFrame extends UncheckedFrame<"file_chunk"> {
  req: string;
  seq: number;
  /** Standard padded base64, at most one chunk (524288 bytes). */
  data_b64: string;
}

export interface FileEndFrame extends UncheckedFrame<"file_end"> {
  req: string;
}

export const FILE_ERROR_CODES = ["disabled", "not_found", "forbidden", "unavailable", "busy", "too_large", "bad_request"] as const;
export type FileErrorCode = (typeof FILE_ERROR_CODES)[number];

export interface FileErrorFrame extends UncheckedFrame<"file_error"> {
  req: string;
  id: string;
  message: string;
  /** One of `FILE_ERROR_CODES` when read as text (the agent may send it as another JSON type). */
  code: unknown;
}

/** An archived attachment of a history row, rebuilt by the decoder with exactly these members. */
export interface HistoryAttachment {
  id: string;
  kind: "image" | "document" | "audio";
  name: string;
  mime: string;
  size: number;
  archived: true;
  available: boolean;
  voice?: boolean;
  durationMs?: number;
  caption?: string;
}

/** One element of a history frame's messages; members of another type are left out by the decoder. */
export interface HistoryRow extends Open {
  attachments: HistoryAttachment[];
  id?: string;
  role?: string;
  text?: string;
  /** Seconds since the epoch, finite. */
  ts?: number;
  client_id?: string;
  execution_state?: string;
  transcript?: string;
  /** The live conversation the row belongs to. */
  live?: { [member: string]: unknown };
}

export interface HistoryFrame extends UncheckedFrame<"history"> {
  messages: HistoryRow[];
  /** A string when present. */
  session_key?: string;
  has_more: boolean;
}

/** The frame types accepted from an agent besides the live-voice frames. */
export const INBOUND_FRAME_TYPES = [
  "paired",
  "welcome",
  "rekey",
  "error",
  "ping",
  "pong",
  "background_capability",
  "msg",
  "ack",
  "typing",
  "progress",
  "draft",
  "image",
  "document",
  "voice",
  "transcript",
  "approval",
  "clarify",
  "cb_ack",
  "state",
  "voice_state",
  "history",
  "sessions",
  "session_opened",
  "search",
  "picker",
  "pick_result",
  "tasks_result",
  "channels_result",
  "devices_list_result",
  "device_revoked",
  "msg_status_result",
  "archive_list_result",
  "media_prepared",
  "transfer_ticket",
  "upload_ready",
  "upload_complete",
  "file_begin",
  "file_chunk",
  "file_end",
  "file_error",
] as const;
export type InboundFrameType = (typeof INBOUND_FRAME_TYPES)[number];

type CheckedFrame =
  | ApprovalFrame
  | ClarifyFrame
  | TasksResultFrame
  | SessionOpenedFrame
  | PickResultFrame
  | FileBeginFrame
  | FileChunkFrame
  | FileEndFrame
  | FileErrorFrame
  | HistoryFrame
  | WelcomeFrame
  | InboundMessageFrame
  | SessionsFrame
  | TypingFrame
  | TranscriptFrame
  | AckFrame
  | DraftFrame
  | SessionStateFrame
  | MediaFrame<"image">
  | MediaFrame<"voice">
  | MediaFrame<"document">
  | DevicesListResultFrame
  | ChannelsResultFrame
  | MessageStatusResultFrame
  | PickerFrame;
type CheckedType = CheckedFrame["t"];

/** What `decodeFrame` returns: a catalogued agent frame or a checked live frame. */
export type InboundFrame =
  CheckedFrame | { [T in Exclude<InboundFrameType, CheckedType>]: UncheckedFrame<T> }[Exclude<InboundFrameType, CheckedType>] | LiveServerFrame;

/** An inbound catalogued frame of one type, e.g. `FrameOf<"welcome">`. */
export type FrameOf<T extends InboundFrame["t"]> = Extract<InboundFrame, { t: T }>;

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
