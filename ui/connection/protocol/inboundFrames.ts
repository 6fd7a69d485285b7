// The agent's frame catalogue: one entry per inbound frame type, giving the check its members pass
// as the frame comes in (and from it the frame's type) and who takes it: the connection itself, or
// its listeners under the frame's own name.
//
// Every member a reader uses is named by its frame's check. The frames the client acts on
// mechanically (task lists, file transfers, model selection results, history) are refused whole when
// a member is wrong. Of the frames client state keeps, a member of another type is left out, a list
// is cut to the rows that can be read, and a frame without a member its readers need is dropped
// (logged, not acknowledged, the link kept). Members no check names arrive as the agent sent them,
// typed `unknown`.
import { isPaddedBase64 } from "./base64";
import { isRecord } from "./isRecord";
import { LIVE_SCHEMA, LIVE_SHAPES, type LiveServerType } from "./liveServerFrames";
import {
  FAIL,
  amount,
  anything,
  bool,
  either,
  epochSeconds,
  flag,
  frameError,
  int,
  is,
  listOf,
  maybe,
  need,
  none,
  nonEmptyStr,
  nullable,
  num,
  oneOf,
  opt,
  or,
  readRows,
  record,
  rowsOf,
  str,
  strOrNum,
  text,
  refine,
  refineRecord,
  truthy,
  type Failure,
  type Infer,
  type Open,
  type RecordShape,
} from "./frameShapes";

/**
 * A frame of the catalogue whose members the client cannot read. The connection drops it with one
 * log line; nothing else changes (unlike a protocol failure, which ends the link).
 */
export class DroppedFrame extends Error {}
DroppedFrame.prototype.name = "DroppedFrame";

/** The failure of a frame client state keeps: it is dropped for the member it lacks. */
const dropped: Failure = (frame, member) => frameError(DroppedFrame, `${String(frame.t)} without ${member}`);

export const MAX_FILE_CHUNK_BYTES = 524288;
/** The padded standard base64 length of one full chunk. */
export const MAX_FILE_CHUNK_B64 = 699052;
const MAX_CORRELATION = 64;

export const FILE_ERROR_CODES = ["disabled", "not_found", "forbidden", "unavailable", "busy", "too_large", "bad_request"] as const;
export type FileErrorCode = (typeof FILE_ERROR_CODES)[number];
const FILE_ERRORS = new Set<string>(FILE_ERROR_CODES);

// ---- members shared by several frames ----

/** An element of the "choices" of an approval or clarify frame; others are left out. */
const choice = record({ data: str, label: opt(str) });
export type FrameChoice = Infer<typeof choice>;

const card = record({
  id: str,
  choices: or(rowsOf(choice), none),
  description: opt(str),
  question: opt(str),
  command: opt(str),
});

/** A picture, voice message or document an agent sends. */
const media = record({
  id: opt(str),
  attachment_id: opt(str),
  mime: opt(str),
  /** Standard base64. */
  data_b64: opt(str),
  url: opt(str),
  name: opt(str),
  caption: opt(str),
  /** Seconds since the epoch. */
  ts: opt(epochSeconds),
  duration_ms: opt(amount),
  /** Bytes. */
  size: opt(int(0)),
  /** Whether the agent keeps the file in its archive. */
  archived: opt(bool),
  /** Delivered from the agent's queue. */
  queued: opt(truthy),
  /** A voice preview, not a message. */
  preview: opt(truthy),
});

/** An attachment of an agent's message, rebuilt with exactly these members. */
export interface MessageFileFrame {
  kind: "image" | "audio" | "document";
  name: string;
  mime: string;
  /** Bytes. */
  size: number;
  archived: boolean;
  /** The agent's archive id. */
  id?: string;
  available?: boolean;
  voice?: boolean;
  durationMs?: number;
  caption?: string;
  /** A path or address the agent names for the file; the state layer judges it before keeping it. */
  uri?: string;
}

const messageAttachment = refine(
  record({
    kind: oneOf("image", "audio", "document"),
    name: str,
    mime: str,
    size: int(0),
    id: opt(str),
    archived: flag,
    available: opt(bool),
    voice: opt(bool),
    durationMs: opt(amount),
    caption: opt(str),
    uri: opt(str),
  }),
  (a): MessageFileFrame => {
    const out: MessageFileFrame = { kind: a.kind, name: a.name, mime: a.mime, size: a.size, archived: a.archived };
    if (a.id !== undefined) out.id = a.id;
    if (a.available !== undefined) out.available = a.available;
    if (a.voice !== undefined) out.voice = a.voice;
    if (a.durationMs !== undefined) out.durationMs = a.durationMs;
    if (a.caption !== undefined) out.caption = a.caption;
    if (a.uri !== undefined) out.uri = a.uri;
    return out;
  },
);

