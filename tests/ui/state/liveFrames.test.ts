import { describe, expect, it } from "vitest";
import { INPUT_FORMAT, decodePCM, parseLiveServer, validateLiveClient, validatePCM } from "../../../ui/state/call/liveFrames";
import { decodeFrame } from "../../../ui/connection/protocol/frameCodec";

const pcm = (samples: number[]) => {
  const bytes = Buffer.alloc(samples.length * 2);
  samples.forEach((s, i) => bytes.writeInt16LE(s, i * 2));
  return bytes.toString("base64");
};
const outcome = (check: () => unknown) => {
  try {
    check();
  } catch (error) {
    return (error as Error).message;
  }
  return "ok";
};

describe("decodePCM and validatePCM", () => {
  it("reads little-endian two's complement samples", () => {
    expect(Array.from(decodePCM(pcm([0, 1, -1, 32767, -32768, 258])))).toEqual([0, 1, -1, 32767, -32768, 258]);
    expect(Array.from(decodePCM("AAE="))).toEqual([256]);
  });

  it.each([
    ["", "empty"],
    ["AA==", "one byte"],
    ["AAAA", "three bytes"],
    ["AAE", "no padding"],
    ["AA-_", "url-safe letters"],
    ["AAAA AAAA", "a space"],
    ["AAAA\nAAAA", "a line break"],
    ["A".repeat(128004), "longer than 128000 characters"],
  ])("refuses %j (%s) with PCM_FORMAT", (text) => {
    expect(outcome(() => decodePCM(text))).toBe("PCM_FORMAT");
  });

  it("accepts the longest payload: 128000 characters, 48000 samples", () => {
    expect(decodePCM("A".repeat(128000))).toHaveLength(48000);
  });

  it.each<[string, unknown, number, string]>([
    ["a capture frame", { ...INPUT_FORMAT, samples: new Int16Array(320) }, 16000, "ok"],
    ["1600 samples", { ...INPUT_FORMAT, samples: new Int16Array(1600) }, 16000, "ok"],
    ["1601 samples", { ...INPUT_FORMAT, samples: new Int16Array(1601) }, 16000, "PCM_FORMAT"],
    ["no samples", { ...INPUT_FORMAT, samples: new Int16Array(0) }, 16000, "PCM_FORMAT"],
    ["another rate", { ...INPUT_FORMAT, samples: new Int16Array(10) }, 24000, "PCM_FORMAT"],
    ["stereo", { ...INPUT_FORMAT, channels: 2, samples: new Int16Array(10) }, 16000, "PCM_FORMAT"],
    ["a float array", { ...INPUT_FORMAT, samples: new Float32Array(10) }, 16000, "PCM_FORMAT"],
    ["a plain list", { ...INPUT_FORMAT, samples: [1, 2] }, 16000, "PCM_FORMAT"],
    ["null", null, 16000, "PCM_FORMAT"],
  ])("validatePCM: %s -> %s", (_name, frame, rate, want) => {
    expect(outcome(() => validatePCM(frame, rate))).toBe(want);
  });
});

