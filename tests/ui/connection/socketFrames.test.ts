// Inbound frames and the live gate on an in-memory connection with session keys.
import { describe, expect, it, vi } from "vitest";
import { LIVE_OVERFLOW_GRACE_MS, LIVE_SEND_BUFFER_LIMIT } from "../../../ui/connection/live/liveGate";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import { BURST_FRAMES, BURST_SLICE_MS } from "../../../ui/connection/socket/socketLink";
import { LARGE_STEP_PAUSE_MS, OWN_TASK_FRAME_CHARS } from "../../../ui/connection/socket/socketOpen";
import { MAX_INBOUND_FRAME_CHARS } from "../../../ui/connection/socket/socketSession";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeClock, FakeNetwork, flush } from "./fakeTransport";
import { audio, header, liveCall, start } from "./liveFixture";
import { RELAY, connectSealed, e2eDevice } from "./sealedPeer";

const errorsOf = (events: SocketEvent[]) =>
  events.filter((event): event is Extract<SocketEvent, { type: "error" }> => event.type === "error").map((event) => event.frame);

describe("welcome routes", () => {
  it.each([
    [
      "a single relay stores no list; a refused local server is stored as none",
      { relays: [{ url: "wss://a.example/ws?room=dev-d1", server_rtt_ms: 5 }], local_server: "ws://8.8.8.8:1" },
      { relays: [], localServer: undefined, server: RELAY },
    ],
    [
      "several relays are stored; an allowed local server is kept; relay_server moves the stored server",
      {
        relays: [
          { url: "wss://a.example/ws", server_rtt_ms: 5 },
          { url: "wss://b.example/ws", server_rtt_ms: null },
        ],
        local_server: "ws://192.168.1.9:8790",
        relay_server: "wss://relay2.example/ws?room=pair-X&role=frontend",
      },
      {
        relays: [
          { url: "wss://a.example/ws", server_rtt_ms: 5 },
          { url: "wss://b.example/ws", server_rtt_ms: null },
        ],
        localServer: "ws://192.168.1.9:8790",
        server: "wss://relay2.example/ws?room=dev-d1",
      },
    ],
  ])("%s", async (_name, welcome, expected) => {
    const { store } = await connectSealed({ welcome });
    expect(store.record?.relays).toEqual(expected.relays);
    expect(store.record?.localServer).toBe(expected.localServer);
    expect(store.record?.server).toBe(expected.server);
  });

  it("a relay_server is ignored when the stored server is a direct URL", async () => {
    const device = e2eDevice("ws://192.168.1.9:8790");
    const { store } = await connectSealed({ ...device, welcome: { relay_server: "wss://relay.example/ws" } });
    expect(store.record?.server).toBe("ws://192.168.1.9:8790");
  });
});

describe("a listener that throws", () => {
  it("costs only its frame: logged, not acknowledged, the other listeners hear it and the link stays", async () => {
    const log: unknown[][] = [];
    const { socket, ws, peer, events } = await connectSealed({ log: (...parts) => log.push(parts) });
    const failing = socket.subscribe((event) => {
      if (event.type === "message" && event.frame.id === "m1") throw new Error("listener fault");
    });
    const before = events.length;
    peer.sendSealed({ t: "msg", id: "m1", text: "first" });
    peer.sendSealed({ t: "msg", id: "m2", text: "second" });
    await flush();
    failing();
    expect(events.slice(before).flatMap((event) => (event.type === "message" ? [event.frame.id] : []))).toEqual(["m1", "m2"]);
    expect(peer.written().flatMap((entry) => (entry.frame.t === "ack" ? [entry.frame.id] : []))).toEqual(["m2"]);
    expect(log).toContainEqual(["[Orv] a listener failed on message", expect.objectContaining({ message: "listener fault" })]);
    expect(ws.closedWith).toBeNull();
    expect(errorsOf(events)).toEqual([]);
  });
});

