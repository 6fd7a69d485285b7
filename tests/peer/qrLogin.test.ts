// The QR login over loopback: the desktop's relay channel against the fake relay and the fake
// phone, whose offers carry fresh tickets of the fake agent so that the targets really pair.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import type { PairingTarget } from "../../ui/connection/pairing/pairingInput";
import { DesktopQrLoginClient, QR_LOGIN_ERRORS as E, generateQrLoginSession, type QrLoginSession } from "../../ui/connection/pairing/qrLogin";
import type { FakeAgent } from "./agent";
import { MemoryConnectionStore, makeSocket, shutDown, wsFactory, type WireLog } from "./harness";
import { startPeer, type RunningPeer } from "./peer";
import { FakePhone, type PhoneBehaviour, type PhoneReport } from "./phone";
import { FakeRelay } from "./relay";

let peer: RunningPeer;
let relay: FakeRelay;
let agent: FakeAgent;
const sockets: OrvSocket[] = [];

beforeEach(async () => {
  peer = await startPeer();
  ({ relay, agent } = peer);
});

afterEach(async () => {
  for (const socket of sockets.splice(0)) shutDown(socket);
  await peer.stop();
});

/** A fresh version 2 ticket of the fake agent as the phone lists it; `served` keeps its room open on the relay. */
function ticketEntry(served = false): Record<string, string> {
  const { ticket, spk } = agent.createTicket({ v2: true, ...(served && { relay: relay.url }) });
  return { ticket, relay: relay.url, spk: spk as string, agentName: agent.behaviour.agentName };
}

interface Login {
  session: QrLoginSession;
  wire: WireLog;
  desktop: Promise<PairingTarget[] | string>;
}

function desktopLogin(ttlMs = 10_000): Login {
  const session = generateQrLoginSession({ relayUrls: [relay.url], deviceName: "Windows · Orv Desktop", ttlMs });
  const wire: WireLog = { sent: [] };
  const desktop = DesktopQrLoginClient(session, wsFactory(wire)).catch((error: Error) => error.message);
  return { session, wire, desktop };
}

async function scan(login: Login, agents: object[], behaviour: Partial<PhoneBehaviour> = {}): Promise<[PairingTarget[] | string, PhoneReport]> {
  return Promise.all([login.desktop, new FakePhone(relay, behaviour).scan(login.session.uri, agents)]);
}

describe("QR login over the fake relay", () => {
  it("accepts three agents with exactly one acknowledgement, closes, and the targets pair", async () => {
    const entries = [ticketEntry(true), ticketEntry(), ticketEntry()];
    const login = desktopLogin();
    const [targets, phone] = await scan(login, entries);

    expect(phone.received).toEqual(['{"t":"qr_login_ack","status":"ok","accepted":3}']);
    expect(phone.ack).toEqual({ t: "qr_login_ack", status: "ok", accepted: 3 });
    expect(login.wire.sent).toHaveLength(1);
    expect(relay.hasFrontend(login.session.room)).toBe(false);
    expect(Array.isArray(targets) && targets.map((target) => target.ticket)).toEqual(entries.map((entry) => entry.ticket));

    const first = (targets as PairingTarget[])[0] as PairingTarget;
    expect(first).toMatchObject({ server: relay.url, room: `pair-${first.ticket}`, relayUrls: [relay.url], agentName: "Peer" });
    const socket = makeSocket(new MemoryConnectionStore());
    sockets.push(socket);
    const welcome = await socket.pair(first.server, first.ticket, "Orv Desktop", first.room, first.spk);
    expect(agent.devices.get(String(welcome.device_id))?.e2e).toBe(true);
  });

  it.each<[string, Partial<PhoneBehaviour>, number, string]>([
    ["a binary first message", { first: "binary" }, 1, E.badFrame],
    ["an over-long first message", { first: "overlong" }, 1, E.badFrame],
    ["an offer frame of v 2", { frameVersion: 2 }, 1, E.notAccepted],
    ["a payload of v 2", { payloadVersion: 2 }, 1, E.notAccepted],
    ["an offer sealed for another room", { sealFor: "otherRoom" }, 1, E.notAccepted],
    ["an offer sealed for another key", { sealFor: "otherKey" }, 1, E.notAccepted],
    ["no agents", {}, 0, E.notAccepted],
    ["65 agents", {}, 65, E.notAccepted],
    ["closing before the offer", { first: "close" }, 1, E.relayLost],
  ])("fails on %s without an acknowledgement", async (_name, behaviour, count, message) => {
    const entries = Array.from({ length: count }, () => ticketEntry());
    const login = desktopLogin();
    const [result, phone] = await scan(login, entries, behaviour);
    expect(result).toBe(message);
    expect(phone.received).toEqual([]);
    expect(login.wire.sent).toEqual([]);
  });

  it("fails on an agent that does not parse, without an acknowledgement", async () => {
    const login = desktopLogin();
    const [result, phone] = await scan(login, [ticketEntry(), { ...ticketEntry(), room: "pair-ABCD2345" }]);
    expect(result).toBe(E.notAccepted);
    expect(phone.received).toEqual([]);
  });

  it("expires when the phone never sends, and closes the channel", async () => {
    const login = desktopLogin(400);
    const [result, phone] = await scan(login, [ticketEntry()], { first: "silent" });
    expect(result).toBe(E.expired);
    expect(phone.received).toEqual([]);
  });

  it("fails when the relay closes the channel, and the session cannot be used again", async () => {
    const login = desktopLogin();
    await relay.waitForFrontend(login.session.room);
    relay.dropFrontend(login.session.room, 4000);
    expect(await login.desktop).toBe(E.relayLost);
    await expect(DesktopQrLoginClient(login.session, wsFactory())).rejects.toThrow(E.used);
  });

  it("fails when no relay listens", async () => {
    const closed = await FakeRelay.start();
    const url = closed.url;
    await closed.stop();
    const session = generateQrLoginSession({ relayUrls: [url] });
    await expect(DesktopQrLoginClient(session, wsFactory())).rejects.toThrow(E.relayLost);
  });
});