/** A model the agent offers as a favourite. */
const favorite = record({ id: opt(str), provider: opt(str) });

const sessionRow = record({
  session_key: opt(str),
  title: opt(str),
  /** Seconds since the epoch. */
  last_ts: opt(epochSeconds),
  /** The session the agent is in. */
  active: opt(bool),
});
export type SessionRow = Infer<typeof sessionRow>;

const deviceRow = record({
  device_id: str,
  name: opt(str),
  /** Whether the row is this desktop. */
  current: truthy,
  /** Seconds since the epoch. */
  last_seen: opt(epochSeconds),
  /** Seconds since the epoch. */
  paired_at: opt(epochSeconds),
});
export type DeviceRow = Infer<typeof deviceRow>;

const channelRow = record({
  id: str,
  /** "mail", "telegram" or "whatsapp"; a channel of another kind is not shown. */
  kind: opt(str),
  enabled: opt(bool),
  /** "ok" or "error" as the agent last found the channel. */
  status: opt(str),
  label: opt(str),
  last_error: opt(str),
  email: opt(str),
});
export type ChannelRow = Infer<typeof channelRow>;

/** A WhatsApp pairing in progress; one the agent sent in another form than an object is empty. */
const whatsAppPairing = or(record({ channel_id: opt(str), qr: opt(str), pairing_code: opt(str), connected: opt(bool) }), (value) =>
  value === null ? FAIL : {},
);

/** A model a picker offers, labelled with its id when the agent gave no text label. */
const pickerModel = refine(record({ id: str, label: opt(str), contextWindow: opt(amount) }), (model) =>
  Object.assign(model, { label: model.label ?? model.id }),
);

const pickerProvider = record({ slug: opt(str), models: or(rowsOf(pickerModel), none) });

const taskProcess = record({
  id: nonEmptyStr,
  label: str,
  pid: int(1),
  uptime_sec: is((value): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0),
});

const runTime = nullable(either(str, num));
const cronJob = record({
  id: nonEmptyStr,
  name: str,
  schedule: str,
  enabled: bool,
  next_run: maybe(runTime),
  last_run: maybe(runTime),
  last_status: maybe(nullable(str)),
});

/** An archived attachment of a history row, rebuilt with exactly these members. */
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

const historyAttachment = refine(
  record(
    {
      archived: oneOf(true),
      id: text(1, 128, /^[A-Za-z0-9_-]+$/),
      kind: oneOf("image", "document", "audio"),
      name: str,
      mime: str,
      size: int(0),
      available: bool,
      voice: opt(bool),
      duration_ms: opt(amount),
      caption: opt(str),
    },
    (a) => [a.archived, a.id, a.kind, a.name, a.mime, a.size, a.available, a.voice, a.duration_ms, a.caption],
  ),
  (a): HistoryAttachment => {
    const out: HistoryAttachment = { id: a.id, kind: a.kind, name: a.name, mime: a.mime, size: a.size, archived: true, available: a.available };
    if (a.voice !== undefined) out.voice = a.voice;
    if (a.duration_ms !== undefined && a.duration_ms > 0) out.durationMs = Math.floor(a.duration_ms + 0.5);
    if (a.caption !== undefined) out.caption = a.caption;
    return out;
  },
);

const historyRow = record(
  {
    attachments: or(rowsOf(historyAttachment), none),
    id: opt(str),
    role: opt(str),
    text: opt(str),
    /** Seconds since the epoch. */
    ts: opt(epochSeconds),
    client_id: opt(str),
    execution_state: opt(str),
    transcript: opt(str),
    /** The live conversation the row belongs to. */
    live: opt(is(isRecord)),
  },
  (row) => [row.attachments, row.id, row.role, row.text, row.ts, row.client_id, row.execution_state, row.transcript, row.live],
);
export type HistoryRow = Infer<typeof historyRow>;

const isList = (value: unknown): value is unknown[] => Array.isArray(value);

/** Where the rows of a history page that could not be read stood; the connection logs each once. */
export const UNREADABLE_ROWS: unique symbol = Symbol("unreadable rows");

/** A history page as read: the rows that read, and where the others stood. */
export type HistoryPage = { messages: HistoryRow[]; session_key?: string; has_more: boolean; [UNREADABLE_ROWS]?: readonly number[] } & Open;

/**
 * A history page keeps the rows that read and leaves out the others (each noted in
 * `UNREADABLE_ROWS`): one stored row no reader can take must not cost the agent its whole history.
 */
const historyPage = refineRecord(record({ messages: need(is(isList), "Invalid history"), session_key: opt(str), has_more: flag }), (page): HistoryPage => {
  const { rows, unreadable } = readRows(historyRow, page.messages);
  const read: HistoryPage = Object.assign(page, { messages: rows });
  if (unreadable.length > 0) read[UNREADABLE_ROWS] = unreadable;
  return read;
});

