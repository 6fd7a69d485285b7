// @vitest-environment jsdom
// The whole main window over the real controller and a real connection, on a fake network to an
// agent that seals what it sends: for every frame type of the catalogue, frames whose members take
// boundary values (absent, null, another type, empty and very long texts, 0, -0, negatives, 1e15,
// 1e308, 1e999 as JSON writes Infinity, nested lists, objects whose toString and valueOf are not
// functions), each in a conversation opened afresh and followed by a good message. After each: no
// uncaught error, the workspace still drawn with no pane given up, and the good message shown. A link
// the frame ended (a refusal the protocol calls for) is connected again first.
//
// The tier runs one generated frame of each type besides its good one, with a fixed seed; set
// ORV_PROPERTY_RUNS (cases per type) and ORV_PROPERTY_SEED to run it longer. The frames that left a
// row's placeholder are listed at the end: each is a value the data layer should have kept from the
// screens.
import fc from "fast-check";
import { act } from "react";
import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import type { InboundFrameType } from "../../../ui/connection/protocol/inboundFrames";
import type { LiveServerType } from "../../../ui/connection/protocol/liveServerFrames";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import { ROW_FAILED_TEXTS } from "../../../ui/kit/DrawingBoundary";
import { FakeClock, FakeNetwork, flush, type FakeWebSocket } from "../connection/fakeTransport";
import { SealedPeer } from "../connection/sealedPeer";
import { b64url, b64urlDecode, generateX25519, peerDeviceKey, x25519Shared } from "../../peer/crypto";
import { $$ } from "../workspace/domHarness";
import { appWorld } from "./appFixture";
import { poolOf } from "../../../ui/state/controllerInternals";
import { realWindow } from "./realWindow";
import { loadScaledMs } from "../../support/loadFactor";

const SEED = Number(process.env.ORV_PROPERTY_SEED ?? 660_066);
const RUNS_PER_TYPE = Number(process.env.ORV_PROPERTY_RUNS ?? 1);
/** Only these frame types (a comma-separated list), to follow one up. */
const TYPES_ONLY = process.env.ORV_PROPERTY_TYPES?.split(",");

const AGENT = "a1";
/** The agent's key pair of its "rekey" frames. */
const REKEY_PAIR = generateX25519();
const WS_OPEN = 1;

// ---- values ----

/** A number written into the JSON text as it stands (JSON.stringify writes -0 as 0 and cannot write 1e999). */
class RawNumber {
  constructor(readonly json: string) {}
}
const ABSENT = Symbol("absent");

