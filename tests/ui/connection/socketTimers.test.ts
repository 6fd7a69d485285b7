// The connection's timer rules with an in-memory WebSocket and a manual clock: reconnect backoff
// with jitter, the keepalive's pong budget and re-ping, and the loss of the transport.
import { describe, expect, it } from "vitest";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import type { StoredConnection } from "../../../ui/connection/agents/agentIndex";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeClock, FakeNetwork, flush, type FakeWebSocket } from "./fakeTransport";

const RELAY = "wss://relay.example/ws?room=dev-d1";
const PLAIN_DEVICE: StoredConnection = { deviceId: "d1", deviceKey: "A".repeat(43), e2e: false, server: RELAY };

function setup(options: { random?: number; stored?: StoredConnection } = {}) {
  const clock = new FakeClock();
  const network = new FakeNetwork();
  const store = new MemoryConnectionStore(options.stored ?? PLAIN_DEVICE);
  const socket = new OrvSocket({
    store,
    WebSocket: network.factory,
    clock,
    random: () => options.random ?? 0.5,
    log: () => undefined,
    rankRelays: async (relays) => relays.map((relay) => relay.url),
  });
  const states: string[] = [];
  const rtts: (number | null)[] = [];
  socket.subscribe((event) => {
    if (event.type === "state") states.push(event.state);
  });
  socket.subscribeRtt((rtt) => rtts.push(rtt));
  return { clock, network, store, socket, states, rtts };
}

/** Connects over a plain session: the agent answers the upgrading hello with a plain welcome. */
async function connectPlain(env: ReturnType<typeof setup>): Promise<FakeWebSocket> {
  const attempt = env.socket.connect("Orv Desktop");
  await flush();
  const ws = env.network.last;
  ws.open();
  ws.receive({ t: "welcome", device_id: "d1", features: [] });
  await flush();
  await attempt;
  return ws;
}

describe("reconnect backoff", () => {
  it.each([
    [0, [800, 1600, 3200, 6400, 12800, 24000, 24000]],
    [0.999999, [1200, 2400, 4800, 9600, 19200, 36000, 36000]],
  ])("with jitter draw %d the delays are %j", async (draw, expected) => {
    const env = setup({ random: draw });
    env.network.refuse = new Error("no network");
    await expect(env.socket.connect()).rejects.toThrow("no network");
    const delays: number[] = [];
    for (let i = 0; i < expected.length; i += 1) {
      const delay = env.clock.delayOf(env.socket.lifecycle.reconnectTimer) as number;
      delays.push(delay);
      env.clock.advance(delay);
      await flush();
    }
    expect(delays).toEqual(expected);
    expect(env.socket.getState()).toBe("error");
  });

  it("starts again at the first range after a welcome", async () => {
    const env = setup({ random: 0 });
    env.network.refuse = new Error("down");
    await expect(env.socket.connect()).rejects.toThrow("down");
    env.clock.advance(800);
    await flush();
    expect(env.clock.delayOf(env.socket.lifecycle.reconnectTimer)).toBe(1600);
    env.network.refuse = null;
    env.socket.lifecycle.cancelReconnect();
    const ws = await connectPlain(env);
    expect(env.socket.lifecycle.reconnectAttempt).toBe(0);
    ws.finishClose(1006);
    await flush();
    expect(env.socket.getState()).toBe("connecting");
    expect(env.clock.delayOf(env.socket.lifecycle.reconnectTimer)).toBe(800);
  });

  it("a lost local-network link reconnects at once, straight to the stored server, and still counts", async () => {
    const env = setup({ random: 0, stored: { ...PLAIN_DEVICE, e2e: false, localServer: "wss://192.168.1.5:8790" } });
    const attempt = env.socket.connect();
    await flush();
    const local = env.network.last;
    expect(local.url).toBe("wss://192.168.1.5:8790");
    local.open();
    local.receive({ t: "welcome", device_id: "d1", features: [] });
    await flush();
    await attempt;
    local.finishClose(1006);
    await flush();
    expect(env.clock.delayOf(env.socket.lifecycle.reconnectTimer)).toBe(0);
    expect(env.socket.lifecycle.reconnectAttempt).toBe(1);
    env.clock.advance(0);
    await flush();
    expect(env.network.last.url).toBe("wss://relay.example/ws?room=dev-d1&role=frontend");
  });

  it("two connects while the first runs share one attempt and one WebSocket", async () => {
    const env = setup();
    const first = env.socket.connect();
    const second = env.socket.connect("other name");
    expect(second).toBe(first);
    await flush();
    expect(env.network.sockets).toHaveLength(1);
  });

  it("without stored credentials ends in pairing and schedules nothing", async () => {
    const env = setup();
    env.store.record = null;
    await expect(env.socket.connect()).rejects.toThrow("pairing_required");
    expect(env.socket.getState()).toBe("pairing");
    expect(env.socket.lifecycle.reconnectTimer).toBeNull();
  });

  it("a connect during a forget fails with connection_forgetting and changes nothing", async () => {
    const env = setup();
    const forget = env.socket.disconnectAndForget();
    await expect(env.socket.connect()).rejects.toThrow("connection_forgetting");
    await forget;
    expect(env.store.record).toBeNull();
    expect(env.socket.getState()).toBe("disconnected");
  });

  it("the stored server times out with connection_timeout and reconnects", async () => {
    const env = setup();
    const attempt = env.socket.connect();
    await flush();
    env.clock.advance(8000);
    await expect(attempt).rejects.toThrow("connection_timeout");
    expect(env.socket.getState()).toBe("error");
    expect(env.socket.lifecycle.reconnectTimer).not.toBeNull();
  });
});

