// The requests an agent is sent, one entry each: the frame it builds from the caller's arguments
// (keys in wire order, optional keys left out), what the connection does beyond writing it, the
// answer it waits for, and the controller's command that sends it for one agent. The connection's
// methods (`AgentRequests`), the controller's commands and the tests' stand-ins are made from this
// table, so a new request is one entry here. A failed check or send throws and writes nothing.
import { callbackFrame, messageFrame } from "../protocol/frameCodec";
import {
  TASK_ACTIONS,
  type ApprovalMode,
  type ArchiveListFrame,
  type CallerFields,
  type ChannelFormFrame,
  type ChannelFormType,
  type ClientFrame,
  type FavoriteModel,
  type JsonValue,
  type MediaPrepareFrame,
  type MessageStatusFrame,
  type PickFrame,
  type PushPrefsFrame,
  type TaskAction,
  type WireAttachment,
} from "../protocol/frames";
import { codeError } from "../socketTypes";
import { awaited, numbered, sameReq, told, type CommandMethods, type FrameContext, type RequestMethods } from "./requestKinds";
import { ARCHIVE_PAGE_TIMEOUT_MS, MEDIA_PREPARE_TIMEOUT_MS, MESSAGE_STATUS_TIMEOUT_MS, classifyMediaError, coversExactly } from "./requestRunner";

const DEFAULT_HISTORY_LIMIT = 50;
const DEFAULT_SESSIONS_LIMIT = 30;
const DEFAULT_SEARCH_LIMIT = 30;

const ARCHIVE_PAGE_LIMIT = 200;

/** Messages after which the agent's prompt cache starts afresh: a new session or another model. */
function startsCacheAfresh(frame: ClientFrame): boolean {
  if (frame.t !== "msg") return false;
  return frame.text === "/new" || frame.text.startsWith("/model ");
}

/** A "msg" with the trimmed text; one with no text and nothing attached fails with "empty_message". */
function message(c: FrameContext, text: string, attachments: WireAttachment[] = [], attachmentIds: string[] = [], replyTo?: string, id?: string) {
  if (typeof text !== "string") throw new TypeError("text must be a string");
  const trimmed = text.trim();
  if (trimmed === "" && attachments.length === 0 && attachmentIds.length === 0) throw codeError("empty_message");
  return messageFrame(id ?? c.newRequestId(), trimmed, attachments, attachmentIds, replyTo);
}

/** A voice note: the recording as one inline attachment with an empty text. */
function voiceNote(c: FrameContext, base64: string, durationMs: number) {
  const note: WireAttachment = {
    name: `voice-${c.now()}.m4a`,
    mime: "audio/mp4",
    data_b64: base64,
    kind: "voice",
    duration_ms: durationMs,
  };
  return messageFrame(c.newRequestId(), "", [note]);
}

/** Form types whose fields hold a password: they travel only sealed or over TLS. */
const SECRET_FORMS: ReadonlySet<string> = new Set<ChannelFormType>(["channel_mail_save", "channel_tg_verify"]);
const holdsPassword = (frame: ClientFrame) => SECRET_FORMS.has(frame.t);

/** A channel form request: its req, then the caller's fields (a field named "t" or "req" is dropped). */
function channelForm(c: FrameContext, t: ChannelFormType, fields: CallerFields): ChannelFormFrame {
  const frame: ChannelFormFrame = { t, req: c.newRequestId() };
  copyFields(frame, fields);
  return frame;
}

/** The value as given; a blank one (or no text) fails with `code`. */
function nonBlank(value: string, code: string): string {
  if (typeof value !== "string" || value.trim() === "") throw codeError(code);
  return value;
}