describe("frames the conversation cannot read", () => {
  it.each([
    ["sessions without items", { t: "sessions" }],
    ["sessions whose items are no list", { t: "sessions", items: { s1: true } }],
    ["an approval without id", { t: "approval", choices: [{ data: "yes" }] }],
    ["a clarify whose id is a number", { t: "clarify", id: 7, question: "?" }],
    ["a transcript without for_id", { t: "transcript", text: "hello" }],
    ["a transcript without text", { t: "transcript", for_id: "m1" }],
    ["an ack without id", { t: "ack" }],
    ["a draft whose id is an object", { t: "draft", id: { n: 1 }, text: "…" }],
    ["an echo of the user's message without text", { t: "msg", id: "u1", role: "user" }],
    ["a device list without items", { t: "devices_list_result" }],
    ["a device list whose items are an object", { t: "devices_list_result", items: { d1: {} } }],
    ["a channel list without channels", { t: "channels_result", send_approval_mode: "chat" }],
    ["a channel list whose channels are text", { t: "channels_result", channels: "mail" }],
    ["a status answer without its list of unknown ids", { t: "msg_status_result", accepted: ["a"] }],
    ["a status answer naming an id that is not text", { t: "msg_status_result", accepted: [1], unknown: [] }],
  ])("%s is dropped with one log line and reaches no listener; the link stays", async (_name, frame) => {
    const log: unknown[][] = [];
    const { ws, peer, events } = await connectSealed({ log: (...parts) => log.push(parts) });
    const before = events.length;
    const logged = log.length;
    peer.sendSealed(frame);
    await flush();
    expect(events.slice(before)).toEqual([]);
    expect(log.slice(logged)).toEqual([["[Orv] frame dropped:", expect.stringMatching(new RegExp(`^${frame.t} without `))]]);
    expect(ws.closedWith).toBeNull();
    peer.sendSealed({ t: "typing", on: true });
    await flush();
    expect(events.slice(before).map((event) => event.type)).toContain("typing");
  });

  it("a history page with rows that can't be read reaches its listeners with the others, each left out logged once; the link stays", async () => {
    const log: unknown[][] = [];
    const { ws, peer, events } = await connectSealed({ log: (...parts) => log.push(parts) });
    const before = events.length;
    const logged = log.length;
    peer.sendSealed({ t: "history", session_key: "s", messages: [{ id: "a" }, null, "row", { id: "b" }] });
    await flush();
    const heard = events.slice(before).flatMap((event) => (event.type === "history" ? [event.frame.messages.map((row) => row.id)] : []));
    expect(heard).toEqual([["a", "b"]]);
    expect(log.slice(logged)).toEqual([
      ["[Orv] history row dropped:", 1],
      ["[Orv] history row dropped:", 2],
    ]);
    expect(ws.closedWith).toBeNull();
  });

  it("members of the wrong type are left out, so listeners read only what the frame types promise", async () => {
    const { peer, events } = await connectSealed();
    const before = events.length;
    peer.sendSealed({ t: "typing", on: "yes", status: 5 });
    peer.sendSealed({ t: "msg", id: 9, role: "assistant", text: "hi", ts: "soon", reply_to: null, draft_id: true });
    peer.sendSealed({ t: "draft", id: 3 });
    peer.sendSealed({ t: "history", messages: [], session_key: 4, has_more: "yes" });
    peer.sendSealed({ t: "approval", id: "a1", choices: [{ data: "ok" }, { label: "no data" }], description: 1, command: "ls" });
    await flush();
    expect(events.slice(before).flatMap((event) => ("frame" in event ? [event.frame] : []))).toEqual([
      { t: "typing", on: false },
      { t: "msg", text: "hi", role: "assistant" },
      { t: "draft", id: 3, text: "" },
      { t: "history", messages: [], has_more: false },
      { t: "approval", id: "a1", choices: [{ data: "ok" }], command: "ls" },
    ]);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a welcome's device id and name", { t: "welcome", device_id: 4, agent_name: ["x"], voice: 1 }, { t: "welcome", voice: 1 }],
    [
      "session rows that are no objects, and their key, title and time of another type",
      { t: "sessions", items: [null, "s", { session_key: 1, title: 2, last_ts: "x", active: true }, { session_key: "k", title: "T", last_ts: 5 }] },
      { t: "sessions", items: [{ active: true }, { session_key: "k", title: "T", last_ts: 5 }] },
    ],
    [
      "a choice's label of another type",
      {
        t: "clarify",
        id: "c",
        choices: [
          { data: "a", label: 3 },
          { data: "b", label: "B" },
        ],
      },
      { t: "clarify", id: "c", choices: [{ data: "a" }, { data: "b", label: "B" }] },
    ],
    ["the session state's model and provider", { t: "state", model: 1, provider: null, cache_timer: {} }, { t: "state", cache_timer: {} }],
    [
      "a document's texts and numbers of another type",
      { t: "document", id: 1, attachment_id: "a", mime: 5, name: { x: 1 }, caption: ["c"], size: "9", ts: "now", data_b64: "AA", archived: true },
      { t: "document", attachment_id: "a", data_b64: "AA", archived: true },
    ],
    ["a voice message's length and address", { t: "voice", id: "v", duration_ms: "long", url: 7, queued: true }, { t: "voice", id: "v", queued: true }],
    [
      "device rows without a text id, names and times of another type, the current mark read as true or false",
      {
        t: "devices_list_result",
        items: [{ name: "x" }, null, { device_id: 7 }, { device_id: "d", name: 5, last_seen: "soon", paired_at: 10, current: "yes" }, { device_id: "e" }],
      },
      {
        t: "devices_list_result",
        items: [
          { device_id: "d", paired_at: 10, current: true },
          { device_id: "e", current: false },
        ],
      },
    ],
    [
      "channel rows without a text id, texts of another type; a login that is no object; a pairing in another form is empty",
      {
        t: "channels_result",
        channels: [3, { kind: "mail" }, { id: "m", kind: "mail", label: 1, email: "e", last_error: false }],
        send_approval_mode: 2,
        tg_auth: "qr",
        wa_pair: "x",
      },
      { t: "channels_result", channels: [{ id: "m", kind: "mail", email: "e" }], wa_pair: {} },
    ],
    [
      "a login's address and a pairing's texts of another type; a pairing that is null",
      { t: "channels_result", channels: [], tg_auth: { login_id: 5, step: "qr", qr_url: 1 }, wa_pair: null },
      { t: "channels_result", channels: [], tg_auth: { login_id: 5, step: "qr" } },
    ],
    [
      "a pairing's texts of another type",
      { t: "channels_result", channels: [], wa_pair: { channel_id: 1, qr: "Q", pairing_code: [], connected: false } },
      { t: "channels_result", channels: [], wa_pair: { qr: "Q", connected: false } },
    ],
    [
      "a picker's providers that are no objects, models without a text id; a missing label is the id",
      {
        t: "picker",
        kind: "model",
        id: 3,
        providers: [
          "openai",
          {
            slug: 1,
            models: [
              { id: "gpt", contextWindow: "big", favorite: true },
              { label: "no id" },
              { id: 5, label: "five" },
              { id: "o1", label: "O1", contextWindow: 200 },
            ],
          },
          { slug: "local", models: "all" },
        ],
      },
      {
        t: "picker",
        kind: "model",
        providers: [
          {
            models: [
              { id: "gpt", label: "gpt", favorite: true },
              { id: "o1", label: "O1", contextWindow: 200 },
            ],
          },
          { slug: "local", models: [] },
        ],
      },
    ],
    ["a picker without providers", { t: "picker", kind: "model", id: "p" }, { t: "picker", kind: "model", id: "p", providers: [] }],
    [
      "a message's attachments that cannot be read, and the members an agent adds to one",
      {
        t: "msg",
        id: "m1",
        text: "hello",
        queued: "yes",
        task: { step: 1 },
        attachments: [
          null,
          { name: "a.png", mime: "image/png", size: 3 },
          { kind: "image", name: "b.png", mime: "image/png", size: -1 },
          { kind: "image", name: "c.png", mime: "image/png", size: 3, uri: "/etc/passwd", archived: "yes", voice: 1, id: "c" },
        ],
      },
      {
        t: "msg",
        id: "m1",
        text: "hello",
        task: { step: 1 },
        // The address stays for the state layer, which keeps only a path into the agent's own folder.
        attachments: [{ kind: "image", name: "c.png", mime: "image/png", size: 3, archived: false, id: "c", uri: "/etc/passwd" }],
      },
    ],
    [
      "a message's attachments that are no list",
      { t: "msg", id: "m2", text: "hi", attachments: "a.png", queued: true },
      { t: "msg", id: "m2", text: "hi", queued: true },
    ],
    [
      "a media frame's marks of another type read as true or false",
      { t: "voice", id: "v", archived: "yes", queued: 1, preview: 0 },
      { t: "voice", id: "v", queued: true, preview: false },
    ],
    [
      "an archive page's rows that are no objects and its cursor of another type",
      { t: "archive_list_result", req: "r", items: [null, { id: "a" }], next_cursor: 5 },
      { t: "archive_list_result", req: "r", items: [{ id: "a" }] },
    ],
    ["a voice state's voice as it comes", { t: "voice_state", voice: { name: 5 } }, { t: "voice_state", voice: { name: 5 } }],
  ])("%s: left out before any listener hears the frame", async (_name, sent, heard) => {
    const { peer, events } = await connectSealed();
    const before = events.length;
    peer.sendSealed(sent);
    await flush();
    expect(events.slice(before).flatMap((event) => ("frame" in event ? [event.frame] : []))).toEqual([heard]);
  });
});

