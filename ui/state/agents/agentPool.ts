// Every paired agent at once: one slot per agent with its connection, outbox, conversation and
// tables, the one active agent, pairing (one at a time), removal and the single live-call owner.
// Each slot's connection has one listener, the agent's receive step: an event reaches the agent's
// outbox first, then its conversation and tables; a change adds one to the slot's version and to
// the pool's, then tells whoever subscribed here.
import { registerActiveSocketDelegate, refreshActiveSocketDelegate } from "../../connection/activeSocket";
import type { AgentConnectionStore, AgentProfile } from "../../connection/agents/agentIndex";
import { seenWordsOf } from "../../connection/agents/agentIndex";
import { MAX_WARM_AGENTS, type AgentStore } from "../../connection/agents/agentStore";
import { welcomeFeatures, type FrameOf } from "../../connection/protocol/frames";
import { REKEY_REQUEST_FEATURE } from "../../connection/protocol/protocolConstants";
import type { AgentConnection } from "../../connection/agentConnection";
import { afterFirstPaint } from "../afterFirstPaint";
import { OrvSocket } from "../../connection/orvSocket";
import type { SocketEvent, Unsubscribe } from "../../connection/socketTypes";
import { agentMediaQuota, persistAgentMedia } from "../media/agentMedia";
import { createAgentConnectionStore, freshSlotState, PairingConnectionStore, type AgentSlot, type SlotHandOut, type SlotReading } from "./agentSlot";
import { NO_TABLES } from "./controllerTables";
import type { ChatMessage } from "../chatMessage";
import type { AgentMediaQuota } from "../media/mediaQuota";
import { MessageLog } from "../history/messageLog";
import type { Outbox } from "../outbox/outbox";
import { createDeviceOutbox, disposeDeviceOutbox, outboxReceive } from "../outbox/outboxBinding";
import * as slotEvents from "./slotEvents";
import { waitingApprovals, type SeenWords } from "./sessionMemory";
import { sessionPreview } from "./agentDetail";

export interface AgentPoolOptions {
  store: AgentStore;
  createSocket?: (store: AgentConnectionStore) => AgentConnection;
  createOutbox?: (deviceId: string, socket: AgentConnection) => Outbox;
  persistMedia?: (deviceId: string, event: SocketEvent) => Promise<ChatMessage | null>;
  now?: () => number;
}

export interface AgentStatus {
  agentId: string;
  online: boolean;
  unread: number;
  pendingApprovals: number;
  liveCall: boolean;
}

export type LiveVoiceListener = (deviceId: string, message: ChatMessage) => void;

function warn(what: string): (error: unknown) => void {
  return (error) => console.warn(`pool: ${what} failed`, error);
}

export class AgentPool implements slotEvents.SlotHost {
  readonly slots = new Map<string, AgentSlot>();
  order: string[] = [];
  private positions = new Map<string, number>();
  activeDeviceId: string | null = null;
  /** Counts every change the screens could show; see `changed`. */
  version = 0;
  liveOwnerDeviceId: string | null = null;
  voiceRecordingDeviceId: string | null = null;
  readonly store: AgentStore;
  private readonly createSocket: (store: AgentConnectionStore) => AgentConnection;
  private readonly createOutbox: (deviceId: string, socket: AgentConnection) => Outbox;
  private readonly persist: (deviceId: string, event: SocketEvent) => Promise<ChatMessage | null>;
  private readonly clockNow: () => number;
  private readonly listeners = new Set<() => void>();
  private readonly liveVoiceListeners = new Set<LiveVoiceListener>();
  private readonly cleanup = new Map<string, () => void>();
  private readonly mediaQuotas = new Map<string, AgentMediaQuota>();
  private readonly currentHistoryOwners = new WeakMap<object, AgentSlot>();
  private bootFlight: Promise<void> | null = null;
  private booted = false;
  private pairing = false;