/** The frame's JSON text, raw numbers as written. */
function toJson(value: unknown): string {
  if (value instanceof RawNumber) return value.json;
  if (Array.isArray(value)) return `[${value.map(toJson).join(",")}]`;
  if (typeof value === "object" && value !== null) {
    const members = Object.keys(value).map((key) => `${JSON.stringify(key)}:${toJson((value as Record<string, unknown>)[key])}`);
    return `{${members.join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

const LONG_TEXT = "ж".repeat(20_000);
const BOUNDARY_VALUES: readonly unknown[] = [
  ABSENT,
  null,
  "",
  " ",
  LONG_TEXT,
  "\u202e\u0000<b>",
  0,
  new RawNumber("-0"),
  -1,
  -1e15,
  1e13,
  1e15,
  1e308,
  -1e308,
  0.5,
  new RawNumber("1e999"),
  new RawNumber("-1e999"),
  true,
  false,
  [],
  [[["x", [null]]]],
  [null, 0, "a", {}],
  {},
  { toString: 1, valueOf: "x" },
  { toString: {}, valueOf: [] },
  JSON.parse('{"__proto__":{"polluted":1}}') as unknown,
];

// ---- good frames: every member each type names, at a good value ----

const NOW_S = 1_765_000_000;
const PCM = Buffer.alloc(320).toString("base64");
const HEADER = { v: 1, live_session_id: "ls1", connection_epoch: 1 };
const GENERATION = { generation_epoch: 1, response_id: "r1" };
const MEDIA = {
  id: "media1",
  attachment_id: "att1",
  mime: "image/png",
  data_b64: "iVBORw0KGgo=",
  url: "https://example.org/a.png",
  name: "a.png",
  caption: "подпись",
  ts: NOW_S,
  duration_ms: 1200,
  size: 8,
  archived: true,
  queued: false,
  preview: false,
};
const CARD = { id: "card1", choices: [{ data: "yes", label: "Да" }], description: "описание", question: "вопрос?", command: "ls" };

const GOOD_FRAMES: { readonly [T in InboundFrameType | LiveServerType]: Record<string, unknown> } = {
  paired: { device_id: AGENT, device_key: "k", spk: "s", cpk: "c" },
  welcome: {
    agent_name: "Агент",
    device_id: AGENT,
    features: ["live_v1"],
    voice: {},
    relay_server: "wss://relay.test/r",
    local_server: "",
    relays: [{ url: "wss://relay.test/r", server_rtt_ms: 20 }],
    session_key: "s",
    lan_plaintext: false,
    favorites: [{ id: "m1", provider: "p1" }],
  },
  rekey: { spk: b64url(REKEY_PAIR.publicKey) },
  error: { code: "busy", message: "занят", req: "r9", id: "e1" },
  ping: {},
  pong: {},
  background_capability: { available: true },
  msg: {
    id: "m-bad",
    role: "assistant",
    text: "текст",
    ts: NOW_S,
    reply_to: "m0",
    draft_id: "d1",
    attachments: [
      {
        kind: "image",
        name: "a.png",
        mime: "image/png",
        size: 10,
        id: "f1",
        archived: true,
        available: true,
        voice: false,
        durationMs: 10,
        caption: "c",
        uri: "file:///tmp/a.png",
      },
    ],
    queued: false,
    task: { id: "t1" },
  },
  ack: { id: "m0" },
  typing: { on: true, status: "думает" },
  progress: {},
  draft: { id: "d1", text: "черновик" },
  image: MEDIA,
  document: { ...MEDIA, mime: "application/pdf", name: "a.pdf" },
  voice: { ...MEDIA, mime: "audio/ogg", name: "a.ogg" },
  transcript: { for_id: "m0", text: "расшифровка" },
  approval: CARD,
  clarify: CARD,
  cb_ack: { id: "card1", choice: "yes", success: true },
  state: {
    model: "m1",
    provider: "p1",
    reasoning: "high",
    favorites: [{ id: "m1", provider: "p1" }],
    cache_timer: { provider: "p1", ttl_sec: 300, last_activity_ts: NOW_S, expires_at: NOW_S + 300, server_now: NOW_S, exact: true },
  },
  voice_state: { voice: { enabled: true } },
  history: {
    messages: [
      {
        attachments: [
          {
            archived: true,
            id: "h1",
            kind: "document",
            name: "a.txt",
            mime: "text/plain",
            size: 3,
            available: true,
            voice: false,
            duration_ms: 0,
            caption: "c",
          },
        ],
        id: "h-1",
        role: "assistant",
        text: "из истории",
        ts: NOW_S,
        client_id: "c1",
        execution_state: "done",
        transcript: "t",
        live: {},
      },
    ],
    session_key: "s",
    has_more: false,
  },
  sessions: { items: [{ session_key: "s", title: "Диалог", last_ts: NOW_S, active: true }] },
  session_opened: { session_key: "s2" },
  search: {},
  picker: { id: "pk1", providers: [{ slug: "p1", models: [{ id: "m1", label: "Модель", contextWindow: 200_000 }] }] },
  pick_result: { id: "pk1", success: true, message: "ok", model: "m1", provider: "p1" },
  tasks_result: {
    req: "r1",
    processes: [{ id: "p1", label: "процесс", pid: 42, uptime_sec: 60 }],
    cronjobs: [{ id: "c1", name: "cron", schedule: "* * * * *", enabled: true, next_run: NOW_S, last_run: "вчера", last_status: "ok" }],
    error: null,
  },
  channels_result: {
    channels: [{ id: "ch1", label: "Почта", last_error: "", email: "a@b.c", kind: "mail", enabled: true, status: "ok" }],
    send_approval_mode: "chat",
    tg_auth: { qr_url: "tg://x", login_id: "l1", step: "qr" },
    wa_pair: { channel_id: "wa", qr: "q", pairing_code: "123", connected: false },
  },
  devices_list_result: { items: [{ device_id: "dv1", name: "Ноутбук", current: true, last_seen: NOW_S, paired_at: NOW_S }] },
  device_revoked: {},
  msg_status_result: { accepted: ["m0"], unknown: [] },
  archive_list_result: { req: "r1", items: [{ id: "f1" }], next_cursor: null },
  media_prepared: { req: "r1" },
  transfer_ticket: {},
  upload_ready: { id: "u1" },
  upload_complete: { id: "u1" },
  file_begin: { req: "r1", id: "f1", name: "a.bin", mime: "application/octet-stream", size: 1, chunk_size: 1, chunks: 1, sha256: "a".repeat(64) },
  file_chunk: { req: "r1", seq: 0, data_b64: "AA==" },
  file_end: { req: "r1" },
  file_error: { req: "r1", id: "f1", message: "нет", code: "not_found" },
  "live.error": { v: 1, reason: "oops", retryable: false },
  "live.closed": { v: 1, reason: "done" },
  "live.ready": {
    ...HEADER,
    request_id: "q1",
    conversation_id: "c1",
    model: "m1",
    context_revision: 0,
    input_format: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
    output_format: { sample_rate: 24000, channels: 1, encoding: "pcm_s16le" },
  },
  "live.audio": { ...HEADER, ...GENERATION, seq: 0, sample_offset: 0, sample_end: 160, sample_rate: 24000, encoding: "pcm_s16le", data_b64: PCM },
  "live.interrupt": { ...HEADER, ...GENERATION, reason: "barge", flush: true },
  "live.transcript": {
    ...HEADER,
    ...GENERATION,
    role: "assistant",
    revision: 1,
    status: "final",
    text: "привет",
    committed: true,
    correlation: "c",
    source_model: "m",
    turn_id: null,
  },
  "live.state": { ...HEADER, state: "listening", detail: "d", active_tasks: 0, queued_tasks: 0, awaiting_approval: false, ...GENERATION, gap: null },
  "live.revision": {
    v: 1,
    live_session_id: "ls1",
    connection_epoch: 1,
    event_id: "e1",
    revision: 1,
    disposition: "evidence_only",
    input_status: "incomplete",
    correlation: "unproven",
  },
  "live.ack": { ...HEADER, phase: "committed", event_id: "e1", canonical_message_ids: ["m0"], response_ids: ["r1"], cursor: 0 },
  "live.receipt": { ...HEADER, phase: "committed", event_id: "e1", canonical_message_ids: ["m0"], response_ids: ["r1"], cursor: 0 },
};
const FRAME_TYPES = (Object.keys(GOOD_FRAMES) as (keyof typeof GOOD_FRAMES)[]).filter((t) => TYPES_ONLY === undefined || TYPES_ONLY.includes(t));

/** Every place in a value a member can be: each member of each object, each element of each list. */
function placesOf(value: unknown, path: (string | number)[] = [], into: (string | number)[][] = []): (string | number)[][] {
  if (value instanceof RawNumber || typeof value !== "object" || value === null) return into;
  const steps: (string | number)[] = Array.isArray(value) ? value.map((_, i) => i) : Object.keys(value);
  for (const step of steps) {
    into.push([...path, step]);
    placesOf((value as Record<string | number, unknown>)[step], [...path, step], into);
  }
  return into;
}

/** A boundary value of its own, raw numbers kept: a later change may go inside it, never into the table's. */
function copyOf(value: unknown): unknown {
  if (value instanceof RawNumber) return value;
  if (Array.isArray(value)) return value.map(copyOf);
  if (typeof value === "object" && value !== null) return Object.fromEntries(Object.entries(value).map(([key, member]) => [key, copyOf(member)]));
  return value;
}

/** The good frame with each change applied: a place (by number, among those it has) takes a boundary value. */
function hostileFrame(t: string, changes: readonly [number, number][]): Record<string, unknown> {
  const frame = structuredClone(GOOD_FRAMES[t as keyof typeof GOOD_FRAMES]);
  for (const [at, valueAt] of changes) {
    const places = placesOf(frame);
    const path = places[at % places.length];
    if (path === undefined) continue;
    let parent: Record<string | number, unknown> = frame;
    for (const step of path.slice(0, -1)) parent = parent[step] as Record<string | number, unknown>;
    const last = path[path.length - 1] as string | number;
    const value = BOUNDARY_VALUES[valueAt % BOUNDARY_VALUES.length];
    if (value === ABSENT) {
      if (Array.isArray(parent)) parent.splice(last as number, 1);
      else delete parent[last];
    } else parent[last] = copyOf(value);
  }
  return { t, ...frame };
}

// ---- the window and the agent's end ----

const app = realWindow();
const uncaught: unknown[] = [];
const onError = (event: ErrorEvent) => void uncaught.push(event.error ?? event.message);
const onRejection = (reason: unknown) => void uncaught.push(reason);
beforeEach(() => {
  window.addEventListener("error", onError);
  process.on("unhandledRejection", onRejection);
});
afterEach(() => {
  window.removeEventListener("error", onError);
  process.off("unhandledRejection", onRejection);
});

/** Frames after which a row showed its placeholder, by type, for the report. */
const placeholders = new Map<string, string[]>();
afterAll(() => {
  if (placeholders.size === 0) return;
  const lines = [...placeholders].map(([t, frames]) => `${t} (${frames.length}): ${frames.slice(0, 3).join(" | ")}`);
  console.warn(`frames that left a row's placeholder:\n${lines.join("\n")}`);
});

