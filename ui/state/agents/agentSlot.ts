// One paired agent in the pool: its profile, connection, outbox, the conversation state and the
// tables the screens show; and the two connection stores a slot's socket uses (a saved agent's, a pairing's).
import type { AgentConnectionStore, AgentProfile, PairedAgentRecord, StoredConnection } from "../../connection/agents/agentIndex";
import type { AgentStore } from "../../connection/agents/agentStore";
import type { CacheTimerSnapshot } from "../../connection/protocol/cacheTimer";
import type { FrameOf, SessionRow } from "../../connection/protocol/frames";
import type { AgentConnection } from "../../connection/agentConnection";
import type { ConnectionState } from "../../connection/socketTypes";
import type { ChatMessage } from "../chatMessage";
import type { MessageLog } from "../history/messageLog";
import type { AgentTables } from "./controllerTables";
import type { Outbox } from "../outbox/outbox";
import { emptySessionMemory, type SeenWords, type SessionMemory } from "./sessionMemory";
import type { Held } from "../held";

export type PendingAttention = "approval" | "clarify" | "reply";
/** "older": a page before the current session's oldest row, added in front of its messages. */
export type HistoryTarget = "current" | "archive" | "older";
/** The `requestedHistory` key of the current session. */
export const CURRENT_HISTORY = "__current__";

export interface AgentSlotState {
  connection: ConnectionState;
  rtt: number | null;
  activeServer: string;
  welcome: FrameOf<"welcome"> | null;
  liveState: FrameOf<"state"> | null;
  cacheTimer: CacheTimerSnapshot | null;
  voice: unknown;
  messages: ChatMessage[];
  /** The agent's last session list, up to its bound. */
  sessions: SessionRow[];
  /** The sessions of that list past the bound. */
  sessionsLeftOut: number;
  activeSessionKey: string;
  openedSession: string;
  historyMore: boolean;
  typing: boolean;
  typingStatus: string | null;
  composerDraft: string;
  selectedAttachments: unknown[];
  replyTo: string | null;
  composerExpanded: boolean;
  scrollOffset: number;
  awayFromBottom: boolean;
  unreadCount: number;
  pendingAttention: PendingAttention | null;
  pendingActionIds: Set<string>;
  /** Those of `pendingActionIds` that are approvals. */
  approvalIds: Set<string>;
  archiveMessages: ChatMessage[];
  archiveMore: boolean;
  requestedHistory: Map<string, HistoryTarget>;
  sessionEpoch: number;
  retiredSessionKeys: Set<string>;
  /** What the window keeps of the sessions it showed and left: their cards and last words. */
  sessionMemory: SessionMemory;
  newSessionPending?: boolean;
}

/** A slot's working state as its readers see it (the controller, the store, the detail). */
export type SlotStateReading = Held<AgentSlotState>;

/** What a reader of a slot may ask of its message log: which array the current one grew from. */
export type MessageLogReading = Pick<MessageLog, "appendedTo">;

/**
 * A slot as its readers see it: only the pool and the agent's receive step (`slotEvents.ts`) change
 * a slot; everyone else reads it through this type, which holds neither its connection nor its
 * outbox, and asks the pool for changes.
 */
export interface SlotReading {
  readonly deviceId: string;
  readonly profile: Held<AgentProfile>;
  readonly state: SlotStateReading;
  readonly messageLog: MessageLogReading;
  readonly tables: Held<AgentTables>;
  readonly version: number;
}

/** What a record of an agent keeps of its slot (see `AgentPool.handOut`). */
export interface SlotHandOut {
  readonly messages: readonly ChatMessage[];
  readonly tables: AgentTables;
}