describe("validateLiveClient", () => {
  const header = { v: 1, live_session_id: "ls-1", connection_epoch: 1 };
  const start = { t: "live.start", v: 1, request_id: "req-1", audio_caps: { ...INPUT_FORMAT } };
  const audio = (samples: number, declared = samples) => ({
    t: "live.audio",
    ...header,
    seq: 0,
    capture_samples: declared,
    ...INPUT_FORMAT,
    data_b64: pcm(new Array(samples).fill(7)),
  });
  const played = { t: "live.played", ...header, generation_epoch: 1, response_id: "r", played_through_sample: 0, last_seq: 0, complete: false };

  it.each<[string, unknown, string]>([
    ["a start", start, "ok"],
    ["a start with every option", { ...start, requested_conversation_id: "c", locale_hint: "ru-RU", voice_name: "v".repeat(64) }, "ok"],
    ["a start with a header key", { ...start, live_session_id: "x" }, "LIVE_SCHEMA"],
    ["audio caps with a fourth key", { ...start, audio_caps: { ...INPUT_FORMAT, bits: 16 } }, "LIVE_SCHEMA"],
    ["audio caps at 24 kHz", { ...start, audio_caps: { ...INPUT_FORMAT, sample_rate: 24000 } }, "LIVE_SCHEMA"],
    ["a voice name of 65 units", { ...start, voice_name: "v".repeat(65) }, "LIVE_SCHEMA"],
    ["a request id of 128 units", { ...start, request_id: "r".repeat(128) }, "ok"],
    ["a request id of 129 units", { ...start, request_id: "r".repeat(129) }, "LIVE_SCHEMA"],
    ["v as a string", { ...start, v: "1" }, "LIVE_SCHEMA"],
    ["an unknown type", { ...start, t: "live.ready" }, "LIVE_SCHEMA"],
    ["not an object", "live.start", "LIVE_SCHEMA"],
    ["1600 samples (4268 characters)", audio(1600), "ok"],
    ["1601 samples", audio(1601), "LIVE_SCHEMA"],
    ["10 samples declared as 11", audio(10, 11), "LIVE_SCHEMA"],
    ["a payload of one byte", { ...audio(1), data_b64: "AA==" }, "PCM_FORMAT"],
    ["audio at 24 kHz", { ...audio(10), sample_rate: 24000 }, "LIVE_SCHEMA"],
    ["audio without a header", { ...audio(10), live_session_id: undefined }, "LIVE_SCHEMA"],
    ["an extra key", { ...audio(10), gap: false }, "LIVE_SCHEMA"],
    ["connection epoch 2^31", { ...played, connection_epoch: 2147483648 }, "ok"],
    ["connection epoch 2^31 + 1", { ...played, connection_epoch: 2147483649 }, "LIVE_SCHEMA"],
    ["connection epoch 0", { ...played, connection_epoch: 0 }, "LIVE_SCHEMA"],
    ["a played report", played, "ok"],
    ["a played report without complete", { ...played, complete: undefined }, "LIVE_SCHEMA"],
    ["a stop", { t: "live.stop", ...header, request_id: "req-1:stop", reason: "user" }, "ok"],
    ["a stop with an empty reason", { t: "live.stop", ...header, request_id: "x", reason: "" }, "LIVE_SCHEMA"],
    ["a mute", { t: "live.mute", ...header, request_id: "x", muted: true }, "ok"],
    ["a mute of 1", { t: "live.mute", ...header, request_id: "x", muted: 1 }, "LIVE_SCHEMA"],
    ["a resume", { t: "live.resume", ...header, request_id: "x" }, "ok"],
    ["an activity", { t: "live.activity", ...header, request_id: "x", phase: "end" }, "ok"],
    ["an activity of another phase", { t: "live.activity", ...header, request_id: "x", phase: "pause" }, "LIVE_SCHEMA"],
    ["a receipt", { t: "live.receipt", ...header, request_id: "x", cursor: 3, payload_digest: "0f".repeat(32) }, "ok"],
    ["a receipt with an upper-case digest", { t: "live.receipt", ...header, request_id: "x", cursor: 3, payload_digest: "0F".repeat(32) }, "LIVE_SCHEMA"],
    ["an interrupt", { t: "live.interrupt", ...header, generation_epoch: 2, response_id: "r", reason: "local_speech" }, "ok"],
    ["an interrupt of generation 0", { t: "live.interrupt", ...header, generation_epoch: 0, response_id: "r", reason: "x" }, "LIVE_SCHEMA"],
  ])("%s -> %s", (_name, frame, want) => {
    const clean = frame && typeof frame === "object" ? JSON.parse(JSON.stringify(frame)) : frame;
    expect(outcome(() => validateLiveClient(clean))).toBe(want);
  });

  it("counts a member set to undefined as a member that is not allowed", () => {
    expect(outcome(() => validateLiveClient({ ...start, bogus: undefined }))).toBe("LIVE_SCHEMA");
  });
});

