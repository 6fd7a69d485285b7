// What one connection to one agent is made of: its platform, the objects that each own one concern
// (link, end-to-end session, keepalive, live gate, running attempt, lifecycle, transfers), what its
// listeners hear, and the few operations every part of the connection shares.
import type { AgentConnectionStore, StoredConnection } from "../agents/agentIndex";
import type { CacheTimerSnapshot } from "../protocol/cacheTimer";
import { systemClock, type Clock } from "../platform/clock";
import { newClientId } from "../protocol/clientId";
import { randomBytes as platformRandomBytes, type RandomBytes } from "../crypto/crypto";
import type { ClientFrame, FrameOf, OutboundFrame } from "../protocol/frames";
import { isRecord } from "../protocol/isRecord";
import { LegacyConnectionStore } from "../agents/legacyConnection";
import { LiveGate } from "../live/liveGate";
import { createMemoryPlatformPorts } from "../platform/memoryPorts";
import { requirePlatformPorts, type FilePort, type PlatformPorts } from "../platform/platformPorts";
import { rankRelays as defaultRankRelays } from "./relayRanking";
import { isRelayUrl } from "../agents/serverUrls";
import { PendingAttempt } from "./socketAttempt";
import { Keepalive } from "./socketKeepalive";
import { ConnectionLifecycle } from "./socketLifecycle";
import { SocketLink } from "./socketLink";
import { E2ESession, type DecodeAhead } from "./socketSession";
import {
  DEFAULT_TIMINGS,
  codeError,
  type ConnectionState,
  type DownloadEngine,
  type OrvSocketSetup,
  type PendingUploadEntry,
  type RelayRanker,
  type RttListener,
  type SocketEvent,
  type SocketListener,
  type SocketTimings,
  type Unsubscribe,
} from "../socketTypes";
import { detachAndClose } from "../platform/detachSocket";
import { platformWebSocketFactory, type WebSocketFactory, type WebSocketLike } from "../platform/webSocket";

type Welcome = FrameOf<"welcome">;

/** The transfers that run on a connection: uploads waiting for the agent, running downloads. */
export class SocketTransfers {
  readonly pendingUploads = new Map<string, PendingUploadEntry>();
  private downloads = 0;
  private engine: DownloadEngine | null = null;

  get running(): boolean {
    return this.pendingUploads.size > 0 || this.downloads > 0;
  }

  /** The engine that receives the file frames of downloads. */
  useDownloadEngine(engine: DownloadEngine | null): void {
    this.engine = engine;
  }

  downloadStarted(): void {
    this.downloads += 1;
  }

  downloadEnded(): void {
    this.downloads = Math.max(0, this.downloads - 1);
  }

  async receiveFileFrame(frame: FrameOf<"file_begin" | "file_chunk" | "file_end" | "file_error">): Promise<void> {
    if (this.engine) await this.engine.receive(frame);
  }

  /** The link is gone: the engine ends the downloads that ran on it. */
  linkLost(): void {
    this.engine?.disconnect();
  }

  /** Fails every pending upload with the error (the upload module registers the entries). */
  rejectUploads(error: Error): void {
    const entries = [...this.pendingUploads.values()];
    this.pendingUploads.clear();
    for (const entry of entries) entry.reject(error);
  }
}

export abstract class SocketCore {
  readonly ports: PlatformPorts;
  readonly files: FilePort;
  readonly store: AgentConnectionStore;
  readonly WS: WebSocketFactory;
  readonly clock: Clock;
  readonly random: () => number;
  readonly randomBytes: RandomBytes;
  readonly timings: SocketTimings;
  readonly rankRelays: RelayRanker;
  readonly log: (...parts: unknown[]) => void;

  readonly link = new SocketLink<DecodeAhead>();
  readonly session: E2ESession;
  readonly keepalive: Keepalive;
  readonly live: LiveGate;
  readonly attempt = new PendingAttempt();
  readonly lifecycle: ConnectionLifecycle;
  readonly transfers = new SocketTransfers();
  /** Store writes still running; a forget waits for them. */
  readonly storeWrites = new Set<Promise<unknown>>();

  private state: ConnectionState = "disconnected";
  private readonly listeners = new Set<SocketListener>();
  private readonly rttListeners = new Set<RttListener>();
  private welcome: Welcome | null = null;
  private rttMs: number | null = null;
  private cacheTimer: CacheTimerSnapshot | null = null;
  private cacheTyping = false;