  constructor(options: AgentPoolOptions) {
    this.store = options.store;
    this.createSocket = options.createSocket ?? ((store) => new OrvSocket(store));
    this.createOutbox = options.createOutbox ?? createDeviceOutbox;
    this.persist =
      options.persistMedia ??
      ((deviceId, event) => {
        const socket = this.slots.get(deviceId)?.socket;
        return socket ? persistAgentMedia(socket.files, deviceId, event, this.mediaQuota(deviceId, socket)) : Promise.resolve(null);
      });
    this.clockNow = options.now ?? (() => Date.now());
  }

  // ---- what the slot rules use ----

  approvalsOf(slot: AgentSlot): Set<string> {
    return slot.state.approvalIds;
  }

  noteActiveHistory(frame: object, slot: AgentSlot): void {
    this.currentHistoryOwners.set(frame, slot);
  }

  persistMedia(deviceId: string, event: SocketEvent): Promise<ChatMessage | null> {
    return this.persist(deviceId, event);
  }

  /** The agent's disk quota, made when the pool first needs it and kept for the run. */
  private mediaQuota(deviceId: string, socket: AgentConnection): AgentMediaQuota {
    let quota = this.mediaQuotas.get(deviceId);
    if (!quota) {
      quota = agentMediaQuota(socket.files, socket.ports.kv, deviceId);
      this.mediaQuotas.set(deviceId, quota);
    }
    return quota;
  }

  /**
   * Reads the ledger of every mounted agent's files from its folder, once per run and agent
   * (an agent whose first file came first has had it already), one agent after another. Only the
   * writes of received files wait for it; the boot and the conversations do not.
   */
  private async reconcileMediaLedgers(): Promise<void> {
    for (const [deviceId, slot] of [...this.slots]) {
      if (this.slots.get(deviceId) !== slot) continue;
      const done = await this.mediaQuota(deviceId, slot.socket).reconcile();
      if (done !== null && done.corrected) {
        const more = done.truncated ? " (the folder holds more)" : "";
        console.info(
          `pool: the ledger of ${deviceId}'s files was set right from its folder: ${done.files} files${more}, ${done.bytes} bytes, in ${done.elapsedMs.toFixed(1)} ms`,
        );
      }
    }
  }

  mediaQuotaNotice(deviceId: string): ChatMessage | null {
    return this.mediaQuotas.get(deviceId)?.takeNotice(this.now()) ?? null;
  }

  liveVoice(deviceId: string, message: ChatMessage): void {
    for (const listener of [...this.liveVoiceListeners]) listener(deviceId, message);
  }

  saveAgentName(deviceId: string, agentName: string): void {
    this.store.updateAgentWelcomeMeta(deviceId, { agentName }).catch(warn("saving the agent name"));
  }

  saveSeenWords(deviceId: string, sessionKey: string, words: SeenWords): void {
    this.store.rememberSeenWords(deviceId, sessionKey, seenWordsOf(sessionPreview(words.text), words.ts)).catch(warn("keeping a session's last words"));
  }

  now(): number {
    return this.clockNow();
  }

  // ---- listeners ----

