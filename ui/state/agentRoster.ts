// The paired agents of the main window until the agent pool takes over: one `OrvSocket` per agent in
// the index, connected at boot, and the pairing of new agents one at a time (a socket over a
// temporary store that becomes the agent's own once the agent is saved). Screens read a snapshot
// and subscribe to its changes.
import { MAX_WARM_AGENTS, displayAgentLabel, type AgentStore } from "../connection/agentStore";
import type { AgentConnectionStore, AgentProfile, PairedAgentRecord, StoredConnection } from "../connection/agentIndex";
import { OrvSocket } from "../connection/orvSocket";
import type { PairingTarget } from "../connection/pairingInput";
import type { RelayRoute } from "../connection/serverUrls";
import type { ConnectionState } from "../connection/socketTypes";

import { createAgentConnectionStore } from "./agentSlot";
import { DESKTOP_DEVICE_NAME } from "./desktopController";

export interface RosterAgent {
  id: string;
  name: string;
  state: ConnectionState;
}

export interface RosterSnapshot {
  booted: boolean;
  agents: RosterAgent[];
}

export interface AgentRosterOptions {
  store: AgentStore;
  createSocket?: (store: AgentConnectionStore) => OrvSocket;
  deviceName?: string;
}

/** The store of a pairing in progress: a record in memory until the agent's own store takes over. */
class PairingConnectionStore implements AgentConnectionStore {
  record: StoredConnection | null = null;
  saved: AgentConnectionStore | null = null;

  async load() {
    return this.saved ? this.saved.load() : this.record && { ...this.record };
  }
  async savePaired(record: PairedAgentRecord) {
    if (this.saved) return this.saved.savePaired(record);
    this.record = { ...record };
  }
  async updateKey(key: string) {
    if (this.saved) return this.saved.updateKey(key);
    if (!this.record) throw new Error("pairing_required");
    this.record = { ...this.record, deviceKey: key, e2e: true };
  }
  async updateRoutes(routes: { server?: string; localServer: string | null; relays: RelayRoute[] }) {
    if (this.saved) return this.saved.updateRoutes(routes);
    if (!this.record) return;
    const next: StoredConnection = { ...this.record, relays: routes.relays };
    if (routes.server !== undefined) next.server = routes.server;
    if (routes.localServer === null) delete next.localServer;
    else if (routes.localServer !== undefined) next.localServer = routes.localServer;
    this.record = next;
  }
  async clear() {
    if (this.saved) return this.saved.clear();
    this.record = null;
  }
}

interface Slot {
  profile: AgentProfile;
  socket: OrvSocket;
  state: ConnectionState;
  unsubscribe: () => void;
}

export class AgentRoster {
  private readonly store: AgentStore;
  private readonly createSocket: (store: AgentConnectionStore) => OrvSocket;
  private readonly deviceName: string;
  private readonly slots = new Map<string, Slot>();
  private readonly listeners = new Set<() => void>();
  private bootFlight: Promise<void> | null = null;
  private booted = false;
  private pairing = false;
  private snapshot: RosterSnapshot = { booted: false, agents: [] };

  constructor(options: AgentRosterOptions) {
    this.store = options.store;
    this.createSocket = options.createSocket ?? ((store) => new OrvSocket(store));
    this.deviceName = options.deviceName ?? DESKTOP_DEVICE_NAME;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getSnapshot(): RosterSnapshot {
    return this.snapshot;
  }

  /** Loads the index and connects every agent; once, whoever asks. */
  boot(): Promise<void> {
    if (this.booted) return Promise.resolve();
    this.bootFlight ??= (async () => {
      try {
        for (const profile of await this.store.listProfiles()) {
          this.mount(profile, this.createSocket(createAgentConnectionStore(profile.deviceId, this.store)));
        }
        this.booted = true;
        for (const slot of this.slots.values()) slot.socket.connect(this.deviceName).catch(() => undefined);
        this.emit();
      } finally {
        this.bootFlight = null;
      }
    })();
    return this.bootFlight;
  }

  /** Pairs a new agent from a target; fails with the pairing's error code. */
  async pairTarget(target: PairingTarget): Promise<RosterAgent | undefined> {
    if (this.slots.size >= MAX_WARM_AGENTS) throw new Error("max_agents_reached");
    if (this.pairing) throw new Error("pairing_in_progress");
    this.pairing = true;
    const pairingStore = new PairingConnectionStore();
    const socket = this.createSocket(pairingStore);
    try {
      const welcome = await socket.pair(target.server, target.ticket, this.deviceName, target.room, target.spk);
      const record = pairingStore.record;
      if (!record || record.deviceId !== welcome.device_id) throw new Error("pairing_identity_mismatch");
      if (this.slots.has(record.deviceId)) throw new Error("agent_already_paired");
      const name = typeof welcome.agent_name === "string" ? welcome.agent_name : target.agentName;
      await this.store.upsertPairedAgent({ ...record, ...(name !== undefined && { agentName: name }) }, true);
      pairingStore.saved = createAgentConnectionStore(record.deviceId, this.store);
      const profile = (await this.store.listProfiles()).find((each) => each.deviceId === record.deviceId);
      if (!profile) throw new Error("pairing_identity_mismatch");
      this.mount(profile, socket);
      this.emit();
      return this.snapshot.agents.find((agent) => agent.id === record.deviceId);
    } catch (error) {
      if (!pairingStore.saved) await socket.disconnectAndForget().catch(() => undefined);
      throw error;
    } finally {
      this.pairing = false;
    }
  }

  /** Sends a text message over an agent's connection; fails with "Агент не подключён" unless it is connected. */
  sendText(agentId: string, text: string): string {
    const slot = this.slots.get(agentId);
    if (!slot || slot.state !== "connected") throw new Error("Агент не подключён");
    return slot.socket.sendMessage(text);
  }

  private mount(profile: AgentProfile, socket: OrvSocket): void {
    const slot: Slot = { profile, socket, state: socket.getState(), unsubscribe: () => undefined };
    this.slots.set(profile.deviceId, slot);
    slot.unsubscribe = socket.subscribe((event) => {
      if (event.type === "state" && slot.state !== event.state) {
        slot.state = event.state;
        this.emit();
      } else if (event.type === "welcome" && typeof event.frame.agent_name === "string" && event.frame.agent_name !== slot.profile.agentName) {
        slot.profile = { ...slot.profile, agentName: event.frame.agent_name };
        this.emit();
      }
    });
  }

  private emit(): void {
    this.snapshot = {
      booted: this.booted,
      agents: [...this.slots.values()].map((slot) => ({ id: slot.profile.deviceId, name: displayAgentLabel(slot.profile), state: slot.state })),
    };
    for (const listener of [...this.listeners]) listener();
  }
}
