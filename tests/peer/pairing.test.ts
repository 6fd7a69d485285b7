// Pairing and reconnecting against the fake relay and agent over loopback.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import { FakeAgent } from "./agent";
import { FakeRelay } from "./relay";
import { MemoryConnectionStore, badFrameMessage, eventLog, makeSocket, shutDown, until, type WireLog } from "./harness";
import { BAD_DEVICE_ID_TEXT, PROTOCOL_FAILURE_TEXT, failureMessage } from "../../ui/dialogs/pairing/deliverTargets";

let relay: FakeRelay;
let agent: FakeAgent;
const sockets: OrvSocket[] = [];

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent();
});

afterEach(async () => {
  for (const socket of sockets.splice(0)) shutDown(socket);
  await agent.stop();
  await relay.stop();
});

function track(socket: OrvSocket): OrvSocket {
  sockets.push(socket);
  return socket;
}

/** Everything the desktop wrote after its first frame, except keepalive, must be an envelope. */
function unsealedAfterFirst(wire: WireLog): string[] {
  return wire.sent.slice(1).filter((text) => {
    const t = (JSON.parse(text) as { t: string }).t;
    return t !== "e" && t !== "ping" && t !== "pong";
  });
}

describe("pairing version 2 and reconnecting with the hello MAC", () => {
  it("pairs through a relay whose host does not say relay, keeps the device room and reconnects sealed", async () => {
    const { ticket, spk } = agent.createTicket({ v2: true, relay: relay.url });
    const store = new MemoryConnectionStore();
    const wire: WireLog = { sent: [] };
    const socket = track(makeSocket(store, wire));
    const events = eventLog(socket);

    const welcome = await socket.pair(relay.url, ticket, "Orv Desktop", `pair-${ticket}`, spk);
    expect(welcome.device_id).toBeTruthy();
    expect(socket.getState()).toBe("connected");
    const deviceId = String(welcome.device_id);
    const device = agent.devices.get(deviceId);
    expect(device?.e2e).toBe(true);
    expect(store.record).toMatchObject({ deviceId, e2e: true, deviceKey: base64UrlEncode(device?.deviceKey as Buffer) });
    // the stored server keeps a room, so the relay is still recognised as one
    const stored = new URL(store.record?.server as string);
    expect(stored.searchParams.get("room")).toBe(`dev-${deviceId}`);
    expect(stored.searchParams.get("role")).toBeNull();
    expect(JSON.parse(wire.sent[0] as string)).toMatchObject({ t: "pair", v: 2, ticket, device_name: "Orv Desktop" });
    await until(() => wire.sent.some((text) => text.includes('"ping"')));
    expect(unsealedAfterFirst(wire)).toEqual([]);
    expect(events.filter((event) => event.type === "welcome")).toHaveLength(1);
    shutDown(socket);

    const again: WireLog = { sent: [] };
    const second = track(makeSocket(store, again));
    const sessionStarted = agent.nextSession();
    const rewelcome = await second.connect("Orv Desktop");
    expect(rewelcome.device_id).toBe(deviceId);
    const session = await sessionStarted;
    expect(session.received[0]?.frame).toMatchObject({ t: "hello", v: 2, device_id: deviceId, device_name: "Orv Desktop" });
    expect(second.getState()).toBe("connected");
    expect(new URL(second.getActiveServer()).searchParams.get("role")).toBe("frontend");
  });

  it("a wrong MAC is refused by the agent, unsealed: credentials kept, state pairing, no reconnect", async () => {
    const device = agent.addDevice({ e2e: true });
    agent.serveRoom(relay.url, `dev-${device.deviceId}`);
    const store = new MemoryConnectionStore({
      deviceId: device.deviceId,
      deviceKey: base64UrlEncode(new Uint8Array(32).fill(7)),
      e2e: true,
      server: relay.roomUrl(`dev-${device.deviceId}`),
    });
    const socket = track(makeSocket(store));
    const events = eventLog(socket);
    await expect(socket.connect()).rejects.toThrow("unauthorized");
    expect(store.record).not.toBeNull();
    expect(store.calls).not.toContain("clear");
    expect(socket.getState()).toBe("pairing");
    expect(socket.lifecycle.reconnectTimer).toBeNull();
    expect(events.some((event) => event.type === "error" && event.frame.code === "unauthorized")).toBe(true);
  });
});