describe("a large frame is opened, parsed and checked in tasks of their own and reaches the listeners in a fourth", () => {
  const messageIds = (events: SocketEvent[]) => events.flatMap((event) => (event.type === "message" ? [event.frame.id] : []));
  const large = { t: "msg", id: "large", text: "x".repeat(OWN_TASK_FRAME_CHARS) };
  // Before the open, the parse, the checks and the listeners: each a turn after the timers already
  // due, a zero-delay timer and a short pause.
  const TIMERS = 8;
  /** Waits until the inbound chain waits for a timer, then runs it. */
  const hop = async (clock: FakeClock) => {
    await vi.waitFor(() => expect(clock.dueWithin(LARGE_STEP_PAUSE_MS)).toBe(1));
    clock.advance(LARGE_STEP_PAUSE_MS);
  };

  it("each after zero-delay timers, with the frames behind it still in order", async () => {
    const { peer, events, clock } = await connectSealed();
    peer.sendSealed(large);
    peer.sendSealed({ t: "msg", id: "small-1", text: "a" });
    peer.sendSealed({ t: "msg", id: "small-2", text: "b" });
    const acks = () => peer.written().flatMap((entry) => (entry.frame.t === "ack" ? [entry.frame.id] : []));
    for (let k = 0; k < TIMERS; k += 1) {
      await vi.waitFor(() => expect(clock.dueWithin(LARGE_STEP_PAUSE_MS)).toBe(1));
      await flush();
      expect(messageIds(events)).toEqual([]);
      expect(acks()).toEqual([]);
      clock.advance(LARGE_STEP_PAUSE_MS);
    }
    await vi.waitFor(() => expect(messageIds(events)).toEqual(["large", "small-1", "small-2"]));
    expect(acks()).toEqual(["large", "small-1", "small-2"]);
  });

  it("a close of its socket while it waits, before the decode or after it, waits for it, as for any frame that came before the close", async () => {
    for (const closeAfterTimers of [0, 1, TIMERS / 2, TIMERS - 1]) {
      const { peer, events, clock, ws } = await connectSealed();
      const from = events.length;
      const heard = () => events.slice(from).flatMap((event) => (event.type === "state" ? [event.state] : event.type === "message" ? [event.frame.id] : []));
      peer.sendSealed(large);
      for (let k = 0; k < closeAfterTimers; k += 1) await hop(clock);
      await vi.waitFor(() => expect(clock.dueWithin(LARGE_STEP_PAUSE_MS)).toBe(1));
      ws.finishClose(1006);
      await flush();
      expect(heard()).toEqual([]);
      for (let k = closeAfterTimers; k < TIMERS; k += 1) await hop(clock);
      await vi.waitFor(() => expect(heard()).toEqual(["large", "connecting"]));
    }
  });
});