  subscribe(listener: () => void): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  subscribeLiveVoice(listener: LiveVoiceListener): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.liveVoiceListeners.add(listener);
    return () => {
      this.liveVoiceListeners.delete(listener);
    };
  }

  /**
   * Something the screens show changed: of the agent of `slot` (its version goes up), or of the pool
   * itself (its agents, the active one) for null. The pool's version goes up either way.
   */
  changed(slot: AgentSlot | null): void {
    if (slot !== null) slot.version += 1;
    this.version += 1;
    refreshActiveSocketDelegate();
    for (const listener of [...this.listeners]) listener();
  }

  // ---- slots ----

  getSlot(deviceId: string): AgentSlot | undefined {
    return this.slots.get(deviceId);
  }

  getSocket(deviceId: string): AgentConnection | undefined {
    return this.slots.get(deviceId)?.socket;
  }

  getActiveSlot(): AgentSlot | undefined {
    return this.activeDeviceId === null ? undefined : this.slots.get(this.activeDeviceId);
  }

  indexOrder(): void {
    this.positions = new Map(this.order.map((id, index) => [id, index]));
  }

  statusByAgent(): AgentStatus[] {
    return [...this.slots.values()].map((slot) => ({
      agentId: slot.deviceId,
      online: slot.state.connection === "connected",
      unread: slot.state.unreadCount,
      pendingApprovals: waitingApprovals(slot.state),
      liveCall: this.liveOwnerDeviceId === slot.deviceId,
    }));
  }

  boot(deviceName: string): Promise<void> {
    if (this.bootFlight) return this.bootFlight;
    if (this.booted) return Promise.resolve();
    const flight = this.runBoot(deviceName);
    this.bootFlight = flight;
    const settle = () => {
      if (this.bootFlight === flight) this.bootFlight = null;
    };
    flight.then(settle, settle);
    return flight;
  }

  private async runBoot(deviceName: string): Promise<void> {
    const index = await this.store.migrateLegacyIfNeeded();
    this.order = [...index.order];
    this.indexOrder();
    this.activeDeviceId = index.activeDeviceId;
    for (const id of this.order) {
      const profile = index.profiles[id];
      if (profile) this.mount(profile, this.createSocket(this.connectionStore(id)));
    }
    registerActiveSocketDelegate(() => this.getActiveSlot()?.socket ?? null);
    this.booted = true;
    for (const slot of this.slots.values()) slot.socket.connect(deviceName).catch(() => undefined);
    this.changed(null);
    afterFirstPaint(() => this.reconcileMediaLedgers().catch(warn("making the media ledgers true")));
  }

  /** The connection store of a saved agent; a key it writes may change what the agent's record says of its protection. */
  private connectionStore(deviceId: string): AgentConnectionStore {
    return createAgentConnectionStore(deviceId, this.store, () => {
      this.refreshProtection(deviceId).catch(warn("reading the agent's protection"));
    });
  }

  /** Takes the stored record's protection into the agent's slot, and tells the screens when it changed. */
  private async refreshProtection(deviceId: string): Promise<void> {
    const stored = (await this.store.listProfiles()).find((p) => p.deviceId === deviceId);
    const slot = this.slots.get(deviceId);
    if (!stored || !slot || (slot.profile.e2e === stored.e2e && slot.profile.keyHandedOver === stored.keyHandedOver)) return;
    const profile: AgentProfile = { ...slot.profile, e2e: stored.e2e };
    if (stored.keyHandedOver === true) profile.keyHandedOver = true;
    else delete profile.keyHandedOver;
    slot.profile = profile;
    this.changed(slot);
  }

  mount(profile: AgentProfile, socket: AgentConnection): AgentSlot {
    const deviceId = profile.deviceId;
    const outbox = this.createOutbox(deviceId, socket);
    const slot: AgentSlot = {
      deviceId,
      profile,
      socket,
      outbox,
      state: freshSlotState(profile.seenWords),
      messageLog: new MessageLog(),
      tables: NO_TABLES,
      version: 0,
    };
    this.slots.set(deviceId, slot);
    const events = socket.subscribe((event) => {
      outboxReceive(outbox, event, deviceId);
      this.receive(slot, event);
    });
    const rtt = socket.subscribeRtt((value) => {
      slot.state.rtt = value;
      this.changed(slot);
    });
    this.cleanup.set(deviceId, () => {
      events();
      rtt();
      disposeDeviceOutbox(slot.outbox);
    });
    return slot;
  }

  /** The agent's conversation and tables take one event of its connection (after its outbox did). */
  receive(slot: AgentSlot, event: SocketEvent): void {
    slotEvents.receive(this, slot, event);
  }

  /** A slot as its readers see it (nothing to assign or edit in place), or undefined for an agent the pool does not hold. */
  readSlot(deviceId: string): SlotReading | undefined {
    return this.slots.get(deviceId);
  }

  /**
   * What a record of the agent keeps: its message array, handed out to its log (so never edited
   * again, see `MessageLog.handOut`), and its tables (replaced, never edited).
   */
  handOut(deviceId: string): SlotHandOut {
    const slot = this.slots.get(deviceId);
    if (slot === undefined) throw new Error(`no agent ${deviceId}`);
    return { messages: slot.messageLog.handOut(slot.state.messages), tables: slot.tables };
  }

  /** The user's own message, shown at the end of the agent's conversation. */
  append(deviceId: string, message: ChatMessage): void {
    const slot = this.slots.get(deviceId);
    if (slot === undefined) return;
    slotEvents.append(slot, message);
    this.changed(slot);
  }

  rotateSession(slot: AgentSlot, sessionKey: string): void {
    slotEvents.rotateSession(this, slot, sessionKey);
  }

  /** The user's message went out again: it shows as sending until its ack (or the next lost link). */
  markResent(deviceId: string, messageId: string): void {
    const slot = this.slots.get(deviceId);
    if (slot === undefined) return;
    slotEvents.markResent(slot, messageId);
    this.changed(slot);
  }

  /** The user's answer to card `actionId` went out as `data`: the card is answered from now on. */
  markAnswered(deviceId: string, actionId: string, data: string): void {
    const slot = this.slots.get(deviceId);
    if (slot === undefined) return;
    slotEvents.settleCard(this, slot, actionId, { sentChoice: data });
    this.changed(slot);
  }

  /**
   * Asks for the page of the current session before its oldest row, once at a time; false when the
   * agent has nothing older or the request could not go out.
   */
  loadOlderHistory(deviceId: string): boolean {
    const slot = this.slots.get(deviceId);
    if (!slot) return false;
    const s = slot.state;
    const key = s.activeSessionKey;
    const times = s.messages.flatMap((m) => (m.ts !== undefined && Number.isFinite(m.ts) ? [m.ts] : []));
    if (!s.historyMore || key === "" || s.requestedHistory.has(key) || times.length === 0) return false;
    s.requestedHistory.set(key, "older");
    try {
      slot.socket.requestHistory(key, Math.min(...times) / 1000, 50);
      return true;
    } catch {
      s.requestedHistory.delete(key);
      return false;
    }
  }

  beginNewSession(deviceId: string): void {
    const slot = this.slots.get(deviceId);
    if (slot) slot.state.newSessionPending = true;
  }

  acceptedActiveHistory(frame: object): boolean {
    const owner = this.currentHistoryOwners.get(frame);
    return owner !== undefined && owner === this.getActiveSlot();
  }

  findSlotOwningActionId(id: string): AgentSlot | null {
    const owners = [...this.slots.values()].filter((slot) => slot.state.pendingActionIds.has(id));
    return owners.length === 1 ? owners[0]! : null;
  }

  // ---- the active agent ----

  setActive(deviceId: string): boolean {
    const slot = this.slots.get(deviceId);
    if (!slot || this.voiceRecordingDeviceId !== null) return false;
    this.activeDeviceId = deviceId;
    slot.state.unreadCount = 0;
    slot.state.pendingAttention = this.approvalsOf(slot).size > 0 ? "approval" : null;
    this.store.setActiveAgent(deviceId).catch(warn("storing the active agent"));
    try {
      slot.socket.markPushRead();
    } catch {
      // not connected: nothing to mark
    }
    this.changed(slot);
    return true;
  }

  cycleActive(step: number): boolean {
    if (this.order.length < 2 || this.voiceRecordingDeviceId !== null) return false;
    const from = this.activeDeviceId === null ? 0 : (this.positions.get(this.activeDeviceId) ?? 0);
    const n = this.order.length;
    const next = this.order[(((from + step) % n) + n) % n];
    return next === undefined ? false : this.setActive(next);
  }

  // ---- pairing and removal ----

  async pairNewAgent(server: string, ticket: string, deviceName: string, room?: string, spk?: string): Promise<AgentSlot> {
    if (this.order.length >= MAX_WARM_AGENTS) throw new Error("max_agents_reached");
    if (this.pairing) throw new Error("pairing_in_progress");
    this.pairing = true;
    const temporary = new PairingConnectionStore();
    const socket = this.createSocket(temporary);
    let mounted = false;
    try {
      const welcome: FrameOf<"welcome"> = await socket.pair(server, ticket, deviceName, room, spk);
      const record = temporary.pendingRecord();
      if (!record || record.deviceId !== welcome.device_id) throw new Error("pairing_identity_mismatch");
      if (this.slots.has(record.deviceId)) throw new Error("agent_already_paired");
      const agentName = welcome.agent_name;
      await this.store.upsertPairedAgent({ ...record, agentName }, true);
      temporary.adopt(this.connectionStore(record.deviceId));
      const profile = (await this.store.listProfiles()).find((p) => p.deviceId === record.deviceId);
      if (!profile) throw new Error("pairing_identity_mismatch");
      this.order = [...this.order, record.deviceId];
      this.indexOrder();
      const slot = this.mount(profile, socket);
      mounted = true;
      this.receive(slot, { type: "state", state: socket.getState() });
      this.receive(slot, { type: "welcome", frame: welcome });
      this.setActive(record.deviceId);
      // A pairing without the agent's key ran plain. When the agent can replace the key it handed
      // over in the clear, the connection starts again at once: the upgrading hello seals it, and
      // the sealed welcome asks for the rekey.
      if (!record.e2e && welcomeFeatures(welcome).includes(REKEY_REQUEST_FEATURE)) {
        socket.connect(deviceName).catch(warn("sealing the new pairing"));
      }
      return slot;
    } catch (error) {
      if (!temporary.adopted) {
        await socket.disconnectAndForget().catch(() => undefined);
      } else if (!mounted) {
        // saved but not mounted: nothing would own the connection, so it stops reconnecting here;
        // the saved agent is mounted at the next start
        socket.close();
      }
      throw error;
    } finally {
      this.pairing = false;
    }
  }

  async removeAgent(deviceId: string): Promise<void> {
    const slot = this.slots.get(deviceId);
    if (!slot) return;
    await slot.socket.disconnectAndForget();
    await this.store.removeAgent(deviceId);
    this.cleanup.get(deviceId)?.();
    this.cleanup.delete(deviceId);
    // what the page kept of the agent goes with it: the ledger of its files and its send queue
    const quota = this.mediaQuota(deviceId, slot.socket);
    this.mediaQuotas.delete(deviceId);
    await Promise.all([quota.forget(), slot.outbox.forget()]).catch(warn("forgetting the agent's ledger and queue"));
    this.slots.delete(deviceId);
    this.order = this.order.filter((id) => id !== deviceId);
    this.indexOrder();
    if (this.voiceRecordingDeviceId === deviceId) this.voiceRecordingDeviceId = null;
    if (this.liveOwnerDeviceId === deviceId) this.liveOwnerDeviceId = null;
    if (this.activeDeviceId === deviceId) {
      this.activeDeviceId = this.order[0] ?? null;
      if (this.activeDeviceId !== null) this.setActive(this.activeDeviceId);
    }
    this.changed(null);
  }

  // ---- live call and voice recording ----

  acquireLiveVoice(deviceId: string): boolean {
    if (!this.slots.has(deviceId)) return false;
    if (this.liveOwnerDeviceId !== null && this.liveOwnerDeviceId !== deviceId) return false;
    if (this.voiceRecordingDeviceId !== null && this.voiceRecordingDeviceId !== deviceId) return false;
    this.liveOwnerDeviceId = deviceId;
    return true;
  }

  /** The connection has no suspended mode yet: giving the call back only clears the owner. */
  releaseLiveVoice(deviceId: string): void {
    if (this.liveOwnerDeviceId === deviceId) this.liveOwnerDeviceId = null;
  }

  acquireVoiceRecording(deviceId: string): boolean {
    if (!this.slots.has(deviceId)) return false;
    if (this.voiceRecordingDeviceId !== null && this.voiceRecordingDeviceId !== deviceId) return false;
    if (this.liveOwnerDeviceId !== null && this.liveOwnerDeviceId !== deviceId) return false;
    this.voiceRecordingDeviceId = deviceId;
    return true;
  }

  releaseVoiceRecording(deviceId: string): void {
    if (this.voiceRecordingDeviceId === deviceId) this.voiceRecordingDeviceId = null;
  }

  get voiceRecordingActive(): boolean {
    return this.voiceRecordingDeviceId !== null;
  }
}
