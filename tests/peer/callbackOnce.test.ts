// An approval answer delivered over the connection or, when it is down, over a one-shot
// callback-only connection to the fake agent: hello, welcome, "cb", "cb_ack".
import { randomBytes } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { SERVER_CALLBACK_LIMIT_MS } from "../../ui/connection/socket/callbackOnce";
import { systemClock, type Clock } from "../../ui/connection/platform/clock";
import { FakeAgent, type AgentSession, type PeerDevice } from "./agent";
import { FakeRelay } from "./relay";
import { FAST_TIMINGS, MemoryConnectionStore, makeSocket, shutDown, until, wsFactory } from "./harness";

const DATA = "appr:0123456789ab:once";

let relay: FakeRelay;
let agent: FakeAgent;
let device: PeerDevice;
let store: MemoryConnectionStore;
let socket: OrvSocket | null;

/**
 * Real time, except the server attempt's own limit: it passes when the test calls `pass`, so the
 * agent has the callback by then however slow the machine (a shortened real limit could end the
 * attempt before its connection was even open).
 */
function heldLimitClock(): { clock: Clock; pass: () => void } {
  let held: (() => void) | undefined;
  const clock: Clock = {
    ...systemClock,
    setTimeout: (callback, delayMs) => {
      if (delayMs !== SERVER_CALLBACK_LIMIT_MS) return systemClock.setTimeout(callback, delayMs);
      held = callback;
      return systemClock.setTimeout(() => undefined, 0);
    },
  };
  return { clock, pass: () => held?.() };
}

function storedDevice(e2e: boolean, extra: { localServer?: string; deviceKey?: string } = {}): MemoryConnectionStore {
  device = agent.addDevice({ e2e });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  return new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e,
    server: relay.roomUrl(room),
    ...extra,
  });
}

/** A socket that never connected: the callback must go over a connection of its own. */
function idleSocket(connectionStore: MemoryConnectionStore, clock?: Clock): OrvSocket {
  socket = new OrvSocket({ store: connectionStore, WebSocket: wsFactory(), timings: FAST_TIMINGS, log: () => undefined, clock });
  return socket;
}

/** A port nobody listens on. */
async function deadUrl(): Promise<string> {
  const { createServer } = await import("node:net");
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.address() as { port: number }).port;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return `ws://127.0.0.1:${port}`;
}

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent();
  socket = null;
});

afterEach(async () => {
  if (socket) shutDown(socket);
  await agent.stop();
  await relay.stop();
});

describe("delivery", () => {
  it("goes over the connection when it is up", async () => {
    store = storedDevice(true);
    socket = makeSocket(store);
    const started = agent.nextSession();
    await socket.connect("Orv Desktop");
    const session = await started;
    await socket.sendCallbackOnce(DATA);
    await until(() => session.framesOf("cb").length === 1);
    expect(session.framesOf("cb")).toEqual([{ t: "cb", data: DATA }]);
    expect(agent.sessions).toHaveLength(1);
  });

  it.each([true, false])("with end-to-end %s: a dead local server, then the stored server over its own connection", async (e2e) => {
    store = storedDevice(e2e, { localServer: await deadUrl() });
    const started = agent.nextSession();
    await idleSocket(store).sendCallbackOnce(DATA);
    const session = await started;
    const hello = session.received[0]?.frame;
    expect(hello).toMatchObject({ t: "hello", v: e2e ? 2 : 1, device_name: "Desktop", app_version: "1.0.0-desktop", callback_only: true });
    expect(Object.keys(hello ?? {}).at(-1)).toBe("callback_only");
    const cb = session.received.find((entry) => entry.frame.t === "cb");
    expect(cb).toEqual({ frame: { t: "cb", data: DATA }, sealed: true });
    expect(session.violations).toEqual([]);
    // the attempt closed its connection after the acknowledgement
    expect((await session.closed).code).toBeGreaterThan(0);
    // an upgraded version 1 device is now marked end-to-end
    expect(store.record?.e2e).toBe(true);
  });

  it("a hello whose MAC the agent cannot verify fails with the agent's code", async () => {
    store = storedDevice(true, { deviceKey: base64UrlEncode(randomBytes(32)) });
    await expect(idleSocket(store).sendCallbackOnce(DATA)).rejects.toThrow("unauthorized");
  });

  it("a rekey during the attempt is saved, and the connection's next hello uses the new key", async () => {
    store = storedDevice(true);
    agent.requests.silent.add("cb");
    const started = agent.nextSession();
    const delivered = idleSocket(store).sendCallbackOnce(DATA);
    const session = await started;
    await session.waitFor("cb");
    const oldKey = store.record?.deviceKey;
    await session.rekey();
    await until(() => store.record?.deviceKey !== oldKey);
    session.send({ t: "cb_ack", id: "0123456789ab", choice: "once", success: true });
    await delivered;
    expect(store.record?.deviceKey).toBe(base64UrlEncode(agent.deviceKeyOf(device.deviceId) as Buffer));

    socket = makeSocket(store);
    const next = agent.nextSession();
    await socket.connect("Orv Desktop");
    expect((await next).received[0]?.frame).toMatchObject({ t: "hello", v: 2 });
    expect(socket.getState()).toBe("connected");
  });
});