/** An item of the agent's archive list: its time and its attachment's size are read where it is drawn. */
const archiveItem = record({
  /** Seconds since the epoch. */
  created_ts: opt(epochSeconds),
  attachment: opt(record({ size: opt(int(0)) })),
});

/** A relay the welcome offers, with the agent's own round trip to it. */
const relayRoute = record({ url: str, server_rtt_ms: opt(amount) });

/** The prompt cache countdown of a state frame, in seconds on the agent's clock. */
const cacheTimer = record({
  provider: opt(str),
  ttl_sec: opt(amount),
  last_activity_ts: opt(epochSeconds),
  expires_at: opt(epochSeconds),
  server_now: opt(epochSeconds),
  exact: opt(bool),
});

/** A frame whose members nobody reads. */
const bare = record({});

const correlation = need(text(1, MAX_CORRELATION), "Invalid file correlation");

// ---- the catalogue ----

/** Who takes a frame of one type: the connection ("own"), its listeners ("listeners") or its live gate ("live"). */
export type Taker = "own" | "listeners" | "live";

interface Entry<T, K extends Taker> {
  readonly shape: RecordShape<T>;
  /** Why a frame that fails its check is refused. */
  readonly failure: Failure;
  readonly taker: K;
}

/** A frame the connection acts on itself. */
function own<T>(shape: RecordShape<T>, failure: Failure = dropped): Entry<T, "own"> {
  return { shape, failure, taker: "own" };
}

/** A frame handed to the connection's listeners as it is, once checked. */
function heard<T>(shape: RecordShape<T>, failure: Failure = dropped): Entry<T, "listeners"> {
  return { shape, failure, taker: "listeners" };
}