/** The connection's clock: its tasks that are due run in each round of a wait, and time stands still. */
const clock = new FakeClock();

/**
 * Waits for `done`, twenty real seconds at most. Each round runs the connection's due tasks (a burst
 * of frames is worked on in slices, each begun in a task of its own) and lets the window draw: its
 * drawing pacer spaces a burst's drawings on the real clock.
 */
async function until(what: string, done: () => boolean, waitMs = 20_000): Promise<void> {
  const endAt = performance.now() + waitMs;
  while (!done()) {
    if (performance.now() > endAt) throw new Error(`never happened: ${what}`);
    await act(async () => {
      clock.advance(0);
      await flush();
    });
  }
}

interface Link {
  peer: SealedPeer;
  /** The device key both ends hold: at first the stored one ("A" × 43 in base64url), then each rekey's. */
  deviceKey: Buffer;
}

/** Opens the connection's newest socket and welcomes it as the agent. */
async function welcome(network: FakeNetwork, clock: FakeClock, link: Link, after: FakeWebSocket | undefined): Promise<void> {
  for (let round = 0; round < 200 && (network.sockets.length === 0 || network.sockets.at(-1) === after); round += 1) {
    await act(async () => {
      clock.advance(1_000);
      await flush();
    });
  }
  const ws = network.sockets.at(-1);
  if (ws === undefined || ws === after) throw new Error("the connection never dialled again");
  await act(async () => {
    ws.open();
    await flush();
  });
  await until("the hello", () => ws.sent.length > 0);
  link.peer = new SealedPeer(ws, link.deviceKey, AGENT);
  await act(async () => {
    link.peer.sendSealed({ t: "welcome", device_id: AGENT, agent_name: "Агент", features: [] });
    await flush();
  });
}