describe("keepalive", () => {
  it("pings at once after the welcome; the round trip reads null until the first pong", async () => {
    const env = setup();
    const ws = await connectPlain(env);
    expect(ws.sentTypes()).toEqual(["hello", "ping"]);
    expect(env.socket.getLastRttMs()).toBeNull();
    env.clock.advance(120);
    ws.receive({ t: "pong" });
    await flush();
    expect(env.socket.getLastRttMs()).toBe(120);
    expect(env.rtts).toEqual([null, 120]);
  });

  it("re-pings once 1800 ms after a slow pong, once per cycle", async () => {
    const env = setup();
    const ws = await connectPlain(env);
    env.clock.advance(300);
    ws.receive({ t: "pong" });
    await flush();
    expect(env.socket.getLastRttMs()).toBe(300);
    env.clock.advance(1799);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(1);
    env.clock.advance(1);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(2);
    env.clock.advance(400);
    ws.receive({ t: "pong" });
    await flush();
    expect(env.socket.getLastRttMs()).toBe(400);
    env.clock.advance(5000);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(2);
    // the next tick opens a new cycle: a slow pong may re-ping again
    env.clock.advance(25000 - 300 - 1800 - 400 - 5000);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(3);
    env.clock.advance(500);
    ws.receive({ t: "pong" });
    await flush();
    env.clock.advance(1800);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(4);
  });

  it("a pong with no ping outstanding changes nothing", async () => {
    const env = setup();
    const ws = await connectPlain(env);
    env.clock.advance(50);
    ws.receive({ t: "pong" });
    await flush();
    env.clock.advance(900);
    ws.receive({ t: "pong" });
    await flush();
    expect(env.socket.getLastRttMs()).toBe(50);
    env.clock.advance(1800);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(1);
  });

  it("no pong within 10000 ms loses the transport: connecting and a reconnect", async () => {
    const env = setup({ random: 0 });
    const ws = await connectPlain(env);
    env.clock.advance(9999);
    expect(env.socket.getState()).toBe("connected");
    env.clock.advance(1);
    expect(env.socket.getState()).toBe("connecting");
    expect(env.socket.link.socket).toBeNull();
    expect(ws.readyState).not.toBe(1);
    expect(env.clock.delayOf(env.socket.lifecycle.reconnectTimer)).toBe(800);
    expect(env.states.slice(-2)).toEqual(["connected", "connecting"]);
  });

  it("a missing pong is forgiven while an upload is pending; the next tick pings again", async () => {
    const env = setup();
    const ws = await connectPlain(env);
    env.socket.transfers.pendingUploads.set("u1", { resolveReady: () => {}, resolveComplete: () => {}, reject: () => {} });
    env.clock.advance(10000);
    expect(env.socket.getState()).toBe("connected");
    expect(env.socket.keepalive.awaitingPong).toBe(false);
    env.clock.advance(15000);
    expect(ws.sentTypes().filter((t) => t === "ping")).toHaveLength(2);
    // a late pong still measures from the last ping
    env.clock.advance(40);
    ws.receive({ t: "pong" });
    await flush();
    expect(env.socket.getLastRttMs()).toBe(40);
  });

  it("a ping that arrives before the welcome is a protocol failure (nothing can answer it yet)", async () => {
    const env = setup();
    const events: string[] = [];
    env.socket.subscribe((event) => {
      if (event.type === "error") events.push(String(event.frame.message));
    });
    const attempt = env.socket.connect();
    await flush();
    const ws = env.network.last;
    ws.open();
    ws.receive({ t: "ping" });
    await flush();
    expect(events).toEqual(["not_connected"]);
    expect(ws.closedWith).toEqual({ code: 4003, reason: "bad_frame" });
    await expect(attempt).rejects.toThrow("protocol_error");
  });
});

describe("pair refusals before any connection", () => {
  it("a malformed agent key fails with the decoding error and leaves the state pairing", async () => {
    const env = setup();
    await expect(env.socket.pair("wss://relay.example/ws", "ABCDEFGH", "Orv Desktop", undefined, "AAAA")).rejects.toThrow("Decoded value must be 32 bytes");
    expect(env.socket.getState()).toBe("pairing");
    expect(env.network.sockets).toHaveLength(0);
  });

  it("a pairing during a forget fails with connection_forgetting; a forget cancels a running pairing", async () => {
    const env = setup();
    const forget = env.socket.disconnectAndForget();
    await expect(env.socket.pair("wss://relay.example/ws", "ABCDEFGH", "Orv Desktop")).rejects.toThrow("connection_forgetting");
    await forget;
    const pairing = env.socket.pair("wss://relay.example/ws", "ABCDEFGH", "Orv Desktop");
    await flush();
    expect(env.network.last.url).toBe("wss://relay.example/ws?role=frontend&room=pair-ABCDEFGH");
    await env.socket.disconnectAndForget();
    await expect(pairing).rejects.toThrow("connection_cancelled");
  });
});