/** The frame types accepted from an agent besides the live-voice frames, in the order of the protocol. */
export const INBOUND = {
  paired: own(
    record({
      device_id: opt(str),
      /** Version 1: base64url of the device key. */
      device_key: opt(str),
      /** Version 2: the pairing keys echoed, base64url. */
      spk: opt(str),
      cpk: opt(str),
    }),
  ),
  welcome: own(
    record({
      agent_name: opt(str),
      device_id: opt(str),
      features: opt(rowsOf(str)),
      /** The agent's voice settings, kept as they come. */
      voice: opt(anything),
      relay_server: opt(str),
      local_server: opt(str),
      relays: opt(rowsOf(relayRoute)),
      session_key: opt(str),
      lan_plaintext: opt(bool),
      favorites: opt(rowsOf(favorite)),
    }),
  ),
  /** The agent's fresh X25519 public key, base64url. */
  rekey: own(record({ spk: opt(str) })),
  error: own(record({ code: opt(strOrNum), message: opt(str), req: opt(str), id: opt(str) })),
  ping: own(bare),
  pong: own(bare),
  background_capability: own(record({ available: opt(bool) })),
  msg: own(
    record({
      // the chat reads an agent's text; only an echo of the user's own message may lack it
      text: need(str, (frame) => (frame.role === "user" ? frameError(DroppedFrame, "msg without text") : frameError(Error, "Message frame without text"))),
      id: opt(str),
      role: opt(str),
      /** Seconds since the epoch. */
      ts: opt(epochSeconds),
      reply_to: opt(str),
      draft_id: opt(strOrNum),
      attachments: opt(rowsOf(messageAttachment)),
      /** Delivered from the agent's queue. */
      queued: opt(bool),
      /** The agent's task mark, kept as it comes. */
      task: opt(anything),
    }),
  ),
  ack: heard(record({ id: str })),
  typing: own(record({ on: flag, status: opt(str) })),
  progress: heard(bare),
  draft: heard(record({ id: strOrNum, text: or(str, () => "") })),
  image: heard(media),
  document: heard(media),
  voice: heard(media),
  transcript: heard(record({ for_id: str, text: str })),
  approval: heard(card),
  clarify: heard(card),
  cb_ack: own(record({ id: opt(str), choice: opt(str), success: opt(bool) })),
  state: own(
    record({
      model: opt(str),
      provider: opt(str),
      reasoning: opt(str),
      favorites: opt(rowsOf(favorite)),
      cache_timer: opt(cacheTimer),
    }),
  ),
  voice_state: heard(record({ voice: anything })),
  history: heard(historyPage, "Invalid history"),
  sessions: heard(record({ items: rowsOf(sessionRow) })),
  session_opened: own(record({ session_key: is((value): value is string => typeof value === "string" && value.trim() !== "") }), "Invalid session key"),
  search: heard(bare),
  /** `kind` "model" is the model picker the tables keep; pickers of other kinds are not kept. */
  picker: heard(record({ id: opt(str), kind: opt(str), providers: or(rowsOf(pickerProvider), none) })),
  pick_result: heard(
    refineRecord(
      record({
        id: nonEmptyStr,
        success: bool,
        message: str,
        /** A non-empty string whenever success is true. */
        model: opt(anything),
        /** A non-empty string whenever success is true. */
        provider: opt(anything),
      }),
      (frame) => (!frame.success || (nonEmptyStr.read(frame.model) !== FAIL && nonEmptyStr.read(frame.provider) !== FAIL) ? frame : FAIL),
    ),
    "Invalid model selection result",
  ),
  tasks_result: heard(record({ req: nonEmptyStr, processes: listOf(taskProcess), cronjobs: listOf(cronJob), error: maybe(str) }), "Invalid tasks result"),
  channels_result: heard(
    record({
      channels: rowsOf(channelRow),
      send_approval_mode: opt(str),
      /** A Telegram login in progress: a login without its id or step is not shown. */
      tg_auth: opt(record({ login_id: opt(strOrNum), step: opt(str), qr_url: opt(str) })),
      // a pairing that is there but unreadable still shows as waiting for its scan
      wa_pair: opt(whatsAppPairing),
    }),
  ),
  devices_list_result: heard(record({ items: rowsOf(deviceRow) })),
  device_revoked: heard(bare),
  msg_status_result: heard(record({ accepted: listOf(str), unknown: listOf(str) })),
  archive_list_result: heard(record({ req: opt(str), items: opt(rowsOf(archiveItem)), /** Null on the last page. */ next_cursor: opt(nullable(str)) })),
  media_prepared: heard(record({ req: opt(str) })),
  transfer_ticket: heard(bare),
  upload_ready: own(record({ id: opt(str) })),
  upload_complete: own(record({ id: opt(str) })),
  file_begin: own(
    refineRecord(
      record({
        req: correlation,
        id: nonEmptyStr,
        name: str,
        mime: str,
        size: int(0),
        chunk_size: int(1, MAX_FILE_CHUNK_BYTES),
        chunks: int(0),
        sha256: text(64, 64, /^[0-9a-fA-F]+$/),
      }),
      (frame) => (frame.chunks === Math.ceil(frame.size / frame.chunk_size) ? frame : FAIL),
    ),
    "Invalid file metadata",
  ),
  file_chunk: own(
    record({
      req: correlation,
      seq: int(0),
      /** Standard padded base64, at most one chunk. */
      data_b64: is((value): value is string => typeof value === "string" && value.length <= MAX_FILE_CHUNK_B64 && isPaddedBase64(value)),
    }),
    "Invalid file chunk",
  ),
  file_end: own(record({ req: correlation })),
  file_error: own(
    record({
      req: correlation,
      id: nonEmptyStr,
      message: str,
      /** One of `FILE_ERROR_CODES` when read as text (the agent may send it as another JSON type). */
      code: is((value) => FILE_ERRORS.has(String(value))),
    }),
    "Invalid file error",
  ),
} as const;

/** The live-voice frames, which the connection's live gate takes; any refusal is "LIVE_SCHEMA" unless the shape says otherwise. */
const LIVE: { readonly [T in LiveServerType]: Entry<unknown, "live"> } = Object.fromEntries(
  Object.entries(LIVE_SHAPES).map(([t, shape]) => [t, { shape, failure: LIVE_SCHEMA, taker: "live" }]),
) as { [T in LiveServerType]: Entry<unknown, "live"> };

type Catalogue = typeof INBOUND;
export type InboundFrameType = keyof Catalogue;

/** A catalogued frame of one type as its check leaves it. */
export type CataloguedFrame<T extends InboundFrameType> = { t: T } & (Catalogue[T] extends Entry<infer F, Taker> ? F : never);

/** The types the connection hands to its listeners under their own name. */
export type HeardType = { [T in InboundFrameType]: Catalogue[T]["taker"] extends "listeners" ? T : never }[InboundFrameType];

/** The types the connection acts on itself. */
export type OwnType = Exclude<InboundFrameType, HeardType>;

/** The catalogue's entry for a type, live ones included, or undefined for any other text. */
export function catalogueEntry(t: string): Entry<unknown, Taker> | undefined {
  if (Object.hasOwn(INBOUND, t)) return (INBOUND as Record<string, Entry<unknown, Taker>>)[t];
  return Object.hasOwn(LIVE, t) ? LIVE[t as LiveServerType] : undefined;
}

/** Whether the listeners take frames of this type under its own name. */
export function isHeard(t: InboundFrameType): t is HeardType {
  return INBOUND[t].taker === "listeners";
}
