// The order in which a connection tries the local server, the ranked relays and the stored server,
// the move from a relay to the local network, and forgetting.
import { describe, expect, it } from "vitest";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import { DEFAULT_TIMINGS } from "../../../ui/connection/socketTypes";
import type { StoredConnection } from "../../../ui/connection/agents/agentIndex";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeClock, FakeNetwork, flush } from "./fakeTransport";
import { SealedPeer, e2eDevice } from "./sealedPeer";

const STORED = "wss://relay-a.example/ws?room=dev-d1";
const RELAY_A = { url: "wss://relay-a.example/ws?room=dev-d1", server_rtt_ms: 10 };
const RELAY_B = { url: "wss://relay-b.example/ws?room=dev-d1", server_rtt_ms: 10 };

function setup(stored: StoredConnection, ranked: string[] = []) {
  const clock = new FakeClock();
  const network = new FakeNetwork();
  const store = new MemoryConnectionStore(stored);
  const ranking: unknown[] = [];
  const socket = new OrvSocket({
    store,
    WebSocket: network.factory,
    clock,
    random: () => 0,
    log: () => undefined,
    rankRelays: async (relays) => {
      ranking.push(relays);
      return ranked;
    },
  });
  const states: string[] = [];
  socket.subscribe((event) => {
    if (event.type === "state") states.push(event.state);
  });
  return { clock, network, store, socket, states, ranking };
}

describe("connect order", () => {
  it("tries the answering relay, then the stored server; only the last failure is reported", async () => {
    const device = e2eDevice(STORED, { relays: [RELAY_A, RELAY_B] });
    const env = setup(device.stored, [RELAY_B.url]);
    const attempt = env.socket.connect();
    await flush();
    expect(env.network.last.url).toBe("wss://relay-b.example/ws?room=dev-d1&role=frontend");
    env.clock.advance(8000);
    await flush();
    expect(env.network.last.url).toBe("wss://relay-a.example/ws?room=dev-d1&role=frontend");
    env.clock.advance(8000);
    await expect(attempt).rejects.toThrow("connection_timeout");
    expect(env.network.sockets).toHaveLength(2);
    expect(env.socket.getState()).toBe("error");
  });

  it("a stored relay list with a single entry is not ranked", async () => {
    const device = e2eDevice(STORED, { relays: [RELAY_B] });
    const env = setup(device.stored, [RELAY_B.url]);
    void env.socket.connect().catch(() => undefined);
    await flush();
    expect(env.ranking).toEqual([]);
    expect(env.network.sockets.map((ws) => ws.url)).toEqual(["wss://relay-a.example/ws?room=dev-d1&role=frontend"]);
  });

  it("an end-to-end device tries its local server first for 1000 ms; a plain device never tries a ws:// one", async () => {
    const device = e2eDevice(STORED, { localServer: "ws://192.168.1.5:8790" });
    const env = setup(device.stored);
    void env.socket.connect().catch(() => undefined);
    await flush();
    expect(env.network.last.url).toBe("ws://192.168.1.5:8790");
    env.clock.advance(999);
    await flush();
    expect(env.network.sockets).toHaveLength(1);
    env.clock.advance(1);
    await flush();
    expect(env.network.last.url).toBe("wss://relay-a.example/ws?room=dev-d1&role=frontend");

    const plain = setup({ ...device.stored, e2e: false });
    void plain.socket.connect().catch(() => undefined);
    await flush();
    expect(plain.network.sockets.map((ws) => ws.url)).toEqual(["wss://relay-a.example/ws?room=dev-d1&role=frontend"]);
  });

  it("an unsealed refusal on a ranked relay ends the attempt: cancelled, pairing, no reconnect, credentials kept", async () => {
    const device = e2eDevice(STORED, { relays: [RELAY_A, RELAY_B] });
    const env = setup(device.stored, [RELAY_B.url, RELAY_A.url]);
    const attempt = env.socket.connect();
    await flush();
    env.network.last.open();
    env.network.last.receive({ t: "error", code: "unauthorized" });
    await expect(attempt).rejects.toThrow("connection_cancelled");
    expect(env.socket.getState()).toBe("pairing");
    expect(env.network.sockets).toHaveLength(1);
    expect(env.socket.lifecycle.reconnectTimer).toBeNull();
    expect(env.store.record).not.toBeNull();
  });
});