  protected constructor(setup: OrvSocketSetup) {
    this.ports = setup.ports ? requirePlatformPorts(setup.ports) : createMemoryPlatformPorts();
    this.files = setup.files ?? this.ports.files;
    this.store = setup.store ?? new LegacyConnectionStore(this.ports);
    this.WS = setup.WebSocket ?? platformWebSocketFactory;
    this.clock = setup.clock ?? systemClock;
    this.random = setup.random ?? Math.random;
    this.randomBytes = setup.randomBytes ?? platformRandomBytes;
    this.timings = { ...DEFAULT_TIMINGS, ...setup.timings };
    this.log = setup.log ?? ((...parts) => console.log(...parts));
    this.rankRelays = setup.rankRelays ?? ((relays, factory) => defaultRankRelays(relays, factory, { clock: this.clock, log: this.log }));
    this.session = new E2ESession(this.randomBytes, undefined, setup.aesGcm);
    this.lifecycle = new ConnectionLifecycle(this.clock, this.timings, this.random);
    const link = this.link;
    this.keepalive = new Keepalive({
      clock: this.clock,
      timings: this.timings,
      probeTarget: () => link.wire(),
      isCurrent: (socket) => link.isCurrent(socket),
      uploadWaiting: () => this.transfers.pendingUploads.size > 0,
      transferRunning: () => this.transfers.running,
      reportRtt: (rttMs) => this.updateRtt(rttMs),
      lose: (socket) => this.loseTransport(socket),
      tick: () => void this.maybeSwitchToLan(),
    });
    this.live = new LiveGate(
      {
        clock: this.clock,
        timings: this.timings,
        wire: () => link.wire(),
        write: (socket, frame) => this.writeFrame(socket, frame, link.authenticated),
        mayStart: () => link.authenticated && (this.session.keyed || this.session.plaintextOn(link.server)) && this.offersLive(),
        mayReceive: () => link.authenticated && (this.session.lastFrameSealed || this.session.plaintextOn(link.server)) && this.offersLive(),
        transferRunning: () => this.transfers.running,
        isCurrent: (socket) => link.isCurrent(socket),
        current: () => link.socket,
        emit: (event) => this.emit(event),
        protocolFailure: (error) => this.handleProtocolFailure(error),
      },
      setup.defer,
    );
  }

  /** Runs a connect of the stored agent (reconnects and the move to the local network use it). */
  abstract connect(deviceName?: string): Promise<Welcome>;

  /** Moves from a relay to the agent's local server when that is reachable (the keepalive asks at every interval). */
  abstract maybeSwitchToLan(): Promise<void>;

  private offersLive(): boolean {
    const features = this.welcome?.features;
    return Array.isArray(features) && features.includes("live_v1");
  }

  // ---- what listeners hear ----

