// One WebSocket connection to one paired agent: handshake, end-to-end session, inbound frames,
// lifecycle (connect order, reconnects, keepalive, the move to the local network) and the live
// gate. The algorithms live in the socket* modules; this class holds the state and the entry points.
import type { AgentConnectionStore, StoredConnection } from "./agentIndex";
import type { CacheTimerSnapshot } from "./cacheTimer";
import { randomBytes as platformRandomBytes, type RandomBytes } from "./crypto";
import type { FrameEncryptor, FrameDecryptor } from "./envelope";
import type { FrameOf, InboundFrame } from "./frames";
import type { LiveClientFrame, LiveStartFrame } from "./liveSchema";
import { LiveLifecycle } from "./liveLifecycle";
import { LiveWriter } from "./liveWriter";
import { rankRelays as defaultRankRelays } from "./relayRanking";
import * as gate from "./liveGate";
import * as inbound from "./socketInbound";
import * as keepalive from "./socketKeepalive";
import * as lifecycle from "./socketConnect";
import * as session from "./socketSession";
import { openSocket } from "./socketOpen";
import { pairAgent } from "./socketPair";
import { readStoredConnection } from "./legacyConnection";
import {
  DEFAULT_TIMINGS, globalClock,
  type ConnectionState, type DownloadEngine, type OrvSocketOptions, type OrvSocketSetup, type PendingAttempt,
  type PendingPairing, type PendingUploadEntry, type RelayRanker, type RttListener, type SocketClock,
  type SocketEvent, type SocketListener, type SocketTimings, type TimerHandle, type Unsubscribe,
} from "./socketTypes";
import { platformWebSocketFactory, type WebSocketFactory, type WebSocketLike } from "./webSocket";

/** The device name of `connect` when none is given. */
export function defaultDeviceName(): string {
  return "Desktop";
}

function isConnectionStore(options: OrvSocketOptions): options is AgentConnectionStore {
  return typeof (options as AgentConnectionStore).load === "function";
}

export class OrvSocket {
  storeWrites = new Set<Promise<unknown>>();
  readonly store: AgentConnectionStore | undefined;
  readonly WS: WebSocketFactory;
  cacheTimerSnapshot: CacheTimerSnapshot | null = null;
  cacheTyping = false;
  lanProbeFlight: Promise<void> | null = null;
  skipLocalOnce = false;
  lanSwitchRequested = false;
  socket: WebSocketLike | null = null;
  listeners = new Set<SocketListener>();
  state: ConnectionState = "disconnected";
  reconnectAttempt = 0;
  reconnectTimer: TimerHandle | null = null;
  pingTimer: TimerHandle | null = null;
  earlyPingTimer: TimerHandle | null = null;
  reprobeTimer: TimerHandle | null = null;
  reprobedThisCycle = false;
  pongTimer: TimerHandle | null = null;
  manualClose = false;
  forgetDepth = 0;
  background = false;
  inFlightTurn = false;
  finishGrace: (() => void) | null = null;
  bgSyncFlight: Promise<boolean> | null = null;
  finishBgSync: (() => void) | null = null;
  lastIncomingAt = 0;
  incomingRevision = 0;
  keepaliveEpoch = 0;
  pongBudget: number;
  probeStarted = 0;
  connectEpoch = 0;
  connectFlight: Promise<FrameOf<"welcome">> | null = null;
  authenticated = false;
  pending: PendingAttempt | null = null;
  frameChain: Promise<void> = Promise.resolve();
  deviceName = defaultDeviceName();
  liveLifecycle = new LiveLifecycle();
  queuedLiveStart: LiveStartFrame | null = null;
  liveCloseTimer: TimerHandle | null = null;
  activeDownloads = 0;
  bulkWaiters: { resolve: () => void; reject: (error: Error) => void }[] = [];
  liveAudioKey = "";
  liveWireSeq = 0;
  liveWriter: LiveWriter;
  lastWelcome: FrameOf<"welcome"> | null = null;
  pendingUploads = new Map<string, PendingUploadEntry>();
  fileTransfers: DownloadEngine | null = null;
  activeServer = "";
  lastRttMs: number | null = null;
  rttListeners = new Set<RttListener>();
  keepaliveSentAt = 0;
  encryptor: FrameEncryptor | null = null;
  decryptor: FrameDecryptor | null = null;
  pendingPairing: PendingPairing | null = null;
  pendingLegacyUpgrade = false;
  lastFrameEncrypted = false;
  lanPlaintext = false;
  activeDeviceKey: Uint8Array | null = null;
  activeDeviceId = "";
  /** A pairing of this connection waits for its paired frame (only then may one arrive). */
  pairingPending = false;