export const AGENT_REQUESTS = {
  // ---- conversation ----
  sendMessage: numbered(message, { resetsCache: startsCacheAfresh }),
  sendText: numbered((c, text: string) => message(c, text), { resetsCache: startsCacheAfresh }),
  sendVoice: numbered(voiceNote),
  sendCallback: told((_c, data: string) => callbackFrame(data)),
  requestHistory: told((_c, sessionKey: string | null = null, beforeTs: number | string | null = null, limit: number = DEFAULT_HISTORY_LIMIT) => ({
    t: "history",
    session_key: sessionKey,
    before_ts: beforeTs,
    limit,
  })),
  requestSessions: told((_c, limit: number = DEFAULT_SESSIONS_LIMIT) => ({ t: "sessions", limit })),
  /** Opens an earlier session; the key goes out as given, blanks included. */
  openSession: told((_c, sessionKey: string) => ({ t: "session_open", session_key: nonBlank(sessionKey, "Invalid session key") }), {
    command: "openSession",
  }),
  searchMessages: told((_c, q: string, limit: number = DEFAULT_SEARCH_LIMIT) => ({ t: "search", q, limit })),
  setVoice: told((_c, id: string) => ({ t: "voice_set", id })),
  previewVoice: told((_c, id: string) => ({ t: "voice_preview", id })),
  /** Which of the given message ids the agent has taken; error frames do not end it. */
  requestMessageStatus: awaited({
    frame: (_c, ids: string[]): MessageStatusFrame => ({ t: "msg_status", ids: [...ids] }),
    answer: "msg_status_result",
    matches: (answer, sent) => coversExactly(sent.ids, answer),
    timeoutMs: MESSAGE_STATUS_TIMEOUT_MS,
    timeoutCode: "status_timeout",
    disconnectedCode: "status_disconnected",
  }),
  markPushRead: told(() => ({ t: "push_read" })),

  // ---- files ----
  /** One page of the agent's archive list; `cursor` null asks for the first. */
  requestArchivePage: awaited({
    frame: (c, cursor: string | null = null): ArchiveListFrame => ({ t: "archive_list", req: c.newRequestId(), cursor, limit: ARCHIVE_PAGE_LIMIT }),
    feature: { name: "archive_list_v1", unsupportedCode: "archive_list_unsupported" },
    answer: "archive_list_result",
    matches: sameReq,
    failure: (error, sent) => (sameReq(error, sent) ? codeError(String(error.code)) : null),
    timeoutMs: ARCHIVE_PAGE_TIMEOUT_MS,
    timeoutCode: "archive_list_timeout",
    disconnectedCode: "disconnected",
    command: "requestArchivePage",
  }),
  /** Asks the agent to get media ready in the background (agents offering "background_media_v1"). */
  prepareBackgroundMedia: awaited({
    frame: (c, id: string, manifest: unknown): MediaPrepareFrame => ({ t: "media_prepare", req: c.newRequestId(), id, manifest }),
    feature: { name: "background_media_v1", unsupportedCode: "unsupported" },
    answer: "media_prepared",
    matches: sameReq,
    failure: (error, sent) => (sameReq(error, sent) ? classifyMediaError(error) : null),
    timeoutMs: MEDIA_PREPARE_TIMEOUT_MS,
    timeoutCode: "media_prepare_timeout",
    disconnectedCode: "disconnected",
  }),

  // ---- tasks ----
  requestTasks: numbered((c) => ({ t: "tasks_list", req: c.newRequestId() }), { command: "refreshTasks" }),
  sendTaskAction: numbered((c, action: TaskAction, targetId: string) => {
    if (!(TASK_ACTIONS as readonly unknown[]).includes(action) || typeof targetId !== "string" || targetId.trim() === "") {
      throw codeError("invalid_task_action");
    }
    return { t: "task_action", req: c.newRequestId(), action, target_id: targetId };
  }),

  // ---- channels ----
  requestChannels: numbered((c) => ({ t: "channels_list", req: c.newRequestId() }), { command: "requestChannels" }),
  setChannelApprovalMode: numbered((c, mode: ApprovalMode) => ({ t: "channel_approval_mode_set", req: c.newRequestId(), mode }), {
    command: "setChannelApprovalMode",
  }),
  /** Fails with "insecure_transport" unless the password travels sealed or over TLS. */
  saveMailChannel: numbered((c, fields: CallerFields) => channelForm(c, "channel_mail_save", fields), { secret: holdsPassword, command: "saveMailChannel" }),
  testMailChannel: numbered((c, fields: CallerFields) => channelForm(c, "channel_mail_test", fields)),
  removeChannel: numbered(
    (c, id: string) => {
      nonBlank(id, "invalid_channel_id");
      return { t: "channel_remove", req: c.newRequestId(), id };
    },
    { command: "removeChannel" },
  ),
  startTelegramQrLogin: numbered((c, extra: CallerFields = {}) => channelForm(c, "channel_tg_qr_start", extra)),
  pollTelegramQrLogin: numbered((c, loginId: string) => ({ t: "channel_tg_qr_poll", req: c.newRequestId(), login_id: loginId }), {
    command: "pollTelegramLogin",
  }),
  startTelegramLogin: numbered((c, fields: CallerFields) => channelForm(c, "channel_tg_start", fields)),
  /** Fails with "insecure_transport" unless the password travels sealed or over TLS. */
  verifyTelegramLogin: numbered((c, fields: CallerFields) => channelForm(c, "channel_tg_verify", fields), { secret: holdsPassword }),
  testTelegramChannel: numbered((c, id: string) => ({ t: "channel_tg_test", req: c.newRequestId(), id })),
  startWhatsAppPairing: numbered((c, fields: CallerFields) => channelForm(c, "channel_wa_start", fields)),
  pollWhatsAppStatus: numbered((c, id?: string) =>
    id === undefined ? { t: "channel_wa_status", req: c.newRequestId() } : { t: "channel_wa_status", req: c.newRequestId(), id },
  ),
  requestTransferTicket: told((c) => ({ t: "transfer_ticket_create", req: c.newRequestId() })),

  // ---- devices, model picker, push ----
  requestDevicesList: told(() => ({ t: "devices_list" }), { command: "refreshDevices" }),
  revokeDevice: told((_c, deviceId: string) => ({ t: "device_revoke", device_id: deviceId }), { command: "revokeDevice" }),
  /** Answers a model picker; a chosen model (not null) starts the prompt cache afresh. */
  sendPick: told(
    (c, pickerId: string, value: string | null, provider?: string) => {
      const frame: PickFrame = { t: "pick", id: pickerId, value };
      if (provider !== undefined) frame.provider = provider;
      if (c.offers("picker_result_v1")) frame.result_v = 1;
      return frame;
    },
    { resetsCache: (frame) => frame.t === "pick" && frame.value !== null },
  ),
  setFavorites: told((_c, models: FavoriteModel[]) => ({ t: "favorites_set", models: models.map((model) => ({ id: model.id, provider: model.provider })) }), {
    command: "setFavoriteModels",
  }),
  sendPushToken: told((_c, token: string) => ({ t: "push_token", token, platform: "desktop" })),
  sendPushPrefs: told((_c, prefs: CallerFields) => {
    const frame: PushPrefsFrame = { t: "push_prefs" };
    copyFields(frame, prefs);
    return frame;
  }),
};

/** The requests as a connection's methods. */
export type AgentRequests = RequestMethods<typeof AGENT_REQUESTS>;

/** The requests the controller sends as they stand, for one agent named first. */
export type AgentCommands = CommandMethods<typeof AGENT_REQUESTS>;

/** Copies a caller's fields after the frame's own members; the frame's "t" and "req" always stay. */
function copyFields(frame: { [field: string]: JsonValue }, fields: CallerFields): void {
  if (fields === null || typeof fields !== "object" || Array.isArray(fields)) throw new TypeError("fields must be a record");
  for (const [key, value] of Object.entries(fields)) {
    if (key !== "t" && key !== "req" && value !== undefined) frame[key] = value;
  }
}
