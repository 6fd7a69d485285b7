// The whole session stack (controller, pool, outbox, connections) against two fake agents while the
// relay misbehaves: bursts both ways, connections dropped before and after the agent's acks, delays
// and a join refused with 4409. Afterwards nothing is doubled and nothing the user sent is silently gone.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AgentStore } from "../../ui/connection/agents/agentStore";
import { createMemoryPlatformPorts } from "../../ui/connection/platform/memoryPorts";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { DesktopController } from "../../ui/state/desktopController";
import { FAST_TIMINGS, until, wsFactory } from "./harness";
import { FakeRelay } from "./relay";
import { addStoredPeer, type StoredPeer } from "./storedPeer";
import { poolOf } from "../../ui/state/controllerInternals";
import { loadScaledMs } from "../support/loadFactor";

type Peer = StoredPeer;

/** What became of each text the user sent: refused at once, or handed to the connection. */
interface Outcome {
  agentId: string;
  text: string;
  accepted: boolean;
}

let relay: FakeRelay;
let relayLog: string[];
let peers: Peer[];
let controller: DesktopController;

async function addPeer(store: AgentStore, name: string): Promise<Peer> {
  const peer = await addStoredPeer(relay, store, name, ["history"], peers.length === 0);
  peers.push(peer);
  return peer;
}

const online = (peer: Peer) => controller.getSnapshot().agents.find((agent) => agent.id === peer.device.deviceId)?.online === true;

function sendAll(peer: Peer, texts: string[], outcomes: Outcome[]): Promise<unknown> {
  return Promise.all(
    texts.map((text) => {
      const outcome: Outcome = { agentId: peer.device.deviceId, text, accepted: false };
      outcomes.push(outcome);
      return controller.sendMessage({ agentId: peer.device.deviceId, text }).then(
        () => void (outcome.accepted = true),
        () => undefined,
      );
    }),
  );
}

function agentSays(peer: Peer, prefix: string, count: number): void {
  for (let i = 0; i < count; i += 1) peer.talk.say(peer.device.deviceId, `${prefix} ${i}`);
}

beforeEach(async () => {
  relayLog = [];
  relay = await FakeRelay.start({ log: (line) => relayLog.push(line) });
  peers = [];
});

afterEach(async () => {
  for (const slot of poolOf(controller).slots.values()) slot.socket.close();
  for (const peer of peers) await peer.agent.stop();
  await relay.stop();
});

describe("desktop stack under relay faults", () => {
  it("every agent message arrives once; every user message is refused, sent and stored once, or failed", { timeout: loadScaledMs(60000) }, async () => {
    const ports = createMemoryPlatformPorts();
    const store = new AgentStore({ ports });
    const a = await addPeer(store, "Alpha");
    const b = await addPeer(store, "Beta");
    controller = new DesktopController({
      ports,
      createSocket: (connectionStore) =>
        new OrvSocket({
          store: connectionStore,
          ports,
          WebSocket: wsFactory(),
          timings: FAST_TIMINGS,
          log: () => undefined,
          rankRelays: async (relays) => relays.map((r) => r.url),
        }),
    });
    relay.delayMs = 3;
    await controller.boot();
    await until(() => online(a) && online(b));
    const outcomes: Outcome[] = [];

    // 1. a clean burst both ways on both agents at once
    agentSays(a, "a-clean", 4);
    agentSays(b, "b-clean", 4);
    await Promise.all([sendAll(a, ["a1", "a2", "a3", "a4"], outcomes), sendAll(b, ["b1", "b2", "b3", "b4"], outcomes)]);

    // 2. Alpha's line drops before its acks come back; its next join is refused with 4409;
    //    Alpha keeps talking while the desktop is away, Beta carries on meanwhile
    a.talk.withholdAllAcks = true;
    await sendAll(a, ["a5", "a6", "a7"], outcomes);
    await until(() => ["a5", "a6", "a7"].every((text) => a.talk.received.some((frame) => frame.text === text)));
    relay.refuseNextFrontends(a.room, 1);
    relay.dropFrontend(a.room, "terminate");
    a.talk.withholdAllAcks = false;
    await until(() => !online(a));
    agentSays(a, "a-away", 3);
    await Promise.all([sendAll(a, ["a-refused"], outcomes), sendAll(b, ["b5", "b6"], outcomes)]);
    agentSays(b, "b-mid", 3);

    // 3. Beta's agent drops the line right after storing and acknowledging a message; once back,
    //    the relay slows down and loses Beta's line while two more are still on their way
    b.talk.dropAfterNextMessage = true;
    await sendAll(b, ["b7"], outcomes);
    await until(() => !online(b));
    await until(() => online(a) && online(b), 20000);
    relay.delayMs = 200;
    await sendAll(b, ["b8", "b9"], outcomes);
    relay.dropFrontend(b.room, "terminate");
    relay.delayMs = 3;
    await until(() => online(b), 20000);
    agentSays(b, "b-late", 2);
    await Promise.all([sendAll(a, ["a8"], outcomes), sendAll(b, ["b10"], outcomes)]);

    // settled: no message still waiting for its fate, every stored agent message present
    const assistantRows = (peer: Peer) => peer.talk.rows(peer.device.deviceId).filter((row) => row.role === "assistant");
    const messagesOf = (peer: Peer) => controller.getSnapshot().messagesByAgent[peer.device.deviceId] ?? [];
    await until(
      () =>
        [a, b].every((peer) => {
          const shown = messagesOf(peer);
          return !shown.some((m) => m.status === "sending") && assistantRows(peer).every((row) => shown.some((m) => m.id === row.id));
        }),
      20000,
    );

    for (const peer of [a, b]) {
      const shown = messagesOf(peer);
      for (const row of assistantRows(peer))
        expect(
          shown.filter((m) => m.id === row.id),
          row.text,
        ).toHaveLength(1);
      expect(shown.filter((m) => m.role === "assistant").length).toBe(assistantRows(peer).length);
    }
    for (const outcome of outcomes) {
      const peer = outcome.agentId === a.device.deviceId ? a : b;
      const shown = messagesOf(peer).filter((m) => m.role === "user" && m.text === outcome.text);
      const stored = peer.talk.rows(peer.device.deviceId).filter((row) => row.role === "user" && row.text === outcome.text);
      if (!outcome.accepted) {
        expect(shown, outcome.text).toEqual([]);
        expect(stored, outcome.text).toEqual([]);
        continue;
      }
      expect(shown, outcome.text).toHaveLength(1);
      expect(["sent", "failed"], outcome.text).toContain(shown[0]!.status);
      if (shown[0]!.status === "sent") expect(stored, outcome.text).toHaveLength(1);
      else expect(stored.length, outcome.text).toBeLessThanOrEqual(1);
    }
    // the faults did happen: a send refused while Alpha was away, and Beta's lost pair failed unstored
    expect(outcomes.find((o) => o.text === "a-refused")?.accepted).toBe(false);
    expect(relayLog).toContain(`[relay] refusing frontend in ${a.room} with 4409`);
    for (const text of ["b8", "b9"]) {
      expect(messagesOf(b).find((m) => m.text === text)?.status, text).toBe("failed");
      expect(
        b.talk.received.some((frame) => frame.text === text),
        text,
      ).toBe(false);
    }
  });
});