export interface AgentSlot {
  readonly deviceId: string;
  profile: AgentProfile;
  readonly socket: AgentConnection;
  readonly outbox: Outbox;
  state: AgentSlotState;
  /** How `state.messages` grows: its index, and whether an append may still add to it in place. */
  readonly messageLog: MessageLog;
  /** The agent's last answers of tasks, devices, channels and models; replaced, never edited. */
  tables: AgentTables;
  /**
   * Counts the changes to what the screens show of the agent (its profile, state and tables): only
   * the agent's receive step and the pool's actions on it change them, and each such change adds one.
   */
  version: number;
}

/** A slot's state before its connection said anything; `seenWords`: the last words kept of its sessions from earlier runs. */
export function freshSlotState(seenWords?: Readonly<Record<string, SeenWords>>): AgentSlotState {
  return {
    connection: "disconnected",
    rtt: null,
    activeServer: "",
    welcome: null,
    liveState: null,
    cacheTimer: null,
    voice: null,
    messages: [],
    sessions: [],
    sessionsLeftOut: 0,
    activeSessionKey: "",
    openedSession: "",
    historyMore: false,
    typing: false,
    typingStatus: null,
    composerDraft: "",
    selectedAttachments: [],
    replyTo: null,
    composerExpanded: false,
    scrollOffset: 0,
    awayFromBottom: false,
    unreadCount: 0,
    pendingAttention: null,
    pendingActionIds: new Set(),
    approvalIds: new Set(),
    archiveMessages: [],
    archiveMore: false,
    requestedHistory: new Map(),
    sessionEpoch: 0,
    retiredSessionKeys: new Set(),
    sessionMemory: emptySessionMemory(seenWords),
  };
}

/**
 * The connection store of one saved agent; `keyWritten` hears of every key the connection stored
 * (a sealed session marked, a rekey), after the write.
 */
export function createAgentConnectionStore(deviceId: string, store: AgentStore, keyWritten: () => void = () => undefined): AgentConnectionStore {
  return {
    load: () => store.getStoredConnection(deviceId),
    savePaired: async (record) => {
      if (record.deviceId !== deviceId) throw new Error("device_identity_mismatch");
      await store.upsertPairedAgent(record, false);
    },
    updateKey: async (key) => {
      await store.updateAgentKey(deviceId, key);
      keyWritten();
    },
    updateRoutes: (routes) => store.updateAgentWelcomeMeta(deviceId, routes),
    clear: () => store.removeAgent(deviceId),
  };
}

/**
 * The store of a pairing in progress: a record in memory until `adopt` hands every later call to
 * the saved agent's store.
 */
export class PairingConnectionStore implements AgentConnectionStore {
  private record: StoredConnection | null = null;
  private saved: AgentConnectionStore | null = null;

  get adopted(): boolean {
    return this.saved !== null;
  }

  adopt(store: AgentConnectionStore): void {
    this.saved = store;
  }

  /** The record the pairing stored so far (a copy), or null. */
  pendingRecord(): StoredConnection | null {
    return this.record ? { ...this.record } : null;
  }

  async load(): Promise<StoredConnection | null> {
    if (this.saved) return this.saved.load();
    return this.pendingRecord();
  }

  async savePaired(record: PairedAgentRecord): Promise<void> {
    if (this.saved) return this.saved.savePaired(record);
    this.record = { ...record };
  }

  async updateKey(deviceKey: string): Promise<void> {
    if (this.saved) return this.saved.updateKey(deviceKey);
    if (!this.record) throw new Error("pairing_required");
    this.record = { ...this.record, deviceKey, e2e: true };
  }

  async updateRoutes(routes: Parameters<AgentConnectionStore["updateRoutes"]>[0]): Promise<void> {
    if (this.saved) return this.saved.updateRoutes(routes);
    if (!this.record) return;
    const next: StoredConnection = { ...this.record };
    if (routes.server !== undefined) next.server = routes.server;
    next.relays = routes.relays;
    if (routes.localServer === null) delete next.localServer;
    else if (routes.localServer !== undefined) next.localServer = routes.localServer;
    this.record = next;
  }

  async clear(): Promise<void> {
    if (this.saved) return this.saved.clear();
    this.record = null;
  }
}