describe("failures", () => {
  it.each([
    ["always instead of once or deny", "appr:0123456789ab:always"],
    ["upper-case hex", "appr:0123456789AB:once"],
    ["text after the choice", "appr:0123456789ab:once "],
  ])("invalid data (%s) sends nothing", async (_name, data) => {
    store = storedDevice(true);
    await expect(idleSocket(store).sendCallbackOnce(data)).rejects.toThrow("invalid_callback");
    expect(agent.sessions).toHaveLength(0);
  });

  it("without stored credentials: pairing_required", async () => {
    await expect(idleSocket(new MemoryConnectionStore(null)).sendCallbackOnce(DATA)).rejects.toThrow("pairing_required");
  });

  it("a plaintext message on an end-to-end attempt is a bad frame; a plaintext ping is not", async () => {
    store = storedDevice(true);
    agent.requests.silent.add("cb");
    const started = agent.nextSession();
    const delivered = idleSocket(store).sendCallbackOnce(DATA);
    const outcome = delivered.catch((error: Error) => error.message);
    const session = await started;
    await session.waitFor("cb");
    session.sendPlain({ t: "ping" });
    session.sendPlain({ t: "msg", id: "x", role: "assistant", text: "plain" });
    expect(await outcome).toBe("bad_frame");
    await session.closed;
  });

  it("an agent that never acknowledges: callback_timeout, and the connection is closed", async () => {
    store = storedDevice(true);
    agent.requests.silent.add("cb");
    const started = agent.nextSession();
    const limit = heldLimitClock();
    const delivered = idleSocket(store, limit.clock).sendCallbackOnce(DATA);
    const outcome = delivered.catch((error: Error) => error.message);
    const session = await started;
    await session.waitFor("cb");
    limit.pass();
    expect(await outcome).toBe("callback_timeout");
    await session.closed;
  });

  it("a rekey that arrives plain fails the attempt and changes no stored key", async () => {
    agent.behaviour.upgradeV1 = false;
    store = storedDevice(false);
    agent.requests.silent.add("cb");
    const before = store.record?.deviceKey;
    const started = agent.nextSession();
    const delivered = idleSocket(store).sendCallbackOnce(DATA);
    const outcome = delivered.catch((error: Error) => error.message);
    const session: AgentSession = await started;
    await session.waitFor("cb");
    session.sendPlain({ t: "rekey", spk: base64UrlEncode(randomBytes(32)) });
    expect(await outcome).toBe("bad_frame");
    expect(store.record?.deviceKey).toBe(before);
    expect(store.calls).not.toContain("updateKey");
  });
});