describe("a burst is worked on in slices, each begun in a task of its own", () => {
  const messageIds = (events: SocketEvent[]) => events.flatMap((event) => (event.type === "message" ? [event.frame.id] : []));

  it("the message tasks only note its frames; a slice whose time is spent waits for a zero-delay timer; all are heard and acked in order", async () => {
    const { socket, peer, events, clock } = await connectSealed();
    const ids = Array.from({ length: 3 * BURST_FRAMES }, (_, k) => `m${k}`);
    // Hearing this frame takes the slice's whole time.
    const slow = ids[2 * BURST_FRAMES]!;
    socket.subscribe((event) => {
      if (event.type === "message" && event.frame.id === slow) clock.time += BURST_SLICE_MS;
    });
    for (const id of ids) peer.sendSealed({ t: "msg", id, text: id });
    await vi.waitFor(() => expect(clock.dueWithin(0)).toBe(1));
    await flush();
    // the frames before the burst began are heard at once, those of the burst wait for the timer
    const before = messageIds(events);
    expect(before.length).toBeGreaterThan(0);
    expect(before.length).toBeLessThanOrEqual(BURST_FRAMES);
    expect(before).toEqual(ids.slice(0, before.length));
    clock.advance(0);
    await vi.waitFor(() => expect(clock.dueWithin(0)).toBe(1));
    await flush();
    expect(messageIds(events)).toEqual(ids.slice(0, ids.indexOf(slow) + 1));
    clock.advance(0);
    await vi.waitFor(() => expect(messageIds(events)).toEqual(ids));
    await vi.waitFor(() => expect(peer.written().flatMap((entry) => (entry.frame.t === "ack" ? [entry.frame.id] : []))).toEqual(ids));
  });
});

