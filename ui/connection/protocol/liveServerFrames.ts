// The checks of the live-voice frames an agent sends ("live." types), written as shapes like the
// rest of the frame catalogue, which takes them under their types. Every refusal is "LIVE_SCHEMA",
// except an audio payload that is not 16-bit PCM in padded base64: "PCM_FORMAT".
import { isPaddedBase64 } from "./base64";
import {
  FAIL,
  anything,
  bool,
  either,
  frameError,
  int,
  is,
  listOf,
  maybe,
  need,
  nullable,
  oneOf,
  opt,
  record,
  refineRecord,
  text,
  type Failure,
  type Infer,
  type RecordShape,
} from "./frameShapes";

export const LIVE_SCHEMA = "LIVE_SCHEMA";
export const PCM_FORMAT = "PCM_FORMAT";
export const OUTPUT_SAMPLE_RATE = 24000;
/** The longest audio payload, in base64 characters. */
export const MAX_PCM_B64 = 128000;
const INPUT_SAMPLE_RATE = 16000;
const MAX_TEXT = 8192;
const MAX_ID = 128;
const MAX_CLIENT_EPOCH = 2 ** 31;

/** The bytes padded standard base64 of `length` characters ending in `padding` "=" holds. */
function base64Bytes(value: string): number {
  const padding = value.endsWith("==") ? 2 : value.endsWith("=") ? 1 : 0;
  return (value.length / 4) * 3 - padding;
}

/** Whether the text is a live audio payload: 1 to 128000 characters of padded base64 holding whole 16-bit samples. */
export function isPcmText(value: unknown): value is string {
  if (typeof value !== "string" || value.length < 1 || value.length > MAX_PCM_B64 || !isPaddedBase64(value)) return false;
  const bytes = base64Bytes(value);
  return bytes > 0 && bytes % 2 === 0;
}

/** The samples a payload that passed `isPcmText` holds. */
export const pcmSamples = (value: string): number => base64Bytes(value) / 2;

const liveText = text(1, MAX_TEXT);
const v = oneOf(1);
const format = (rate: number) => record({ sample_rate: oneOf(rate), channels: oneOf(1), encoding: oneOf("pcm_s16le") });

/** The header the agent assigns in "live.ready"; every later frame of the call carries it. */
const header = { v, live_session_id: liveText, connection_epoch: int(1) };
/** One spoken reply of the agent. */
const generation = { generation_epoch: int(1), response_id: liveText };

const error = record({ v, reason: liveText, retryable: bool });
const closed = record({ v, reason: liveText });

const ready = record({
  ...header,
  request_id: liveText,
  conversation_id: liveText,
  model: liveText,
  context_revision: either(liveText, int(0)),
  input_format: format(INPUT_SAMPLE_RATE),
  output_format: format(OUTPUT_SAMPLE_RATE),
});

/** A payload of another type breaks the frame's schema; a text that is no PCM, the audio's format. */
const pcmFailure: Failure = (frame) => frameError(Error, typeof frame.data_b64 === "string" ? PCM_FORMAT : LIVE_SCHEMA);

const audio = refineRecord(
  record({
    ...header,
    ...generation,
    seq: int(0),
    sample_offset: int(0),
    sample_end: int(0),
    sample_rate: oneOf(OUTPUT_SAMPLE_RATE),
    encoding: oneOf("pcm_s16le"),
    /** 16-bit little-endian samples, padded standard base64. */
    data_b64: need(is(isPcmText), pcmFailure),
  }),
  (frame) => (pcmSamples(frame.data_b64) === frame.sample_end - frame.sample_offset ? frame : FAIL),
);

const interrupt = record({ ...header, ...generation, reason: liveText, flush: bool });

const transcript = record({
  ...header,
  ...generation,
  role: oneOf("user", "assistant"),
  revision: int(1),
  status: oneOf("partial", "final", "incomplete"),
  text: text(0, MAX_TEXT),
  committed: bool,
  correlation: liveText,
  source_model: liveText,
  turn_id: nullable(liveText),
});

const state = refineRecord(
  record({
    ...header,
    state: liveText,
    detail: maybe(text(0, MAX_TEXT)),
    active_tasks: maybe(int(0, 64)),
    queued_tasks: maybe(int(0, 64)),
    awaiting_approval: maybe(bool),
    /** Present together with `response_id` or not at all. */
    generation_epoch: maybe(int(1)),
    response_id: opt(liveText),
    gap: opt(anything),
  }),
  (frame) => (frame.generation_epoch === undefined || frame.response_id !== undefined ? frame : FAIL),
);

const revision = record({
  v,
  live_session_id: text(1, MAX_ID),
  connection_epoch: int(1, MAX_CLIENT_EPOCH),
  event_id: text(1, 256),
  revision: int(1),
  disposition: oneOf("evidence_only"),
  input_status: oneOf("incomplete"),
  correlation: oneOf("unproven"),
});

const commit = record({
  ...header,
  phase: oneOf("committed"),
  event_id: liveText,
  canonical_message_ids: listOf(either(liveText, int(0))),
  response_ids: maybe(listOf(liveText)),
  cursor: maybe(int(0)),
});

/** The shape of each live frame type an agent may send. */
export const LIVE_SHAPES = {
  "live.error": error,
  "live.closed": closed,
  "live.ready": ready,
  "live.audio": audio,
  "live.interrupt": interrupt,
  "live.transcript": transcript,
  "live.state": state,
  "live.revision": revision,
  "live.ack": commit,
  "live.receipt": commit,
} satisfies Record<string, RecordShape<unknown>>;

export type LiveServerType = keyof typeof LIVE_SHAPES;

/** A live frame of one type as its check leaves it. */
export type LiveFrameOf<T extends LiveServerType> = { t: T } & Infer<(typeof LIVE_SHAPES)[T]>;

export type LiveErrorFrame = LiveFrameOf<"live.error">;
export type LiveClosedFrame = LiveFrameOf<"live.closed">;
export type LiveReadyFrame = LiveFrameOf<"live.ready">;
export type LiveServerAudioFrame = LiveFrameOf<"live.audio">;
export type LiveServerInterruptFrame = LiveFrameOf<"live.interrupt">;
export type LiveTranscriptFrame = LiveFrameOf<"live.transcript">;
export type LiveStateFrame = LiveFrameOf<"live.state">;
export type LiveRevisionFrame = LiveFrameOf<"live.revision">;
export type LiveCommitFrame<T extends "live.ack" | "live.receipt"> = LiveFrameOf<T>;

export type LiveServerFrame = { [T in LiveServerType]: LiveFrameOf<T> }[LiveServerType];
