// An established end-to-end session against the fake agent: acks, rekey, misbehaviour, refusals.
import { randomBytes } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import type { SocketEvent } from "../../ui/connection/socketTypes";
import { FakeAgent, type AgentSession, type PeerDevice } from "./agent";
import { FakeRelay } from "./relay";
import { MemoryConnectionStore, badFrameMessage, eventLog, makeSocket, nextEvent, shutDown, until, type WireLog } from "./harness";

let relay: FakeRelay;
let agent: FakeAgent;
let socket: OrvSocket;
let store: MemoryConnectionStore;
let device: PeerDevice;
let session: AgentSession;
let events: SocketEvent[];
let wire: WireLog;

async function connectDevice(e2e = true): Promise<void> {
  device = agent.addDevice({ e2e });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  store = new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e,
    server: relay.roomUrl(room),
  });
  wire = { sent: [] };
  socket = makeSocket(store, wire);
  events = eventLog(socket);
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
}

function room(): string {
  return `dev-${device.deviceId}`;
}

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent({ features: ["history", "live_v1", "background_capability_v1"] });
});

afterEach(async () => {
  if (socket) shutDown(socket);
  await agent.stop();
  await relay.stop();
});

describe("inbound messages", () => {
  it("writes the ack of a message once every listener has heard it, also for the user's own echo", async () => {
    await connectDevice();
    const before = wire.sent.length;
    const writesAtListener: number[] = [];
    socket.subscribe((event) => {
      if (event.type === "message") writesAtListener.push(wire.sent.length - before);
    });
    const acked = session.waitFor("ack");
    session.send({ t: "msg", id: "m-1", role: "user", text: "echo" });
    expect(await acked).toEqual({ t: "ack", id: "m-1" });
    // no write happened before the listener ran: the ack follows the message being taken
    expect(writesAtListener).toEqual([0]);
    expect(JSON.parse(wire.sent[before] as string).t).toBe("e");
    expect(session.received.filter((entry) => entry.frame.t === "ack").every((entry) => entry.sealed)).toBe(true);
  });

  it("a message without an id gets no ack; an agent message without text is a protocol failure", async () => {
    await connectDevice();
    session.send({ t: "msg", role: "assistant", text: "no id" });
    await nextEvent(socket, (event) => event.type === "message");
    session.send({ t: "msg", id: "m-2", role: "assistant" });
    await until(() => badFrameMessage(events).length > 0);
    expect(session.framesOf("ack")).toEqual([]);
    expect(events.filter((event) => event.type === "message")).toHaveLength(1);
    expect((await session.closed).code).toBe(4003);
  });

  it("frames sealed ahead go out in their order, and a frame sent meanwhile waits behind the last of them", async () => {
    await connectDevice();
    const heard: string[] = [];
    socket.subscribe((event) => {
      if (event.type === "message") heard.push(event.frame.text);
    });
    session.sealAhead(["a-1", "a-2", "a-3"].map((text, i) => ({ t: "msg", id: `a${i}`, role: "assistant", text })));
    session.send({ t: "msg", id: "now", role: "assistant", text: "sent meanwhile" });
    expect(session.releaseAhead(2)).toBe(1);
    await until(() => heard.length === 2);
    expect(session.releaseAhead(2)).toBe(0);
    await until(() => heard.length === 4);
    expect(heard).toEqual(["a-1", "a-2", "a-3", "sent meanwhile"]);
    expect(badFrameMessage(events)).toEqual([]);
  });

  it("subscribes to background capability after a welcome that offers it", async () => {
    await connectDevice();
    await until(() => session.framesOf("background_subscribe").length === 1);
  });

  it("answers pings and measures the round trip", async () => {
    await connectDevice();
    await until(() => socket.getLastRttMs() !== null);
    expect(socket.getLastRttMs()).toBeGreaterThanOrEqual(0);
    session.sendPlain({ t: "ping" });
    await until(() => session.framesOf("pong").length === 1);
  });
});

describe("rekey", () => {
  it("switches both directions to the new key; the old key is refused afterwards", async () => {
    await connectDevice();
    const oldKey = store.record?.deviceKey;
    const answer = await session.rekey();
    expect(typeof answer.cpk).toBe("string");
    expect(session.received.at(-1)?.sealed).toBe(true);
    await until(() => store.record?.deviceKey !== oldKey);
    expect(store.record?.deviceKey).toBe(base64UrlEncode(device.deviceKey));

    session.send({ t: "msg", id: "after", role: "assistant", text: "new keys" });
    const message = await nextEvent(socket, (event) => event.type === "message");
    expect(message).toMatchObject({ frame: { id: "after" } });
    await until(() => session.framesOf("ack").length === 1);

    // a frame sealed under the previous key (a fresh sealer, counter 0) no longer opens
    const { PeerSealer, peerDirectionKeys, b64urlDecode } = await import("./crypto");
    const stale = new PeerSealer(peerDirectionKeys(b64urlDecode(oldKey as string), device.deviceId).s2c, device.deviceId, "s2c");
    session.sendRaw(JSON.stringify(stale.seal({ t: "typing", on: true })));
    await until(() => badFrameMessage(events).length > 0);
    expect((await session.closed).code).toBe(4003);
  });

  it("a rekey on a plain session is unexpected", async () => {
    agent.behaviour.upgradeV1 = false;
    await connectDevice(false);
    session.sendPlain({ t: "rekey", spk: base64UrlEncode(randomBytes(32)) });
    await until(() => badFrameMessage(events).includes("Unexpected rekey"));
  });
});