describe("keepalive frames behind a burst", () => {
  const messageIds = (events: SocketEvent[]) => events.flatMap((event) => (event.type === "message" ? [event.frame.id] : []));
  const timings = { pongTimeoutMs: 200, pongBudgetSlackMs: 0 };

  it("a pong behind a burst that takes longer to hear than the pong may is taken when it arrives: the link stays and every frame is heard", async () => {
    const { socket, peer, events, clock, ws } = await connectSealed({ timings });
    expect(ws.sent).toContain('{"t":"ping"}');
    const from = events.length;
    // hearing each message takes a whole slice: the burst takes twice the pong's time to be heard
    socket.subscribe((event) => {
      if (event.type === "message") clock.time += BURST_SLICE_MS;
    });
    const ids = Array.from({ length: (2 * timings.pongTimeoutMs) / BURST_SLICE_MS + BURST_FRAMES }, (_, k) => `m${k}`);
    for (const id of ids) peer.sendSealed({ t: "msg", id, text: id });
    peer.sendPlain({ t: "pong" });
    // Opening a sealed frame is work of its own, which a loaded machine finishes later: the slices'
    // zero-delay timers are run until every frame is heard.
    await vi.waitFor(
      () => {
        clock.advance(0);
        expect(messageIds(events)).toEqual(ids);
      },
      { timeout: 10_000, interval: 1 },
    );
    expect(events.slice(from).filter((event) => event.type === "state")).toEqual([]);
    expect(ws.closedWith).toBeNull();
  });

  it("a ping behind a burst is answered when it arrives, before the burst's acks", async () => {
    const { peer, events, clock } = await connectSealed();
    const ids = Array.from({ length: 2 * BURST_FRAMES }, (_, k) => `m${k}`);
    for (const id of ids) peer.sendSealed({ t: "msg", id, text: id });
    peer.sendPlain({ t: "ping" });
    expect(peer.writtenTypes().filter((type) => type === "pong" || type === "ack")).toEqual(["pong"]);
    // Opening a sealed frame is work of its own, which a loaded machine finishes later: the slices'
    // zero-delay timers are run until every frame is heard.
    await vi.waitFor(
      () => {
        clock.advance(0);
        expect(messageIds(events)).toEqual(ids);
      },
      { timeout: 10_000, interval: 1 },
    );
  });
});

