// The roster of paired agents against the protocol test peer: a pairing is saved and mounted, a new
// roster over the same storage boots and connects it again, and a failed pairing leaves nothing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { agentSecretKey } from "../../../ui/connection/agentIndex";
import { AgentStore } from "../../../ui/connection/agentStore";
import { createMemoryKeyValueStore } from "../../../ui/connection/memoryPorts";
import { parseDesktopPairingInput } from "../../../ui/connection/pairingInput";
import { AgentRoster, type RosterSnapshot } from "../../../ui/state/agentRoster";
import { makeSocket } from "../../peer/harness";
import { startPeer, type RunningPeer } from "../../peer/peer";

function untilSnapshot(roster: AgentRoster, done: (snapshot: RosterSnapshot) => boolean): Promise<RosterSnapshot> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`snapshot never matched: ${JSON.stringify(roster.getSnapshot())}`)), 8000);
    const check = () => {
      if (!done(roster.getSnapshot())) return;
      clearTimeout(timer);
      stop();
      resolve(roster.getSnapshot());
    };
    const stop = roster.subscribe(check);
    check();
  });
}

describe("AgentRoster", () => {
  let peer: RunningPeer;
  beforeAll(async () => {
    peer = await startPeer({ behaviour: { agentName: "Пир" } });
  });
  afterAll(async () => {
    await peer?.stop();
  });

  const storage = () => ({ metaStorage: createMemoryKeyValueStore(), secretStorage: createMemoryKeyValueStore() });
  const rosterOver = (store: AgentStore) => new AgentRoster({ store, createSocket: (connection) => makeSocket(connection) });

  it("pairs a target as «Orv Desktop», saves it as the active agent, and a later roster connects it again", async () => {
    const ports = storage();
    const store = new AgentStore(ports);
    const roster = rosterOver(store);
    await roster.boot();
    const pairedNames: string[] = [];
    peer.agent.onPaired = (device) => pairedNames.push(device.name);
    const agent = await roster.pairTarget(parseDesktopPairingInput(peer.pairingLink().link));
    expect(agent).toMatchObject({ name: "Пир", state: "connected" });
    expect(pairedNames).toEqual(["Orv Desktop"]);
    expect(await store.getActiveDeviceId()).toBe(agent!.id);

    const again = rosterOver(new AgentStore(ports));
    await again.boot();
    const snapshot = await untilSnapshot(again, (s) => s.agents[0]?.state === "connected");
    expect(snapshot).toEqual({ booted: true, agents: [{ id: agent!.id, name: "Пир", state: "connected" }] });
  });

  it("leaves nothing behind when a pairing fails, and refuses a second pairing while one runs", async () => {
    const ports = storage();
    const store = new AgentStore(ports);
    const roster = rosterOver(store);
    await roster.boot();
    const stale = parseDesktopPairingInput(peer.pairingLink().link);
    const good = parseDesktopPairingInput(peer.pairingLink().link);
    const first = roster.pairTarget(good);
    await expect(roster.pairTarget(stale)).rejects.toThrow("pairing_in_progress");
    const paired = await first;
    await expect(roster.pairTarget(good)).rejects.toThrow();
    expect(roster.getSnapshot().agents.map((a) => a.id)).toEqual([paired!.id]);
    expect((await store.listProfiles()).map((p) => p.deviceId)).toEqual([paired!.id]);
    expect(await ports.secretStorage.getItem(agentSecretKey(paired!.id))).not.toBeNull();
  });
});
