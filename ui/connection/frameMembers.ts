// The members client state reads of the frames it keeps (the conversation, the media an agent
// sends, the session's live state, the answers the desktop's tables hold and the outbox's status
// answers), checked once as the
// frame comes in. A member of another type is left out, a list is cut to the rows that can be read,
// and a frame without a member its readers need is dropped.
import type { FrameChoice } from "./frames";
import { isRecord } from "./isRecord";

type Obj = Record<string, unknown>;

/**
 * A frame of the catalogue whose members the client cannot read. The connection drops it with one
 * log line; nothing else changes (unlike a protocol failure, which ends the link).
 */
export class DroppedFrame extends Error {
  constructor(t: string, what: string) {
    super(`${t} ${what}`);
    this.name = "DroppedFrame";
  }
}

const isString = (value: unknown): value is string => typeof value === "string";
const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const isStringOrNumber = (value: unknown): boolean => isString(value) || typeof value === "number";
const isStringList = (value: unknown): boolean => Array.isArray(value) && value.every(isString);

/** Leaves out each listed member that is present with another type than `keep` accepts. */
function keepOnly(frame: Obj, keep: (value: unknown) => boolean, ...keys: string[]): void {
  for (const key of keys) if (Object.hasOwn(frame, key) && !keep(frame[key])) delete frame[key];
}

function requireMember(frame: Obj, key: string, ok: (value: unknown) => boolean): void {
  if (!ok(frame[key])) throw new DroppedFrame(String(frame.t), `without ${key}`);
}

/** The frame's list `key`, which it must have; the frame is dropped without one. */
function requireList(frame: Obj, key: string): unknown[] {
  requireMember(frame, key, Array.isArray);
  return frame[key] as unknown[];
}

function checkCard(frame: Obj): void {
  requireMember(frame, "id", isString);
  const choices = frame.choices;
  const readable = Array.isArray(choices) ? choices.filter((c): c is FrameChoice => isRecord(c) && isString(c.data)) : [];
  for (const choice of readable) keepOnly(choice, isString, "label");
  frame.choices = readable;
  keepOnly(frame, isString, "description", "question", "command");
}

function checkMessage(frame: Obj): void {
  if (!isString(frame.text)) {
    // the chat reads an agent's text; only an echo of the user's own message may lack it
    if (frame.role !== "user") throw new Error("Message frame without text");
    throw new DroppedFrame("msg", "without text");
  }
  keepOnly(frame, isString, "id", "role", "reply_to");
  keepOnly(frame, isFiniteNumber, "ts");
  keepOnly(frame, isStringOrNumber, "draft_id");
}

function checkMedia(frame: Obj): void {
  keepOnly(frame, isString, "id", "attachment_id", "mime", "data_b64", "url", "name", "caption");
  keepOnly(frame, isFiniteNumber, "ts", "duration_ms", "size");
}

/** Rows that are objects with a text `key`; every other row is left out. */
function rowsWith(list: unknown[], key: string): Obj[] {
  return list.filter((row): row is Obj => isRecord(row) && isString(row[key]));
}

function checkDevices(frame: Obj): void {
  frame.items = rowsWith(requireList(frame, "items"), "device_id").map((row) => {
    keepOnly(row, isString, "name");
    keepOnly(row, isFiniteNumber, "last_seen", "paired_at");
    row.current = Boolean(row.current);
    return row;
  });
}

function checkChannels(frame: Obj): void {
  frame.channels = rowsWith(requireList(frame, "channels"), "id").map((row) => {
    keepOnly(row, isString, "label", "last_error", "email");
    return row;
  });
  keepOnly(frame, isString, "send_approval_mode");
  if (!isRecord(frame.tg_auth)) delete frame.tg_auth;
  else keepOnly(frame.tg_auth, isString, "qr_url");
  // a pairing that is there but unreadable still shows as waiting for its scan
  if (frame.wa_pair === null || frame.wa_pair === undefined) delete frame.wa_pair;
  else if (!isRecord(frame.wa_pair)) frame.wa_pair = {};
  else keepOnly(frame.wa_pair, isString, "channel_id", "qr", "pairing_code");
}

/** A history row's members; the rows themselves and their attachments the codec has rebuilt. */
function checkHistoryRows(rows: Obj[]): void {
  for (const row of rows) {
    keepOnly(row, isString, "id", "role", "text", "client_id", "execution_state", "transcript");
    keepOnly(row, isFiniteNumber, "ts");
    keepOnly(row, isRecord, "live");
  }
}

/**
 * A picker's providers and their models: rows that are objects, models with a text id; a model
 * without a text label is labelled with its id.
 */
function checkPicker(frame: Obj): void {
  keepOnly(frame, isString, "id");
  const providers = Array.isArray(frame.providers) ? frame.providers.filter(isRecord) : [];
  for (const provider of providers) {
    keepOnly(provider, isString, "slug");
    provider.models = Array.isArray(provider.models) ? rowsWith(provider.models, "id") : [];
    for (const model of provider.models as Obj[]) {
      if (!isString(model.label)) model.label = model.id;
      keepOnly(model, isFiniteNumber, "contextWindow");
    }
  }
  frame.providers = providers;
}

/** Checks the members client state reads of the frames it keeps; other frames pass unchanged. */
export function checkReadMembers(frame: Obj): void {
  switch (frame.t) {
    case "welcome":
      keepOnly(frame, isString, "agent_name", "device_id");
      break;
    case "msg":
      checkMessage(frame);
      break;
    case "approval":
    case "clarify":
      checkCard(frame);
      break;
    case "sessions":
      frame.items = requireList(frame, "items")
        .filter(isRecord)
        .map((row) => {
          keepOnly(row, isString, "session_key", "title");
          keepOnly(row, isFiniteNumber, "last_ts");
          return row;
        });
      break;
    case "typing":
      frame.on = frame.on === true;
      keepOnly(frame, isString, "status");
      break;
    case "transcript":
      requireMember(frame, "for_id", isString);
      requireMember(frame, "text", isString);
      break;
    case "ack":
      requireMember(frame, "id", isString);
      break;
    case "draft":
      requireMember(frame, "id", isStringOrNumber);
      if (!isString(frame.text)) frame.text = "";
      break;
    case "history":
      keepOnly(frame, isString, "session_key");
      frame.has_more = frame.has_more === true;
      checkHistoryRows(frame.messages as Obj[]);
      break;
    case "state":
      keepOnly(frame, isString, "model", "provider");
      break;
    case "image":
    case "voice":
    case "document":
      checkMedia(frame);
      break;
    case "devices_list_result":
      checkDevices(frame);
      break;
    case "channels_result":
      checkChannels(frame);
      break;
    case "picker":
      checkPicker(frame);
      break;
    case "msg_status_result":
      requireMember(frame, "accepted", isStringList);
      requireMember(frame, "unknown", isStringList);
      break;
  }
}