describe("parseLiveServer", () => {
  const header = { v: 1, live_session_id: "ls-1", connection_epoch: 3 };
  const gen = { generation_epoch: 1, response_id: "resp-1" };
  const ready = {
    t: "live.ready",
    ...header,
    request_id: "req-1",
    conversation_id: "c",
    model: "m",
    context_revision: 0,
    input_format: { ...INPUT_FORMAT, note: "x" },
    output_format: { ...INPUT_FORMAT, sample_rate: 24000 },
  };
  const audio = {
    t: "live.audio",
    ...header,
    ...gen,
    seq: 0,
    sample_offset: 100,
    sample_end: 103,
    sample_rate: 24000,
    encoding: "pcm_s16le",
    data_b64: pcm([1, 2, 3]),
  };
  const transcript = {
    t: "live.transcript",
    ...header,
    ...gen,
    role: "assistant",
    revision: 1,
    status: "partial",
    text: "",
    committed: false,
    correlation: "c",
    source_model: "m",
    turn_id: null,
  };
  const revision = {
    t: "live.revision",
    ...header,
    event_id: "e",
    revision: 1,
    disposition: "evidence_only",
    input_status: "incomplete",
    correlation: "unproven",
  };
  const ack = { t: "live.ack", ...header, phase: "committed", event_id: "e", canonical_message_ids: ["db-s-1", 7] };

  it.each<[string, unknown, string]>([
    ["an error without header", { t: "live.error", v: 1, reason: "not_ready", retryable: true }, "ok"],
    ["an error without retryable", { t: "live.error", v: 1, reason: "x" }, "LIVE_SCHEMA"],
    ["a closed", { t: "live.closed", v: 1, reason: "user", live_session_id: 5 }, "ok"],
    ["a closed with an empty reason", { t: "live.closed", v: 1, reason: "" }, "LIVE_SCHEMA"],
    ["v as a string", { t: "live.closed", v: "1", reason: "user" }, "LIVE_SCHEMA"],
    ["a ready", ready, "ok"],
    ["a ready with a text revision", { ...ready, context_revision: "rev-9" }, "ok"],
    ["a ready with a negative revision", { ...ready, context_revision: -1 }, "LIVE_SCHEMA"],
    ["a ready with 16 kHz output", { ...ready, output_format: INPUT_FORMAT }, "LIVE_SCHEMA"],
    ["a ready without header", { ...ready, live_session_id: undefined }, "LIVE_SCHEMA"],
    ["a server epoch above 2^31", { ...ready, connection_epoch: 2 ** 31 + 5 }, "ok"],
    ["an audio chunk", audio, "ok"],
    ["an audio chunk whose span differs from its samples", { ...audio, sample_end: 104 }, "LIVE_SCHEMA"],
    ["an audio chunk with a reversed span", { ...audio, sample_offset: 103, sample_end: 100 }, "LIVE_SCHEMA"],
    ["an audio chunk of odd bytes", { ...audio, data_b64: "AAAA" }, "PCM_FORMAT"],
    ["an audio chunk at 16 kHz", { ...audio, sample_rate: 16000 }, "LIVE_SCHEMA"],
    ["an audio chunk of generation 0", { ...audio, generation_epoch: 0 }, "LIVE_SCHEMA"],
    ["an interrupt", { t: "live.interrupt", ...header, ...gen, reason: "provider_reconnect", flush: true }, "ok"],
    ["an interrupt without flush", { t: "live.interrupt", ...header, ...gen, reason: "x" }, "LIVE_SCHEMA"],
    ["a transcript with empty text", transcript, "ok"],
    ["a transcript without turn_id", { ...transcript, turn_id: undefined }, "LIVE_SCHEMA"],
    ["a transcript with a text turn_id", { ...transcript, turn_id: "t1" }, "ok"],
    ["a transcript of revision 0", { ...transcript, revision: 0 }, "LIVE_SCHEMA"],
    ["a transcript of another role", { ...transcript, role: "system" }, "LIVE_SCHEMA"],
    [
      "a state",
      { t: "live.state", ...header, state: "task_running", detail: "", active_tasks: 64, queued_tasks: 0, awaiting_approval: false, gap: { any: 1 } },
      "ok",
    ],
    ["a state of 65 active tasks", { t: "live.state", ...header, state: "x", active_tasks: 65 }, "LIVE_SCHEMA"],
    ["a state with a generation but no response id", { t: "live.state", ...header, state: "x", generation_epoch: 2 }, "LIVE_SCHEMA"],
    ["a state with a generation pair", { t: "live.state", ...header, state: "generation_complete", ...gen }, "ok"],
    ["a state with a null detail", { t: "live.state", ...header, state: "x", detail: null }, "LIVE_SCHEMA"],
    ["a revision", revision, "ok"],
    ["a revision with a session id of 129 units", { ...revision, live_session_id: "s".repeat(129) }, "LIVE_SCHEMA"],
    ["a revision with an epoch above 2^31", { ...revision, connection_epoch: 2 ** 31 + 1 }, "LIVE_SCHEMA"],
    ["a revision with an event id of 257 units", { ...revision, event_id: "e".repeat(257) }, "LIVE_SCHEMA"],
    ["an ack", ack, "ok"],
    ["a receipt with cursor and response ids", { ...ack, t: "live.receipt", cursor: 4, response_ids: ["r"] }, "ok"],
    ["an ack with a negative id", { ...ack, canonical_message_ids: [-1] }, "LIVE_SCHEMA"],
    ["an ack of another phase", { ...ack, phase: "pending" }, "LIVE_SCHEMA"],
    ["an ack with numeric response ids", { ...ack, response_ids: [1] }, "LIVE_SCHEMA"],
    ["an unknown live type", { t: "live.start", ...header }, "LIVE_SCHEMA"],
  ])("%s -> %s", (_name, frame, want) => {
    const text = JSON.stringify(frame);
    expect(outcome(() => parseLiveServer(JSON.parse(text)))).toBe(want);
    // decodeFrame applies the same check to every "live." type.
    expect(outcome(() => decodeFrame(text))).toBe(want);
  });

  it("keeps extra members of a server frame", () => {
    const frame = { ...audio, trace: { hop: 2 } };
    expect(parseLiveServer(JSON.parse(JSON.stringify(frame)))).toEqual(frame);
  });
});