describe("pairing version 1 and the end-to-end upgrade", () => {
  it("pairs plain, upgrades on the next hello, then says hello version 2", async () => {
    const { ticket } = agent.createTicket({ v2: false, relay: relay.url });
    const store = new MemoryConnectionStore();
    const wire: WireLog = { sent: [] };
    const socket = track(makeSocket(store, wire));
    const welcome = await socket.pair(relay.url, ticket, "Orv Desktop", `pair-${ticket}`);
    const deviceId = String(welcome.device_id);
    expect(store.record).toMatchObject({ deviceId, e2e: false });
    expect(JSON.parse(wire.sent[0] as string)).toEqual({ t: "pair", v: 1, ticket, device_name: "Orv Desktop" });
    shutDown(socket);

    const upgrading = track(makeSocket(store));
    const firstSession = agent.nextSession();
    await upgrading.connect("Orv Desktop");
    expect((await firstSession).received[0]?.frame).toMatchObject({ t: "hello", v: 1, upgrade_e2e: true });
    await until(() => store.record?.e2e === true);
    expect(upgrading.session.keyed).toBe(true);
    shutDown(upgrading);

    const third = track(makeSocket(store));
    const thirdSession = agent.nextSession();
    await third.connect("Orv Desktop");
    expect((await thirdSession).received[0]?.frame).toMatchObject({ t: "hello", v: 2, device_id: deviceId });
  });

  it("a sealed welcome without e2e keeps the session plain", async () => {
    agent.behaviour.upgradeV1 = false;
    const device = agent.addDevice({ e2e: false });
    agent.serveRoom(relay.url, `dev-${device.deviceId}`);
    const store = new MemoryConnectionStore({
      deviceId: device.deviceId,
      deviceKey: base64UrlEncode(device.deviceKey),
      e2e: false,
      server: relay.roomUrl(`dev-${device.deviceId}`),
    });
    const socket = track(makeSocket(store));
    await socket.connect();
    expect(socket.session.keyed).toBe(false);
    expect(store.record?.e2e).toBe(false);
  });
});

describe("relay conflicts while pairing", () => {
  it("tries the same URL again after 4409, three tries at most", async () => {
    const { ticket, spk } = agent.createTicket({ v2: true, relay: relay.url });
    relay.refuseNextFrontends(`pair-${ticket}`, 2);
    const socket = track(makeSocket(new MemoryConnectionStore()));
    await expect(socket.pair(relay.url, ticket, "Orv Desktop", `pair-${ticket}`, spk)).resolves.toMatchObject({ t: "welcome" });

    const other = agent.createTicket({ v2: true, relay: relay.url });
    relay.refuseNextFrontends(`pair-${other.ticket}`, 3);
    const refused = track(makeSocket(new MemoryConnectionStore()));
    await expect(refused.pair(relay.url, other.ticket, "Orv Desktop", `pair-${other.ticket}`, other.spk)).rejects.toThrow("relay_conflict_4409");
    expect(refused.getState()).toBe("pairing");
  });

  it("any other close moves on without retrying", async () => {
    const { ticket, spk } = agent.createTicket({ v2: true, relay: relay.url });
    relay.refuseNextFrontends(`pair-${ticket}`, 1, 4000, "gone");
    const socket = track(makeSocket(new MemoryConnectionStore()));
    await expect(socket.pair(relay.url, ticket, "Orv Desktop", `pair-${ticket}`, spk)).rejects.toThrow("server_unavailable");
  });
});

describe("a misbehaving agent during pairing", () => {
  it.each([
    ["a wrong key echo", { wrongPairedEcho: true }, true, "Pairing key confirmation failed"],
    ["a version 1 paired frame without its key", { omitDeviceKey: true }, false, "Paired frame omitted device key"],
    ["a plain welcome on an encrypted session", { plainWelcome: true }, true, "Plaintext frame on E2E connection"],
    ["a device id naming the current folder", { pairedDeviceId: "." }, true, "Paired frame has an unsafe device id"],
    ["a device id naming the parent folder", { pairedDeviceId: ".." }, false, "Paired frame has an unsafe device id"],
    ["a device id with a slash", { pairedDeviceId: "a/../b" }, true, "Paired frame has an unsafe device id"],
  ])("%s fails the attempt as a protocol error, said in words", async (_name, behaviour, v2, message) => {
    Object.assign(agent.behaviour, behaviour);
    const { ticket, spk } = agent.createTicket({ v2, relay: relay.url });
    const store = new MemoryConnectionStore();
    const socket = track(makeSocket(store));
    const events = eventLog(socket);
    const failure: unknown = await socket.pair(relay.url, ticket, "Orv Desktop", `pair-${ticket}`, spk).catch((error: unknown) => error);
    expect(failure).toMatchObject({ message: "protocol_error" });
    expect(failureMessage(failure, "")).toBe(message.includes("device id") ? BAD_DEVICE_ID_TEXT : PROTOCOL_FAILURE_TEXT);
    expect(badFrameMessage(events)).toContain(message);
    if (message !== "Plaintext frame on E2E connection") expect(store.record).toBeNull();
  });
});
