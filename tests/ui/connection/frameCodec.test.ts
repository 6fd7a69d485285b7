import { describe, expect, it } from "vitest";
import { callbackFrame, decodeFrame, encodeFrame, helloFrame, helloV2Frame, messageFrame, pairFrame } from "../../../ui/connection/protocol/frameCodec";
import { INBOUND_FRAME_TYPES, type FrameOf } from "../../../ui/connection/protocol/frames";
import { UNREADABLE_ROWS } from "../../../ui/connection/protocol/inboundFrames";

const decode = (value: unknown) => decodeFrame(JSON.stringify(value));
const refusal = (value: unknown) => {
  try {
    decode(value);
  } catch (error) {
    return (error as Error).message;
  }
  return "accepted";
};

describe("decodeFrame: envelope of a frame", () => {
  it.each([
    ["null", "Invalid Orv frame"],
    ["[]", "Invalid Orv frame"],
    ["5", "Invalid Orv frame"],
    ['"msg"', "Invalid Orv frame"],
    ["{}", "Invalid Orv frame"],
    ['{"type":"msg"}', "Invalid Orv frame"],
    ['{"t":5}', "Unknown Orv frame type: 5"],
    ['{"t":null}', "Unknown Orv frame type: null"],
    ['{"t":"e","n":"x","c":"y"}', "Unknown Orv frame type: e"],
    ['{"t":"hello"}', "Unknown Orv frame type: hello"],
    ['{"t":"MSG"}', "Unknown Orv frame type: MSG"],
    ['{"t":"live.bogus","v":1}', "LIVE_SCHEMA"],
    ['{"t":"live.closed","v":1}', "LIVE_SCHEMA"],
  ])("%s fails with %j", (text, message) => {
    expect(() => decodeFrame(text)).toThrow(message);
  });

  it("passes the JSON parser's own error through", () => {
    let parserMessage = "";
    try {
      JSON.parse("{oops");
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(() => decodeFrame("{oops")).toThrow(parserMessage);
  });

  it("accepts each of the 41 catalogue types it does not check, keeping unknown members", () => {
    expect(INBOUND_FRAME_TYPES).toHaveLength(41);
    const checked = new Set([
      "approval",
      "clarify",
      "tasks_result",
      "session_opened",
      "pick_result",
      "history",
      "file_begin",
      "file_chunk",
      "file_end",
      "file_error",
      "msg",
      "sessions",
      "typing",
      "transcript",
      "ack",
      "draft",
      "devices_list_result",
      "channels_result",
      "msg_status_result",
      "picker",
    ]);
    for (const t of INBOUND_FRAME_TYPES.filter((type) => !checked.has(type))) {
      expect(decode({ t, anything: [1, { x: null }] })).toEqual({ t, anything: [1, { x: null }] });
    }
  });

  it("hands live frames to the live check alone", () => {
    const closed = { t: "live.closed", v: 1, reason: "user", extra: true };
    expect(decode(closed)).toEqual(closed);
  });
});

describe("decodeFrame: approval and clarify choices", () => {
  it.each(["approval", "clarify"])("%s keeps only choices with string data", (t) => {
    const frame = decode({ t, id: "a1", choices: [{ label: "only label" }, { label: "Да", data: "yes" }, null, { data: 5 }, ["data"], { data: "" }] });
    expect(frame).toEqual({ t, id: "a1", choices: [{ label: "Да", data: "yes" }, { data: "" }] });
    expect(decode({ t, id: "a2", choices: "yes" })).toEqual({ t, id: "a2", choices: [] });
    expect(decode({ t, id: "a3" })).toEqual({ t, id: "a3", choices: [] });
  });
});

describe("decodeFrame: tasks_result", () => {
  const process = { id: "p1", label: "build", pid: 42, uptime_sec: 0.5 };
  const job = { id: "c1", name: "backup", schedule: "0 * * * *", enabled: true };
  const base = { t: "tasks_result", req: "r1", processes: [process], cronjobs: [job] };

  it.each<[string, Record<string, unknown>]>([
    ["a minimal result", { t: "tasks_result", req: "r", processes: [], cronjobs: [] }],
    ["processes and jobs", base],
    ["a string error", { ...base, error: "partial" }],
    [
      "run times of every allowed kind",
      {
        ...base,
        cronjobs: [
          { ...job, next_run: "2026-01-01", last_run: 1700000000, last_status: null },
          { ...job, next_run: null, last_status: "ok" },
        ],
      },
    ],
  ])("accepts %s", (_name, frame) => {
    expect(decode(frame)).toEqual(frame);
  });

  it.each<[string, Record<string, unknown>]>([
    ["an empty req", { ...base, req: "" }],
    ["processes not a list", { ...base, processes: {} }],
    ["cronjobs missing", { t: "tasks_result", req: "r", processes: [] }],
    ["a null error", { ...base, error: null }],
    ["a pid of 0", { ...base, processes: [{ ...process, pid: 0 }] }],
    ["a fractional pid", { ...base, processes: [{ ...process, pid: 1.5 }] }],
    ["a negative uptime", { ...base, processes: [{ ...process, uptime_sec: -1 }] }],
    ["an empty process id", { ...base, processes: [{ ...process, id: "" }] }],
    ["a label that is not a string", { ...base, processes: [{ ...process, label: 1 }] }],
    ["a process that is null", { ...base, processes: [null] }],
    ["enabled as a string", { ...base, cronjobs: [{ ...job, enabled: "yes" }] }],
    ["next_run as an object", { ...base, cronjobs: [{ ...job, next_run: {} }] }],
    ["last_status as a number", { ...base, cronjobs: [{ ...job, last_status: 0 }] }],
    ["a schedule missing", { ...base, cronjobs: [{ id: "c", name: "n", enabled: true }] }],
  ])("refuses %s", (_name, frame) => {
    expect(refusal(frame)).toBe("Invalid tasks result");
  });
});

describe("decodeFrame: session_opened and pick_result", () => {
  it.each<[unknown, string]>([
    [{ t: "session_opened", session_key: "s1" }, "accepted"],
    [{ t: "session_opened", session_key: "  s " }, "accepted"],
    [{ t: "session_opened", session_key: " \t\n" }, "Invalid session key"],
    [{ t: "session_opened", session_key: "" }, "Invalid session key"],
    [{ t: "session_opened" }, "Invalid session key"],
    [{ t: "pick_result", id: "p", success: false, message: "" }, "accepted"],
    [{ t: "pick_result", id: "p", success: true, message: "ok", model: "m", provider: "x" }, "accepted"],
    [{ t: "pick_result", id: "p", success: true, message: "ok", model: "m" }, "Invalid model selection result"],
    [{ t: "pick_result", id: "p", success: true, message: "ok", model: "", provider: "x" }, "Invalid model selection result"],
    [{ t: "pick_result", id: "", success: false, message: "" }, "Invalid model selection result"],
    [{ t: "pick_result", id: "p", success: "false", message: "" }, "Invalid model selection result"],
    [{ t: "pick_result", id: "p", success: false }, "Invalid model selection result"],
  ])("%j -> %s", (frame, outcome) => {
    expect(refusal(frame)).toBe(outcome);
  });
});

describe("decodeFrame: file transfer frames", () => {
  const sha = "ab".repeat(32);
  const begin = { t: "file_begin", req: "r1", id: "f1", name: "a.txt", mime: "text/plain", size: 10, chunk_size: 4, chunks: 3, sha256: sha };

  it.each<[string, unknown, string]>([
    ["a begin", begin, "accepted"],
    ["an empty file", { ...begin, size: 0, chunk_size: 1, chunks: 0 }, "accepted"],
    ["upper-case digest", { ...begin, sha256: sha.toUpperCase() }, "accepted"],
    ["the largest chunk size", { ...begin, chunk_size: 524288, chunks: 1 }, "accepted"],
    ["chunk size 524289", { ...begin, chunk_size: 524289, chunks: 1 }, "Invalid file metadata"],
    ["chunk size 0", { ...begin, chunk_size: 0 }, "Invalid file metadata"],
    ["a wrong chunk count", { ...begin, chunks: 2 }, "Invalid file metadata"],
    ["a negative size", { ...begin, size: -1, chunks: 0 }, "Invalid file metadata"],
    ["a short digest", { ...begin, sha256: sha.slice(1) }, "Invalid file metadata"],
    ["a non-hex digest", { ...begin, sha256: "zz" + sha.slice(2) }, "Invalid file metadata"],
    ["an empty id", { ...begin, id: "" }, "Invalid file metadata"],
    ["a name missing", { ...begin, name: undefined }, "Invalid file metadata"],
    ["req of 64 characters", { ...begin, req: "r".repeat(64) }, "accepted"],
    ["req of 65 characters", { ...begin, req: "r".repeat(65) }, "Invalid file correlation"],
    ["an empty req", { ...begin, req: "" }, "Invalid file correlation"],
    ["a numeric req", { ...begin, req: 1 }, "Invalid file correlation"],
    ["a chunk", { t: "file_chunk", req: "r", seq: 0, data_b64: "AAECAw==" }, "accepted"],
    ["an empty chunk", { t: "file_chunk", req: "r", seq: 3, data_b64: "" }, "accepted"],
    ["a chunk of unpadded base64", { t: "file_chunk", req: "r", seq: 0, data_b64: "AAE" }, "Invalid file chunk"],
    ["a chunk of url-safe base64", { t: "file_chunk", req: "r", seq: 0, data_b64: "-_-_" }, "Invalid file chunk"],
    ["a chunk with a line break", { t: "file_chunk", req: "r", seq: 0, data_b64: "AAAA\nAAAA" }, "Invalid file chunk"],
    ["a chunk with a negative seq", { t: "file_chunk", req: "r", seq: -1, data_b64: "" }, "Invalid file chunk"],
    ["the longest chunk", { t: "file_chunk", req: "r", seq: 0, data_b64: "A".repeat(699048) + "AA==" }, "accepted"],
    ["a chunk longer than one full chunk", { t: "file_chunk", req: "r", seq: 0, data_b64: "A".repeat(699056) }, "Invalid file chunk"],
    ["an end", { t: "file_end", req: "r" }, "accepted"],
    ["an end whose req has 65 characters", { t: "file_end", req: "x".repeat(65) }, "Invalid file correlation"],
    ["an error", { t: "file_error", req: "r", id: "f", message: "no", code: "not_found" }, "accepted"],
    ["an error of every code", { t: "file_error", req: "r", id: "f", message: "", code: "bad_request" }, "accepted"],
    ["an error of an unknown code", { t: "file_error", req: "r", id: "f", message: "no", code: "gone" }, "Invalid file error"],
    ["an error without code", { t: "file_error", req: "r", id: "f", message: "no" }, "Invalid file error"],
    ["an error without id", { t: "file_error", req: "r", message: "no", code: "busy" }, "Invalid file error"],
  ])("%s -> %s", (_name, frame, outcome) => {
    expect(refusal(frame)).toBe(outcome);
  });
});

describe("decodeFrame: history", () => {
  const attachment = { archived: true, id: "att_1-x", kind: "image", name: "a.png", mime: "image/png", size: 5, available: true, url: "dropped" };

  it("rebuilds archived attachments and drops every other one", () => {
    const frame = decode({
      t: "history",
      session_key: "s",
      has_more: false,
      messages: [
        {
          id: "db-s-1",
          role: "assistant",
          text: "hi",
          ts: 1.5,
          attachments: [
            attachment,
            { ...attachment, id: "v1", kind: "audio", voice: true, duration_ms: 1500.5, caption: "c" },
            { ...attachment, id: "v2", kind: "audio", voice: "yes", duration_ms: 0 },
            { ...attachment, archived: 1 },
            { ...attachment, id: "x".repeat(129) },
            { ...attachment, id: "bad id" },
            { ...attachment, kind: "video" },
            { ...attachment, size: 1.5 },
            { ...attachment, available: undefined },
            "string",
          ],
        },
        { id: "db-s-2", attachments: { not: "a list" } },
        { id: "db-s-3" },
      ],
    });
    expect(frame).toEqual({
      t: "history",
      session_key: "s",
      has_more: false,
      messages: [
        {
          id: "db-s-1",
          role: "assistant",
          text: "hi",
          ts: 1.5,
          attachments: [
            { id: "att_1-x", kind: "image", name: "a.png", mime: "image/png", size: 5, archived: true, available: true },
            {
              id: "v1",
              kind: "audio",
              name: "a.png",
              mime: "image/png",
              size: 5,
              archived: true,
              available: true,
              voice: true,
              durationMs: 1501,
              caption: "c",
            },
            { id: "v2", kind: "audio", name: "a.png", mime: "image/png", size: 5, archived: true, available: true },
          ],
        },
        { id: "db-s-2", attachments: [] },
        { id: "db-s-3", attachments: [] },
      ],
    });
  });

  it.each([[{ t: "history" }], [{ t: "history", messages: {} }], [{ t: "history", messages: null }], [{ t: "history", messages: "text" }]])(
    "refuses %j",
    (frame) => {
      expect(refusal(frame)).toBe("Invalid history");
    },
  );

  it.each([
    { messages: [null], kept: [], unreadable: [0] },
    { messages: ["text"], kept: [], unreadable: [0] },
    { messages: [{ id: "a", ts: 1 }, 7, { id: "b" }, [], null], kept: ["a", "b"], unreadable: [1, 3, 4] },
  ])("keeps the page of $messages without the rows it cannot read, noting where they stood", ({ messages, kept, unreadable }) => {
    const frame = decodeFrame(JSON.stringify({ t: "history", messages })) as FrameOf<"history">;
    expect(frame.messages.map((row) => row.id)).toEqual(kept);
    expect(frame[UNREADABLE_ROWS]).toEqual(unreadable);
  });

  it("notes nothing on a page whose rows all read, and keeps its list as it came", () => {
    const frame = decodeFrame(JSON.stringify({ t: "history", messages: [{ id: "a" }, { id: "b" }] })) as FrameOf<"history">;
    expect(frame[UNREADABLE_ROWS]).toBeUndefined();
    expect(frame.messages.map((row) => row.id)).toEqual(["a", "b"]);
  });
});

describe("decodeFrame: times, sizes, counts and durations the screens draw", () => {
  // Raw texts: JSON's 1e999 is a number only a text can carry.
  it.each([
    ['{"t":"msg","id":"bomb","role":"assistant","text":"бомба","ts":1e13}', ["ts"], ["text"]],
    ['{"t":"msg","text":"x","ts":1e999}', ["ts"], ["text"]],
    ['{"t":"msg","text":"x","ts":-1e999}', ["ts"], ["text"]],
    ['{"t":"msg","text":"x","ts":-1}', ["ts"], ["text"]],
    [
      '{"t":"history","messages":[{"id":"a","ts":1e999},{"id":"b","ts":8640000000001}]}',
      ["messages.0.ts", "messages.1.ts"],
      ["messages.0.id", "messages.1.id"],
    ],
    ['{"t":"sessions","items":[{"session_key":"s","last_ts":1e999}]}', ["items.0.last_ts"], ["items.0.session_key"]],
    [
      '{"t":"devices_list_result","items":[{"device_id":"d","last_seen":1e999,"paired_at":-5}]}',
      ["items.0.last_seen", "items.0.paired_at"],
      ["items.0.device_id"],
    ],
    ['{"t":"image","size":-3,"duration_ms":1e999,"ts":1e20}', ["size", "duration_ms", "ts"], []],
    ['{"t":"voice","size":1.5,"duration_ms":-1}', ["size", "duration_ms"], []],
    [
      '{"t":"msg","text":"x","attachments":[{"kind":"audio","name":"a","mime":"m","size":1,"durationMs":1e999}]}',
      ["attachments.0.durationMs"],
      ["attachments.0.size"],
    ],
    [
      '{"t":"picker","kind":"model","providers":[{"models":[{"id":"m","contextWindow":-1}]}]}',
      ["providers.0.models.0.contextWindow"],
      ["providers.0.models.0.id"],
    ],
    [
      '{"t":"archive_list_result","items":[{"created_ts":1e999,"attachment":{"size":-1}}]}',
      ["items.0.created_ts", "items.0.attachment.size"],
      ["items.0.attachment"],
    ],
    ['{"t":"welcome","relays":[{"url":"wss://r","server_rtt_ms":-1e999}]}', ["relays.0.server_rtt_ms"], ["relays.0.url"]],
    [
      '{"t":"state","cache_timer":{"ttl_sec":1e999,"expires_at":1e13,"server_now":-1,"last_activity_ts":1e999}}',
      ["cache_timer.ttl_sec", "cache_timer.expires_at", "cache_timer.server_now", "cache_timer.last_activity_ts"],
      ["cache_timer"],
    ],
  ])("%s: leaves out what no screen can show, keeps the rest", (text, absent, kept) => {
    const frame = decodeFrame(text);
    const at = (path: string) => path.split(".").reduce<unknown>((value, key) => (value as Record<string, unknown> | undefined)?.[key], frame);
    for (const path of absent) expect(at(path), path).toBeUndefined();
    for (const path of kept) expect(at(path), path).toBeDefined();
  });

  it("keeps the times, sizes and durations a screen can show as they came", () => {
    const frame = decodeFrame('{"t":"image","size":1024,"duration_ms":1500.5,"ts":1700000000.25}');
    expect(frame).toMatchObject({ size: 1024, duration_ms: 1500.5, ts: 1700000000.25 });
  });
});

describe("decodeFrame: members the agent's tables read", () => {
  it("leaves out channel, login and pairing members of another type, keeping the rows", () => {
    const frame = decodeFrame(
      JSON.stringify({
        t: "channels_result",
        channels: [{ id: "c", kind: { toString: 1 }, enabled: "yes", status: 5 }],
        tg_auth: { login_id: { valueOf: 1 }, step: ["qr"], qr_url: "tg://x" },
        wa_pair: { connected: "no", qr: "q" },
      }),
    ) as FrameOf<"channels_result">;
    expect(frame.channels).toEqual([{ id: "c" }]);
    expect(frame.tg_auth).toEqual({ qr_url: "tg://x" });
    expect(frame.wa_pair).toEqual({ qr: "q" });
  });

  it("leaves out a picker's kind of another type", () => {
    expect(decodeFrame('{"t":"picker","kind":{"model":1},"providers":[]}')).toEqual({ t: "picker", providers: [] });
  });
});

describe("encodeFrame and the builders", () => {
  it("writes members in order, without white space, non-ASCII as is", () => {
    expect(encodeFrame({ t: "msg", id: "1", text: "Привет — ok" })).toBe('{"t":"msg","id":"1","text":"Привет — ok"}');
    expect(() => encodeFrame(null as never)).toThrow("encodeFrame");
  });

  it("builds pair frames with the ticket trimmed and upper-cased", () => {
    expect(encodeFrame(pairFrame("  ab-cd23 \n", "Desktop"))).toBe('{"t":"pair","v":1,"ticket":"AB-CD23","device_name":"Desktop"}');
    expect(encodeFrame(pairFrame("x", "D", "cpk43"))).toBe('{"t":"pair","v":2,"ticket":"X","device_name":"D","cpk":"cpk43"}');
  });

  it("builds both hello versions with their optional flags", () => {
    expect(encodeFrame(helloFrame("key", "D"))).toBe('{"t":"hello","v":1,"device_key":"key","device_name":"D","app_version":"1.0.0"}');
    expect(encodeFrame(helloFrame("key", "D", "1.0.0-desktop", true))).toBe(
      '{"t":"hello","v":1,"device_key":"key","device_name":"D","app_version":"1.0.0-desktop","upgrade_e2e":true}',
    );
    expect(encodeFrame(helloV2Frame("dev", "nonce", "mac", "D"))).toBe(
      '{"t":"hello","v":2,"device_id":"dev","nonce_c":"nonce","mac":"mac","device_name":"D","app_version":"1.0.0"}',
    );
    expect(encodeFrame(helloV2Frame("dev", "n", "m", "D", "2", true))).toBe(
      '{"t":"hello","v":2,"device_id":"dev","nonce_c":"n","mac":"m","device_name":"D","app_version":"2","lan_plaintext":true}',
    );
  });

  it("builds msg with only the optional members that carry something, and cb", () => {
    expect(encodeFrame(messageFrame("c1", "hi", [], [], ""))).toBe('{"t":"msg","id":"c1","text":"hi"}');
    const attachment = { name: "a.ogg", mime: "audio/ogg", data_b64: "AA==", kind: "voice" as const, duration_ms: 900 };
    expect(encodeFrame(messageFrame("c1", "hi", [attachment], ["upload-1"], "db-s-1"))).toBe(
      '{"t":"msg","id":"c1","text":"hi","attachments":[{"name":"a.ogg","mime":"audio/ogg","data_b64":"AA==","kind":"voice","duration_ms":900}],"attachment_ids":["upload-1"],"reply_to":"db-s-1"}',
    );
    expect(encodeFrame(callbackFrame("yes"))).toBe('{"t":"cb","data":"yes"}');
  });
});