describe("frames after the welcome", () => {
  it("background capability adds its feature once and removes it again", async () => {
    const { socket, peer } = await connectSealed();
    peer.sendSealed({ t: "background_capability", available: true });
    peer.sendSealed({ t: "background_capability", available: true });
    await flush();
    expect(socket.getWelcome()?.features).toEqual(["live_v1", "background_media_v1"]);
    peer.sendSealed({ t: "background_capability", available: false });
    await flush();
    expect(socket.getWelcome()?.features).toEqual(["live_v1"]);
  });

  it("a cb_ack yields a confirm_result only with a boolean success", async () => {
    const { peer, events } = await connectSealed();
    peer.sendSealed({ t: "cb_ack", id: "a1", choice: "yes", success: true });
    peer.sendSealed({ t: "cb_ack", id: "a2", choice: "yes", success: "true" });
    await flush();
    const types = events.filter((event) => event.type === "callback_ack" || event.type === "confirm_result").map((event) => event.type);
    expect(types).toEqual(["callback_ack", "confirm_result", "callback_ack"]);
  });

  it("a state frame reports its countdown before itself; session_opened clears it and updates the session key", async () => {
    const { socket, peer, events } = await connectSealed();
    const timer = { provider: "anthropic", ttl_sec: 300, last_activity_ts: 1, expires_at: 301, server_now: 2, exact: true };
    peer.sendSealed({ t: "state", provider: "anthropic", cache_timer: timer });
    await flush();
    const tail = events.slice(-2).map((event) => event.type);
    expect(tail).toEqual(["cache_timer", "session_state"]);
    expect(socket.getCacheTimerSnapshot()?.provider).toBe("anthropic");
    peer.sendSealed({ t: "session_opened", session_key: "s-2" });
    await flush();
    expect(socket.getCacheTimerSnapshot()).toBeNull();
    expect(socket.getWelcome()?.session_key).toBe("s-2");
  });

  it("leaving connected clears the countdown before the state event", async () => {
    const { socket, peer, events, ws } = await connectSealed();
    const timer = { provider: "anthropic", ttl_sec: 300, last_activity_ts: 1, expires_at: 301, server_now: 2, exact: true };
    peer.sendSealed({ t: "state", provider: "anthropic", cache_timer: timer });
    await flush();
    const from = events.length;
    ws.finishClose(1006);
    await flush();
    expect(events.slice(from).map((event) => (event.type === "state" ? `state:${event.state}` : event.type))).toEqual(["cache_timer", "state:connecting"]);
    expect(socket.getWelcome()).not.toBeNull();
  });

  it("an envelope before any session keys exist is refused", async () => {
    const network = new FakeNetwork();
    const store = new MemoryConnectionStore({ deviceId: "d1", deviceKey: "A".repeat(43), e2e: false, server: RELAY });
    const socket = new OrvSocket({ store, WebSocket: network.factory, clock: new FakeClock(), log: () => undefined });
    const events: SocketEvent[] = [];
    socket.subscribe((event) => events.push(event));
    const attempt = socket.connect();
    await flush();
    network.last.open();
    network.last.receive({ t: "welcome", device_id: "d1", features: [] });
    await flush();
    await attempt;
    network.last.receive({ t: "e", n: "AAAAAAAAAAAAAAAA", c: "AAAAAAAAAAAAAAAAAAAAAA" });
    await flush();
    expect(errorsOf(events).map((frame) => frame.message)).toEqual(["Encrypted frame before E2E setup"]);
  });

  it("a paired frame on a connection that is not pairing is refused, even before the welcome", async () => {
    const device = e2eDevice(RELAY);
    const network = new FakeNetwork();
    const store = new MemoryConnectionStore(device.stored);
    const socket = new OrvSocket({ store, WebSocket: network.factory, clock: new FakeClock(), log: () => undefined });
    const events: SocketEvent[] = [];
    socket.subscribe((event) => events.push(event));
    const attempt = socket.connect();
    await flush();
    network.last.open();
    network.last.receive({ t: "paired", device_id: "d1", device_key: "B".repeat(43) });
    await expect(attempt).rejects.toThrow("protocol_error");
    expect(errorsOf(events).map((frame) => frame.message)).toEqual(["Unexpected paired frame"]);
    expect(store.record?.deviceKey).toBe(device.stored.deviceKey);
    expect(store.calls).toEqual([]);
  });

  it("an envelope longer than the inbound bound is refused and the link stays, with the next frame heard", async () => {
    const { ws, events, peer } = await connectSealed();
    ws.receive(`{"t":"e","n":"AAAAAAAAAAAAAAAA","c":"${"A".repeat(MAX_INBOUND_FRAME_CHARS)}"}`);
    peer.sendSealed({ t: "msg", role: "assistant", text: "after it" });
    await flush();
    expect(errorsOf(events).map((frame) => [frame.code, frame.message])).toEqual([["bad_frame", "Frame too large"]]);
    expect(ws.closedWith).toBeNull();
    expect(events.filter((event) => event.type === "message").map((event) => (event.frame as { text?: string }).text)).toEqual(["after it"]);
  });

  it("a text longer than the inbound bound before the welcome is a protocol failure", async () => {
    const device = e2eDevice(RELAY);
    const network = new FakeNetwork();
    const socket = new OrvSocket({ store: new MemoryConnectionStore(device.stored), WebSocket: network.factory, clock: new FakeClock(), log: () => undefined });
    const events: SocketEvent[] = [];
    socket.subscribe((event) => events.push(event));
    const attempt = socket.connect();
    await flush();
    network.last.open();
    network.last.receive(`{"t":"e","n":"AAAAAAAAAAAAAAAA","c":"${"A".repeat(MAX_INBOUND_FRAME_CHARS)}"}`);
    await expect(attempt).rejects.toThrow("protocol_error");
    expect(errorsOf(events).map((frame) => frame.message)).toEqual(["Frame too large"]);
    expect(network.last.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
  });

  it("a binary message is not a frame", async () => {
    const { ws, events } = await connectSealed();
    ws.onmessage?.({ data: new Uint8Array([123, 125]) });
    await flush();
    expect(errorsOf(events).map((frame) => frame.code)).toEqual(["bad_frame"]);
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
  });
});

describe("local-network plaintext", () => {
  it("a wss:// direct URL asks for it and a welcome that agrees lets frames go plain", async () => {
    const device = e2eDevice("wss://192.168.1.9:8790");
    const { socket, ws, peer } = await connectSealed({ ...device, welcome: { lan_plaintext: true } });
    expect(JSON.parse(ws.sent[0] as string)).toMatchObject({ t: "hello", v: 2, lan_plaintext: true });
    socket.send({ t: "tasks_list", req: "r1" });
    expect(peer.written().at(-1)).toEqual({ frame: { t: "tasks_list", req: "r1" }, sealed: false });
    peer.sendPlain({ t: "typing", on: true });
    await flush();
    expect(socket.getState()).toBe("connected");
  });

  it("without the welcome's agreement the session stays sealed; a relay URL never asks", async () => {
    const device = e2eDevice("wss://192.168.1.9:8790");
    const { socket, peer } = await connectSealed(device);
    socket.send({ t: "tasks_list", req: "r1" });
    expect(peer.written().at(-1)?.sealed).toBe(true);
    const relayed = await connectSealed();
    expect(JSON.parse(relayed.ws.sent[0] as string).lan_plaintext).toBeUndefined();
  });
});

describe("live gate", () => {
  it("renumbers live audio on the wire and lets control frames overtake it", async () => {
    const { socket, peer, runDeferred } = await liveCall();
    socket.sendLive(audio(7));
    socket.sendLive(audio(7));
    socket.send({ t: "tasks_list", req: "h1" });
    socket.sendLive(audio(9));
    runDeferred();
    const live = peer.written().filter((entry) => entry.frame.t !== "ping");
    expect(live.map((entry) => [entry.frame.t, entry.frame.seq ?? entry.frame.req])).toEqual([
      ["live.start", undefined],
      ["tasks_list", "h1"],
      ["live.audio", 0],
      ["live.audio", 1],
      ["live.audio", 2],
    ]);
    expect(live.every((entry) => entry.sealed)).toBe(true);
  });

  it("drops audio while the send buffer is full and fails the call only once it stays full for the grace time", async () => {
    const { socket, ws, peer, events, clock, runDeferred } = await liveCall();
    const wireAudio = () =>
      peer
        .written()
        .filter((entry) => entry.frame.t === "live.audio")
        .map((entry) => entry.frame.seq);
    // a backlog sent in one go meets a buffer the socket has not reported sent yet
    ws.bufferedAmount = LIVE_SEND_BUFFER_LIMIT + 1;
    for (let seq = 0; seq < 3; seq += 1) socket.sendLive(audio(seq));
    socket.send({ t: "tasks_list", req: "h1" });
    runDeferred();
    expect(wireAudio()).toEqual([]);
    expect(peer.written().at(-1)?.frame).toMatchObject({ t: "tasks_list", req: "h1" });
    // drained, the audio goes on with the next wire number
    ws.bufferedAmount = 0;
    socket.sendLive(audio(3));
    runDeferred();
    expect(wireAudio()).toEqual([0]);
    expect(socket.liveActive).toBe(true);

    ws.bufferedAmount = LIVE_SEND_BUFFER_LIMIT + 1;
    socket.sendLive(audio(4));
    runDeferred();
    clock.advance(LIVE_OVERFLOW_GRACE_MS - 1);
    socket.sendLive(audio(5));
    runDeferred();
    expect(socket.liveActive).toBe(true);
    clock.advance(1);
    socket.sendLive(audio(6));
    runDeferred();
    expect(wireAudio()).toEqual([0]);
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
    expect(events.at(-1)).toEqual({ type: "live", frame: { t: "live.error", v: 1, reason: "LIVE_TRANSPORT_OVERFLOW", retryable: false } });
    expect(socket.liveActive).toBe(false);
  });

  it("refuses bulk frames during a call", async () => {
    const { socket } = await liveCall();
    expect(() => socket.send({ t: "msg", id: "m", text: "x" })).toThrow("LIVE_BULK_PAUSED");
    expect(() => socket.send({ t: "upload_chunk", id: "u", seq: 0, data_b64: "AA==" })).toThrow("LIVE_BULK_PAUSED");
    expect(() => socket.sendLive(start("req-2"))).toThrow("LIVE_SESSION_ACTIVE");
  });

  it("holds a start back while closing and sends it once the agent confirms the end", async () => {
    const { socket, peer, runDeferred } = await liveCall();
    socket.sendLive({ t: "live.stop", ...header, request_id: "req-1:stop", reason: "user" });
    expect(peer.writtenTypes().at(-1)).toBe("live.stop");
    socket.sendLive(start("req-2"));
    expect(() => socket.sendLive(start("req-3"))).toThrow("LIVE_CLOSING");
    socket.sendLive(audio(0));
    runDeferred();
    expect(
      peer
        .writtenTypes()
        .filter((t) => t.startsWith("live."))
        .at(-1),
    ).toBe("live.stop");
    peer.sendSealed({ t: "live.closed", ...header, reason: "user" });
    await flush();
    runDeferred();
    const last = peer.written().at(-1)?.frame;
    expect(last).toMatchObject({ t: "live.start", request_id: "req-2" });
    expect(socket.liveActive).toBe(true);
  });

  it("no end within the close timer fails the transport: 4003, bad_frame and a local live.error", async () => {
    const { socket, ws, events, clock, peer } = await liveCall();
    peer.sendPlain({ t: "pong" });
    await flush();
    socket.sendLive({ t: "live.stop", ...header, request_id: "req-1:stop" });
    clock.advance(10000);
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
    expect(errorsOf(events).at(-1)).toMatchObject({ code: "bad_frame", message: "LIVE_CLOSE_TIMEOUT" });
    expect(events.at(-1)).toEqual({ type: "live", frame: { t: "live.error", v: 1, reason: "LIVE_CLOSE_TIMEOUT", retryable: false } });
    expect(socket.liveActive).toBe(false);
  });

  it("a closing call ended by the agent's error fails with its reason", async () => {
    const { socket, peer, events } = await liveCall();
    socket.sendLive({ t: "live.stop", ...header, request_id: "req-1:stop" });
    peer.sendSealed({ t: "live.error", ...header, reason: "provider_down", retryable: false });
    await flush();
    expect(errorsOf(events).at(-1)).toMatchObject({ code: "bad_frame", message: "provider_down" });
  });

  it("transfers wait for the end of a call and resume after the frame that ended it", async () => {
    const { socket, peer, events } = await liveCall();
    const order: string[] = [];
    const waiting = socket.waitForLiveEnd().then(() => order.push("resumed"));
    expect(errorsOf(events).at(-1)).toMatchObject({ code: "live_bulk_paused" });
    socket.subscribe((event) => {
      if (event.type === "live") order.push(event.frame.t);
    });
    peer.sendSealed({ t: "live.closed", ...header, reason: "agent" });
    await flush();
    await waiting;
    expect(order).toEqual(["live.closed", "resumed"]);
  });

  it("live frames need the agent's live_v1 and a sealed or agreed-plain session", async () => {
    const { socket, peer, events, ws } = await connectSealed({ welcome: { features: [] } });
    expect(() => socket.sendLive(start())).toThrow("LIVE_NOT_NEGOTIATED");
    peer.sendSealed({ t: "live.closed", v: 1, reason: "x" });
    await flush();
    expect(errorsOf(events).at(-1)).toMatchObject({ code: "bad_frame", message: "LIVE_NOT_NEGOTIATED" });
    expect(ws.closedWith?.code).toBe(4003);
  });
});