describe("misbehaviour switches after the welcome", () => {
  it.each([
    ["a replayed counter", { counter: 0n }, "Replayed or rolled-back E2E counter"],
    ["a changed nonce prefix", { prefix: randomBytes(4) }, "Nonce prefix changed within connection"],
    ["a broken tag", { corruptTag: true }, undefined],
  ])("%s closes the connection with 4003 and a bad_frame event", async (_name, tampering, message) => {
    await connectDevice();
    session.send({ t: "typing", on: false });
    await nextEvent(socket, (event) => event.type === "typing");
    session.sendTampered({ t: "typing", on: true }, tampering);
    const closed = await session.closed;
    expect(closed).toEqual({ code: 4003, reason: "bad_frame" });
    const messages = badFrameMessage(events);
    expect(messages).toHaveLength(1);
    if (message) expect(messages[0]).toBe(message);
    expect(store.record).not.toBeNull();
    // an authenticated link that closes reconnects by itself
    await until(() => socket.getState() === "connected" && agent.sessions.length === 2);
  });

  it("a plain state frame on an encrypted session is refused; a plain ping and error are not", async () => {
    await connectDevice();
    session.sendPlain({ t: "error", code: "rate_limited", message: "slow down" });
    await nextEvent(socket, (event) => event.type === "error" && event.frame.code === "rate_limited");
    session.sendPlain({ t: "state", provider: "x" });
    await until(() => badFrameMessage(events).length === 1);
    expect(badFrameMessage(events)).toEqual(["Plaintext frame on E2E connection"]);
  });

  it("a plain paired frame after the welcome cannot replace the device key", async () => {
    await connectDevice();
    const key = store.record?.deviceKey;
    relay.inject(room(), JSON.stringify({ t: "paired", device_id: device.deviceId, device_key: base64UrlEncode(randomBytes(32)) }));
    await until(() => badFrameMessage(events).length === 1);
    expect(badFrameMessage(events)).toEqual(["Unexpected paired frame"]);
    expect(store.record?.deviceKey).toBe(key);
    expect(store.record?.e2e).toBe(true);
    expect(store.calls).not.toContain("savePaired");
  });
});

describe("unauthorized", () => {
  it("an unsealed refusal injected into an encrypted session keeps the credentials", async () => {
    await connectDevice();
    relay.inject(room(), JSON.stringify({ t: "error", code: "unauthorized", message: "revoked" }));
    await until(() => badFrameMessage(events).length === 1);
    expect(store.record).not.toBeNull();
    expect(store.calls).not.toContain("clear");
    await until(() => socket.getState() === "connected" && agent.sessions.length === 2);
  });

  it("a sealed refusal clears the credentials and stops reconnecting", async () => {
    await connectDevice();
    session.send({ t: "error", code: "unauthorized", message: "revoked" });
    await until(() => socket.getState() === "pairing");
    expect(store.record).toBeNull();
    expect(socket.lifecycle.manualClose).toBe(true);
    expect(socket.lifecycle.reconnectTimer).toBeNull();
    expect(socket.getWelcome()).toBeNull();
  });

  it("on a plain (non end-to-end) session a plain refusal stops reconnecting but keeps the credentials", async () => {
    agent.behaviour.upgradeV1 = false;
    await connectDevice(false);
    session.sendPlain({ t: "error", code: "unauthorized" });
    await until(() => socket.getState() === "pairing");
    expect(store.record).not.toBeNull();
    expect(socket.lifecycle.reconnectTimer).toBeNull();
  });

  it("a refusal the relay injects before the welcome keeps the credentials; the next start connects", async () => {
    device = agent.addDevice({ e2e: true });
    agent.serveRoom(relay.url, room());
    store = new MemoryConnectionStore({
      deviceId: device.deviceId,
      deviceKey: base64UrlEncode(device.deviceKey),
      e2e: true,
      server: relay.roomUrl(room()),
    });
    socket = makeSocket(store);
    events = eventLog(socket);
    relay.delayMs = 300;
    const attempt = socket.connect();
    await relay.waitForFrontend(room());
    relay.inject(room(), JSON.stringify({ t: "error", code: "unauthorized", message: "revoked" }));
    await expect(attempt).rejects.toThrow("unauthorized");
    expect(socket.getState()).toBe("pairing");
    expect(socket.lifecycle.reconnectTimer).toBeNull();
    expect(store.record).not.toBeNull();
    expect(store.calls).not.toContain("clear");
    shutDown(socket);

    relay.delayMs = 0;
    socket = makeSocket(store);
    await socket.connect();
    expect(socket.getState()).toBe("connected");
  });

  it("the local server refusing a relay-paired agent fails only that attempt", async () => {
    const stranger = new FakeAgent();
    const localUrl = await stranger.listenDirect();
    try {
      device = agent.addDevice({ e2e: true });
      agent.serveRoom(relay.url, room());
      store = new MemoryConnectionStore({
        deviceId: device.deviceId,
        deviceKey: base64UrlEncode(device.deviceKey),
        e2e: true,
        server: relay.roomUrl(room()),
        localServer: localUrl,
      });
      socket = makeSocket(store);
      events = eventLog(socket);
      await socket.connect();
      expect(socket.getState()).toBe("connected");
      expect(stranger.sessions).toHaveLength(1);
      expect(events.some((event) => event.type === "error")).toBe(false);
      expect(store.record).not.toBeNull();
    } finally {
      await stranger.stop();
    }
  });
});