  readonly clock: SocketClock;
  readonly random: () => number;
  readonly randomBytes: RandomBytes;
  readonly timings: SocketTimings;
  readonly rankRelays: RelayRanker;
  readonly log: (...parts: unknown[]) => void;

  constructor(options: OrvSocketOptions = {}) {
    if (options === null || typeof options !== "object") throw new TypeError("options must be a store or a record");
    const setup: OrvSocketSetup = isConnectionStore(options) ? { store: options } : options;
    this.store = setup.store;
    this.WS = setup.WebSocket ?? platformWebSocketFactory;
    this.clock = setup.clock ?? globalClock;
    this.random = setup.random ?? Math.random;
    this.randomBytes = setup.randomBytes ?? platformRandomBytes;
    this.timings = { ...DEFAULT_TIMINGS, ...setup.timings };
    this.rankRelays =
      setup.rankRelays ?? ((relays, factory) => defaultRankRelays(relays, factory, { clock: this.clock, log: this.log }));
    this.log = setup.log ?? ((...parts) => console.log(...parts));
    this.pongBudget = this.fullPongBudget;
    this.liveWriter = new LiveWriter(
      (text) => gate.writeLive(this, text),
      (error) => gate.failLiveTransport(this, error),
      setup.defer,
    );
  }

  get fullPongBudget(): number {
    return this.timings.pongTimeoutMs + this.timings.pongBudgetSlackMs;
  }

  // ---- listeners and state ----