describe("switch to the local network", () => {
  async function connectedOnRelay() {
    const device = e2eDevice(STORED, { localServer: "ws://192.168.1.5:8790" });
    const env = setup(device.stored);
    // the local server does not answer at first
    const attempt = env.socket.connect();
    await flush();
    env.network.last.finishClose(1006);
    await flush();
    const relay = env.network.last;
    relay.open();
    // the welcome announces the local server again (a welcome without one removes it)
    new SealedPeer(relay, device.key).sendSealed({ t: "welcome", device_id: "d1", features: [], local_server: "ws://192.168.1.5:8790" });
    await flush();
    await attempt;
    relay.receive({ t: "pong" });
    await flush();
    return { ...env, device, relay };
  }

  it("moves to the local server at the next tick once it accepts a WebSocket", async () => {
    const env = await connectedOnRelay();
    expect(env.socket.getActiveServer()).toContain("relay-a");
    env.clock.advance(25000);
    await flush();
    const probe = env.network.last;
    expect(probe.url).toBe("ws://192.168.1.5:8790");
    probe.open();
    await flush();
    expect(probe.sent).toEqual([]);
    env.relay.receive({ t: "pong" }); // the tick's ping answered
    await flush();
    const local = env.network.last;
    expect(local).not.toBe(probe);
    expect(local.url).toBe("ws://192.168.1.5:8790");
    expect(env.relay.readyState).not.toBe(1);
    local.open();
    new SealedPeer(local, env.device.key).sendSealed({ t: "welcome", device_id: "d1", features: [] });
    await flush();
    expect(env.socket.getState()).toBe("connected");
    expect(env.socket.getActiveServer()).toBe("ws://192.168.1.5:8790");
    expect(env.states.slice(-2)).toEqual(["connecting", "connected"]);
  });

  it("moves only once the tick's ping is answered: what the relay still carries comes first", async () => {
    const env = await connectedOnRelay();
    env.clock.advance(25000);
    await flush();
    env.network.last.open(); // the local server is reachable
    await flush();
    const sockets = env.network.sockets.length;
    env.clock.advance(DEFAULT_TIMINGS.pongTimeoutMs - 1);
    await flush();
    expect(env.network.sockets).toHaveLength(sockets);
    expect(env.relay.readyState).toBe(1);
    env.relay.receive({ t: "pong" });
    await flush();
    expect(env.network.sockets).toHaveLength(sockets + 1);
    expect(env.network.last.url).toBe("ws://192.168.1.5:8790");
  });

  it("stays on the relay while an upload is pending", async () => {
    const env = await connectedOnRelay();
    env.socket.transfers.pendingUploads.set("u1", { resolveReady: () => {}, resolveComplete: () => {}, reject: () => {} });
    const before = env.network.sockets.length;
    env.clock.advance(25000);
    await flush();
    expect(env.network.sockets).toHaveLength(before);
    expect(env.socket.getActiveServer()).toContain("relay-a");
  });
});

describe("forgetting", () => {
  it("waits for a running store write, clears, and then fails with that write's error", async () => {
    const device = e2eDevice(STORED);
    const env = setup(device.stored);
    let failWrite: (error: Error) => void = () => {};
    env.store.updateRoutes = () =>
      new Promise<void>((_resolve, reject) => {
        failWrite = reject;
      });
    void env.socket.connect().catch(() => undefined);
    await flush();
    env.network.last.open();
    new SealedPeer(env.network.last, device.key).sendSealed({ t: "welcome", device_id: "d1", features: [] });
    await flush();
    expect(env.socket.storeWrites.size).toBe(1);
    const forget = env.socket.disconnectAndForget();
    await flush();
    expect(env.store.record).not.toBeNull();
    expect(env.socket.getState()).toBe("disconnected");
    failWrite(new Error("disk full"));
    await expect(forget).rejects.toThrow("disk full");
    expect(env.store.record).toBeNull();
    expect(env.socket.lifecycle.forgetting).toBe(false);
    expect(env.socket.lifecycle.manualClose).toBe(true);
    await expect(env.socket.connect()).rejects.toThrow("pairing_required");
  });
});