describe("the window under hostile frames", () => {
  it("survives every catalogued frame type with boundary members, and shows the next good message", { timeout: loadScaledMs(600_000) }, async () => {
    const socketLog: string[] = [];
    const network = new FakeNetwork();
    const world = await appWorld(
      [AGENT],
      {},
      (store) =>
        new OrvSocket({
          store,
          WebSocket: network.factory,
          clock,
          rankRelays: async (relays) => relays.map((relay) => relay.url),
          log: (...parts: unknown[]) => void socketLog.push(parts.map(String).join(" ")),
        }),
    );
    const root = await app.open(world);
    poolOf(world.controller)
      .getSocket(AGENT)
      ?.subscribe((event) => {
        if (event.type === "error") socketLog.push(`error ${JSON.stringify(event)}`);
      });
    const link = { deviceKey: Buffer.alloc(32) } as Link;
    await welcome(network, clock, link, undefined);
    const send = async (frame: object | string) => {
      await act(async () => {
        link.peer.sendSealed(frame);
        await flush();
      });
    };
    let step = 0;
    const check = async (frame: Record<string, unknown>) => {
      step += 1;
      const text = toJson(frame);
      const label = `${String(frame.t)}: ${text.length > 300 ? `${text.slice(0, 300)}…` : text}`;
      // a conversation of its own, so that the good message is among the first rows drawn
      if (link.peer.ws.readyState !== WS_OPEN) await welcome(network, clock, link, link.peer.ws);
      await send({ t: "session_opened", session_key: `case-${step}` });
      // the stream, not the whole window: the sidebar keeps the left session's last words as its preview
      const stream = () => root.querySelector(".orv-chat-stream")?.textContent ?? "";
      await until(`${label}: the session opened`, () => !stream().includes(`хорошо #${step - 1}#`));
      await send(text);
      for (let round = 0; round < 5; round += 1) await act(async () => await flush());
      // a rekey the desktop answered sets the device key of the links after it
      const answer = link.peer.written().find((entry) => entry.frame.t === "rekey")?.frame.cpk;
      if (typeof answer === "string" && typeof frame.spk === "string") {
        const cpk = b64urlDecode(answer, 32);
        link.deviceKey = peerDeviceKey(x25519Shared(REKEY_PAIR.privateKey, cpk), REKEY_PAIR.publicKey, cpk);
        await act(async () => link.peer.ws.finishClose(1006));
      }
      // the good message, sent again on a new link when the frame's refusal closed the one it went on
      const good = `хорошо #${step}#`;
      const shown = () => root.textContent?.includes(good) === true;
      for (let tries = 1; !shown(); tries += 1) {
        if (tries > 3)
          throw new Error(
            `${label}: the good message never showed; the window: ${root.textContent?.slice(0, 400)}; the connection's log: ${socketLog
              .slice(-12)
              .map((line) => line.slice(0, 240))
              .join(" / ")}`,
          );
        if (link.peer.ws.readyState !== WS_OPEN) await welcome(network, clock, link, link.peer.ws);
        await send({ t: "msg", id: `good-${step}`, role: "assistant", text: good, ts: NOW_S });
        await until(`${label}: the good message`, () => shown() || link.peer.ws.readyState !== WS_OPEN).catch(() => undefined);
      }
      expect(uncaught, label).toEqual([]);
      expect($$(root, ".orv-shell .orv-rail"), label).toHaveLength(1);
      expect(
        $$(root, ".orv-pane-failed").map((note) => note.textContent),
        label,
      ).toEqual([]);
      if (Object.values(ROW_FAILED_TEXTS).some((text) => root.textContent?.includes(text)))
        placeholders.set(String(frame.t), [...(placeholders.get(String(frame.t)) ?? []), label]);
    };

    for (const [index, t] of FRAME_TYPES.entries()) {
      await check({ t, ...GOOD_FRAMES[t] });
      await fc.assert(
        fc.asyncProperty(fc.array(fc.tuple(fc.nat(), fc.nat()), { minLength: 1, maxLength: 3 }), (changes) => check(hostileFrame(t, changes))),
        { seed: SEED + index, numRuns: RUNS_PER_TYPE, endOnFailure: true },
      );
    }
  });
});