  subscribe(listener: SocketListener): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.listeners.add(listener);
    listener({ type: "state", state: this.state });
    if (this.lastWelcome) listener({ type: "welcome", frame: this.lastWelcome });
    return () => {
      this.listeners.delete(listener);
    };
  }

  subscribeRtt(listener: RttListener): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.rttListeners.add(listener);
    listener(this.lastRttMs);
    return () => {
      this.rttListeners.delete(listener);
    };
  }

  getState(): ConnectionState {
    return this.state;
  }

  getActiveServer(): string {
    return this.activeServer;
  }

  getWelcome(): FrameOf<"welcome"> | null {
    return this.lastWelcome;
  }

  getLastRttMs(): number | null {
    return this.lastRttMs;
  }

  getCacheTimerSnapshot(): CacheTimerSnapshot | null {
    return this.cacheTimerSnapshot;
  }

  clearCacheTimer(): void {
    this.cacheTyping = false;
    this.cacheTimerSnapshot = null;
    this.emit({ type: "cache_timer", snapshot: null });
  }

  setState(next: ConnectionState): void {
    if (next === this.state) return;
    this.state = next;
    if (next !== "connected") this.clearCacheTimer();
    this.emit({ type: "state", state: next });
  }

  /** Calls every listener in subscription order; a listener's exception is not caught here. */
  emit(event: SocketEvent): void {
    for (const listener of [...this.listeners]) listener(event);
  }

  updateRtt(rttMs: number | null): void {
    if (rttMs === this.lastRttMs) return;
    this.lastRttMs = rttMs;
    for (const listener of [...this.rttListeners]) listener(rttMs);
  }

  getStoredConnection(): Promise<StoredConnection | null> {
    return this.store ? this.store.load() : readStoredConnection();
  }

  // ---- handshake and session ----

  pair(url: string, ticket: string, deviceName: string, room?: string, spk?: string): Promise<FrameOf<"welcome">> {
    return pairAgent(this, url, ticket, deviceName, room, spk);
  }

  open(url: string, first: string, storedServer: string = url): Promise<FrameOf<"welcome">> {
    return openSocket(this, url, first, storedServer);
  }

  buildHello(stored: StoredConnection, deviceName: string, url = ""): string {
    return session.buildHello(this, stored, deviceName, url);
  }

  decodeWire(text: string): InboundFrame {
    return session.decodeWire(this, text);
  }

  protectPayload(text: string): string {
    return session.protectPayload(this, text);
  }

  activateCrypto(deviceKey: Uint8Array, deviceId: string): void {
    session.activateCrypto(this, deviceKey, deviceId);
  }

  clearCrypto(): void {
    session.clearCrypto(this);
  }

  persistE2E(): Promise<void> {
    return session.persistE2E(this);
  }

  handleFrame(frame: InboundFrame, url: string, storedServer: string, receivedAt: number): Promise<void> {
    return inbound.handleFrame(this, frame, url, storedServer, receivedAt);
  }

  handleReceivedFrame(frame: InboundFrame, url: string, storedServer: string, receivedAt: number): Promise<void> {
    return inbound.handleReceivedFrame(this, frame, url, storedServer, receivedAt);
  }

  handleProtocolFailure(error: unknown): void {
    inbound.handleProtocolFailure(this, error);
  }

  /** The common send path of every frame after the handshake. */
  send(text: string): void {
    session.send(this, text);
  }

  // ---- lifecycle ----

  connect(deviceName: string = defaultDeviceName()): Promise<FrameOf<"welcome">> {
    return lifecycle.connect(this, deviceName);
  }

  disconnectAndForget(): Promise<void> {
    return lifecycle.disconnectAndForget(this);
  }

  openWithTimeout(
    url: string,
    hello: string,
    storedServer: string,
    timeoutMs: number,
    timeoutCode = "local_probe_timeout",
  ): Promise<FrameOf<"welcome">> {
    return lifecycle.openWithTimeout(this, url, hello, storedServer, timeoutMs, timeoutCode);
  }

  storeWrite<T>(write: () => Promise<T>): Promise<T> {
    return lifecycle.storeWrite(this, write);
  }

  scheduleReconnect(): void {
    lifecycle.scheduleReconnect(this);
  }

  cancelReconnect(): void {
    lifecycle.cancelReconnect(this);
  }

  closeSocket(): void {
    lifecycle.closeSocket(this);
  }

  clearCredentials(): Promise<void> {
    return lifecycle.clearCredentials(this);
  }

  rejectPending(error: Error): void {
    lifecycle.rejectPending(this, error);
  }

  /** Fails every pending upload with the error (the upload module registers the entries). */
  rejectUploads(error: Error): void {
    const entries = [...this.pendingUploads.values()];
    this.pendingUploads.clear();
    for (const entry of entries) entry.reject(error);
  }

  /** Background mode is never entered on the desktop, so there is never a grace task to end. */
  releaseIdleGrace(): void {
    if (!this.finishGrace) return;
    if (this.inFlightTurn || this.pendingUploads.size > 0 || this.activeDownloads > 0) return;
    const finish = this.finishGrace;
    this.finishGrace = null;
    finish();
  }

  startKeepalive(options: { immediate?: boolean } = {}): void {
    keepalive.startKeepalive(this, options.immediate === true);
  }

  stopKeepalive(keepBudget = false): void {
    keepalive.stopKeepalive(this, keepBudget);
  }

  sendKeepalive(): void {
    keepalive.sendKeepalive(this);
  }

  pingNow(): void {
    keepalive.pingNow(this);
  }

  handlePong(receivedAt: number): void {
    keepalive.handlePong(this, receivedAt);
  }

  loseTransport(socket: WebSocketLike): void {
    keepalive.loseTransport(this, socket);
  }

  maybeSwitchToLan(): Promise<void> {
    return keepalive.maybeSwitchToLan(this);
  }

  /** Busy: an upload waits, a download runs, a live call is active or the WebSocket still buffers. */
  get busy(): boolean {
    return (
      this.pendingUploads.size > 0 ||
      this.activeDownloads > 0 ||
      this.liveActive ||
      (this.socket !== null && this.socket.bufferedAmount > 0)
    );
  }

  // ---- live gate ----

  get liveActive(): boolean {
    return this.liveLifecycle.active;
  }

  get liveReconnecting(): boolean {
    return this.liveLifecycle.reconnecting;
  }

  sendLive(frame: LiveClientFrame): void {
    gate.sendLive(this, frame);
  }

  waitForLiveEnd(): Promise<void> {
    return gate.waitForLiveEnd(this);
  }

  releaseBulk(error?: Error): void {
    gate.releaseBulk(this, error);
  }

  armLiveClose(): void {
    gate.armLiveClose(this);
  }

  clearLiveClose(): void {
    gate.clearLiveClose(this);
  }

  failLiveTransport(error: unknown): void {
    gate.failLiveTransport(this, error);
  }
}