  subscribe(listener: SocketListener): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.listeners.add(listener);
    listener({ type: "state", state: this.state });
    if (this.welcome) listener({ type: "welcome", frame: this.welcome });
    return () => {
      this.listeners.delete(listener);
    };
  }

  subscribeRtt(listener: RttListener): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.rttListeners.add(listener);
    listener(this.rttMs);
    return () => {
      this.rttListeners.delete(listener);
    };
  }

  /** Event subscriptions held now. */
  get listenerCount(): number {
    return this.listeners.size;
  }

  getState(): ConnectionState {
    return this.state;
  }

  getActiveServer(): string {
    return this.link.server;
  }

  getWelcome(): Welcome | null {
    return this.welcome;
  }

  getLastRttMs(): number | null {
    return this.rttMs;
  }

  getCacheTimerSnapshot(): CacheTimerSnapshot | null {
    return this.cacheTimer;
  }

  clearCacheTimer(): void {
    this.cacheTyping = false;
    this.cacheTimer = null;
    this.emit({ type: "cache_timer", snapshot: null });
  }

  /** Replaces the countdown (a state or typing frame changed it) and reports it. */
  setCacheTimer(snapshot: CacheTimerSnapshot | null, typing: boolean): void {
    this.cacheTimer = snapshot;
    this.cacheTyping = typing;
    this.emit({ type: "cache_timer", snapshot });
  }

  get typing(): boolean {
    return this.cacheTyping;
  }

  /** Replaces the known welcome (a new one, or the last one with updated members); null forgets it. */
  setWelcome(welcome: Welcome | null): void {
    this.welcome = welcome;
  }

  setState(next: ConnectionState): void {
    if (next === this.state) return;
    this.state = next;
    if (next !== "connected") this.clearCacheTimer();
    this.emit({ type: "state", state: next });
  }

  /**
   * Calls every listener in subscription order. A listener that throws is our own fault, not the
   * agent's: it is logged and the others still hear the event. Whether every listener took it.
   */
  emit(event: SocketEvent): boolean {
    let taken = true;
    for (const listener of [...this.listeners]) {
      try {
        listener(event);
      } catch (error) {
        taken = false;
        this.log(`[Orv] a listener failed on ${event.type}`, error);
      }
    }
    return taken;
  }

  updateRtt(rttMs: number | null): void {
    if (rttMs === this.rttMs) return;
    this.rttMs = rttMs;
    for (const listener of [...this.rttListeners]) listener(rttMs);
  }

  // ---- shared operations ----

  /** A fresh id for a message or a request ("client-…"). */
  newRequestId(): string {
    return newClientId(this.clock.now(), this.random);
  }

  getStoredConnection(): Promise<StoredConnection | null> {
    return this.store.load();
  }

  /** Runs a store write and tracks it until it settles. */
  storeWrite<T>(write: () => Promise<T>): Promise<T> {
    let promise: Promise<T>;
    try {
      promise = Promise.resolve(write());
    } catch (error) {
      promise = Promise.reject(error);
    }
    this.storeWrites.add(promise);
    const forget = () => {
      this.storeWrites.delete(promise);
    };
    promise.then(forget, forget);
    return promise;
  }

  /** Forgets the last welcome and the stored credentials. */
  async clearCredentials(): Promise<void> {
    this.welcome = null;
    await this.storeWrite(() => this.store.clear());
  }

  /** Marks the stored device as using end-to-end encryption. */
  persistE2E(): Promise<void> {
    return this.storeWrite(async () => {
      const record = await this.store.load();
      if (record && !record.e2e) await this.store.updateKey(record.deviceKey);
    });
  }

  /**
   * The common send path of every frame after the handshake: one serialisation, sealed unless
   * plaintext is agreed. During a live call control frames queue behind the call's, and bulk
   * frames are refused.
   */
  send(frame: ClientFrame): void {
    if (!isRecord(frame) || typeof frame.t !== "string") throw new TypeError("frame must be an object with a string t");
    const socket = this.link.wire();
    if (!socket) throw codeError("not_connected");
    const type: string = frame.t;
    if (this.live.active) {
      if (type === "file_get" || type === "msg" || type.startsWith("upload_")) throw codeError("LIVE_BULK_PAUSED");
      this.live.sendControl(frame);
      return;
    }
    this.writeFrame(socket, frame, true);
  }

  /**
   * Seals (unless plaintext is agreed) and writes a frame in line behind every frame written
   * before it; a large frame, or any during a burst of inbound frames (their acks), is sealed by
   * the engine meanwhile. A frame that cannot be sealed fails the connection: the agent would
   * otherwise miss it without a trace.
   */
  writeFrame<F extends OutboundFrame>(socket: WebSocketLike, frame: F, authenticated: boolean): void {
    this.link.write(socket, this.session.encode(frame, authenticated, this.link.server, this.link.inBurst), (error) => {
      if (this.link.isCurrent(socket)) this.handleProtocolFailure(error);
    });
  }

  /**
   * Sends a frame that carries a secret (a password): only sealed, or over TLS to the server.
   * Otherwise it fails with "insecure_transport" and nothing is written.
   */
  sendSecret(frame: ClientFrame): void {
    const server = this.link.server;
    if (this.link.wire() && !this.session.seals(this.link.authenticated, server) && !server.startsWith("wss://")) {
      throw codeError("insecure_transport");
    }
    this.send(frame);
  }

  /** Detaches and closes the current WebSocket and ends everything that lived on it; rejects nothing. */
  closeSocket(): void {
    this.link.unauthenticate();
    this.endLinkWork();
    this.session.clear();
    this.attempt.expectPaired(false);
    const old = this.link.detach();
    if (old) detachAndClose(old);
  }

  /** Ends live, downloads and the keepalive of the link (its socket is gone or going). */
  endLinkWork(): void {
    this.live.end();
    this.transfers.linkLost();
    this.keepalive.stop();
  }

  scheduleReconnect(): void {
    this.lifecycle.scheduleReconnect(() => {
      this.connect(this.lifecycle.deviceName).catch(() => {
        if (!this.lifecycle.manualClose && this.state !== "pairing") this.scheduleReconnect();
      });
    });
  }

  /** The authenticated link stopped answering or failed: fail what waits on it and reconnect. */
  loseTransport(socket: WebSocketLike): void {
    if (!this.link.isCurrent(socket)) return;
    if (this.link.authenticated && !isRelayUrl(this.link.server)) this.lifecycle.skipLocalNext();
    this.attempt.reject(codeError("server_unavailable"));
    this.transfers.rejectUploads(codeError("upload_disconnected"));
    this.closeSocket();
    this.setState("connecting");
    this.scheduleReconnect();
  }

  /** A frame failed: every listener hears "bad_frame", the attempt fails and the socket closes with 4003. */
  handleProtocolFailure(error: unknown): void {
    const ws = this.link.socket;
    this.emit({ type: "error", frame: { t: "error", code: "bad_frame", message: messageOf(error) } });
    if (!ws || !this.link.isCurrent(ws)) return;
    if (!this.link.authenticated) this.attempt.reject(codeError("protocol_error", error));
    try {
      ws.close(4003, "bad_frame");
    } catch {
      // the close handling decides once the socket reports its end
    }
  }
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "Invalid server frame";
}
