// The live gate of a connection: lets live frames onto the wire through the live writer, keeps bulk
// traffic off the connection during a call, holds a new start while the previous call closes, and
// turns every failure of the live transport into a protocol failure plus a local "live.error".
import type { ClientFrame, OutboundFrame } from "../protocol/frames";
import { LiveLifecycle } from "./liveLifecycle";
import { validateLiveClient, type LiveClientFrame, type LiveStartFrame } from "../protocol/liveSchema";
import type { LiveServerFrame } from "../protocol/liveServerFrames";
import { LiveWriter, type DeferredScheduler } from "./liveWriter";
import type { Clock, TimerHandle } from "../platform/clock";
import { codeError, type SocketEvent, type SocketTimings } from "../socketTypes";
import type { WebSocketLike } from "../platform/webSocket";

export const LIVE_SEND_BUFFER_LIMIT = 32768;
/**
 * How long live audio may meet a full send buffer before the call fails. A page that stalls for a
 * moment sends its backlog of capture frames in one go, faster than the socket reports them sent;
 * audio that cannot go out now is stale anyway and is dropped while the buffer drains.
 */
export const LIVE_OVERFLOW_GRACE_MS = 2000;
export const LIVE_MAX_BULK_WAITERS = 16;

/** What the gate needs of its connection. */
export interface LiveGateHost {
  readonly clock: Clock;
  readonly timings: SocketTimings;
  /** The WebSocket while it is open and authenticated, else null. */
  wire(): WebSocketLike | null;
  /** Writes a frame to the socket in line (sealed unless plaintext is agreed). */
  write(socket: WebSocketLike, frame: OutboundFrame): void;
  /** Live may be sent: authenticated, keyed or agreed plaintext, and the welcome offers "live_v1". */
  mayStart(): boolean;
  /** An inbound live frame is acceptable: authenticated, came sealed or agreed plaintext, "live_v1" offered. */
  mayReceive(): boolean;
  transferRunning(): boolean;
  isCurrent(socket: WebSocketLike | null): boolean;
  current(): WebSocketLike | null;
  emit(event: SocketEvent): void;
  protocolFailure(error: unknown): void;
}

/** What the gate's writer queues: the call's frames and the connection's own control frames. */
type GateFrame = LiveClientFrame | ClientFrame;

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "LIVE_TRANSPORT_FAILED";
}

export class LiveGate {
  private readonly lifecycle = new LiveLifecycle();
  private readonly writer: LiveWriter<GateFrame>;
  private queuedStart: LiveStartFrame | null = null;
  private closeTimer: TimerHandle | null = null;
  private setupTimer: TimerHandle | null = null;
  private bulkWaiters: { resolve: () => void; reject: (error: Error) => void }[] = [];
  private audioKey = "";
  private wireSeq = 0;
  /** When live audio of the current call first met a full send buffer; null while it fits. */
  private overflowSinceMs: number | null = null;

  constructor(
    private readonly host: LiveGateHost,
    defer?: DeferredScheduler,
  ) {
    this.writer = new LiveWriter<GateFrame>(
      (frame) => this.write(frame),
      (error) => this.failTransport(error),
      defer,
    );
  }

  get active(): boolean {
    return this.lifecycle.active;
  }

  get reconnecting(): boolean {
    return this.lifecycle.reconnecting;
  }

  send(frame: LiveClientFrame): void {
    validateLiveClient(frame);
    if (!this.host.mayStart()) throw codeError("LIVE_NOT_NEGOTIATED");
    const socket = this.host.wire();
    if (!socket) throw codeError("not_connected");
    const lifecycle = this.lifecycle;
    const header = lifecycle.header;
    if (lifecycle.closing && frame.t === "live.stop" && frame.reason === "cancel_pending_start") {
      if (header && frame.live_session_id === header.live_session_id && frame.connection_epoch === header.connection_epoch) {
        this.queuedStart = null;
      }
      return;
    }
    if (frame.t === "live.start") {
      if (lifecycle.closing) {
        if (this.queuedStart && this.queuedStart.request_id !== frame.request_id) throw codeError("LIVE_CLOSING");
        this.queuedStart = frame;
        return;
      }
      if (!lifecycle.canStart(frame.request_id)) throw codeError("LIVE_SESSION_ACTIVE");
      if (this.host.transferRunning() || socket.bufferedAmount > LIVE_SEND_BUFFER_LIMIT) throw codeError("LIVE_BULK_BUSY");
      lifecycle.start(frame.request_id, frame.requested_conversation_id);
      this.armSetup(frame.request_id);
    }
    if (lifecycle.closing || (lifecycle.reconnecting && frame.t === "live.audio")) return;
    try {
      if (frame.t === "live.stop" || (frame.t === "live.mute" && frame.muted)) this.writer.dropAudio();
      this.writer.enqueue(frame, frame.t === "live.audio" ? "audio" : "control");
      if (frame.t === "live.stop") {
        if (lifecycle.stop(frame)) this.armClose();
        this.writer.drain();
      }
    } catch (error) {
      this.failTransport(error);
      throw error;
    }
  }

  /** A control frame of the connection while a call runs: it queues behind the call's control frames. */
  sendControl(frame: ClientFrame): void {
    this.writer.enqueue(frame, "control");
  }

  /**
   * The writer's sink: numbers live audio on the wire, checks the socket, seals and writes. While
   * the send buffer is full, audio is dropped (it takes no number) and control frames still go;
   * once the buffer has stayed full for the grace time, the transport fails.
   */
  private write(frame: GateFrame): void {
    let out = frame;
    if (frame.t === "live.audio") {
      const key = `${String(frame.live_session_id)}:${String(frame.connection_epoch)}`;
      if (key !== this.audioKey) {
        this.audioKey = key;
        this.wireSeq = 0;
        this.overflowSinceMs = null;
      }
    }
    const socket = this.host.wire();
    if (!socket) throw codeError("not_connected");
    if (socket.bufferedAmount > LIVE_SEND_BUFFER_LIMIT) {
      const nowMs = this.host.clock.now();
      this.overflowSinceMs ??= nowMs;
      if (nowMs - this.overflowSinceMs >= LIVE_OVERFLOW_GRACE_MS) throw codeError("LIVE_TRANSPORT_OVERFLOW");
      if (frame.t === "live.audio") return;
    } else {
      this.overflowSinceMs = null;
    }
    if (frame.t === "live.audio") {
      out = { ...frame, seq: this.wireSeq };
      this.wireSeq += 1;
    }
    this.host.write(socket, out);
  }

  private armClose(): void {
    const { clock, timings } = this.host;
    if (this.closeTimer !== null) clock.clearTimeout(this.closeTimer);
    this.closeTimer = null;
    if (!this.lifecycle.closing) return;
    const socket = this.host.current();
    const timer: unknown = clock.setTimeout(() => {
      if (this.closeTimer !== timer || !this.host.isCurrent(socket) || !this.lifecycle.closing) return;
      this.failTransport(codeError("LIVE_CLOSE_TIMEOUT"));
    }, timings.liveCloseTimeoutMs);
    this.closeTimer = timer;
  }

  /**
   * A start the agent never answers must not hold the connection: once the setup time has passed
   * without a "live.ready", the gate forgets the start (nothing is sent) and lets bulk traffic go.
   */
  private armSetup(request: string): void {
    const { clock, timings } = this.host;
    this.clearSetup();
    const socket = this.host.current();
    const timer: unknown = clock.setTimeout(() => {
      if (this.setupTimer !== timer) return;
      this.setupTimer = null;
      const lifecycle = this.lifecycle;
      if (!this.host.isCurrent(socket) || !lifecycle.active || lifecycle.header || lifecycle.request !== request) return;
      lifecycle.end();
      this.writer.clear();
      this.releaseBulk();
    }, timings.liveSetupTimeoutMs);
    this.setupTimer = timer;
  }

  private clearSetup(): void {
    if (this.setupTimer !== null) this.host.clock.clearTimeout(this.setupTimer);
    this.setupTimer = null;
  }

  private clearClose(): void {
    this.clearSetup();
    if (this.closeTimer !== null) this.host.clock.clearTimeout(this.closeTimer);
    this.closeTimer = null;
    this.queuedStart = null;
  }

  /** Ends everything live on the connection (its transport is gone) and fails the waiting bulk transfers. */
  end(): void {
    this.clearClose();
    this.writer.clear();
    this.lifecycle.end();
    this.releaseBulk(codeError("live_disconnected"));
  }

  failTransport(error: unknown): void {
    this.end();
    this.host.protocolFailure(error);
    this.host.emit({ type: "live", frame: { t: "live.error", v: 1, reason: messageOf(error), retryable: false } });
  }

  /** Resolves when no call runs; a bulk transfer waits here while one does. */
  waitForEnd(): Promise<void> {
    if (!this.lifecycle.active) return Promise.resolve();
    if (this.bulkWaiters.length >= LIVE_MAX_BULK_WAITERS) return Promise.reject(codeError("LIVE_BULK_OVERFLOW"));
    this.host.emit({ type: "error", frame: { t: "error", code: "live_bulk_paused", message: "Live: file transfer paused until End" } });
    return new Promise((resolve, reject) => this.bulkWaiters.push({ resolve, reject }));
  }

  private releaseBulk(error?: Error): void {
    const waiters = this.bulkWaiters;
    this.bulkWaiters = [];
    for (const waiter of waiters) {
      if (error) waiter.reject(error);
      else waiter.resolve();
    }
  }

  /** The inbound side of the gate: negotiation check, the lifecycle's verdict, and what follows. */
  receive(frame: LiveServerFrame): void {
    if (!this.host.mayReceive()) throw new Error("LIVE_NOT_NEGOTIATED");
    const wasClosing = this.lifecycle.closing;
    const verdict = this.lifecycle.receive(frame);
    switch (verdict) {
      case "ready":
        this.clearSetup();
        this.writer.dropAudio();
        this.host.emit({ type: "live", frame });
        return;
      case "reconnect":
        this.writer.dropAudio();
        this.host.emit({ type: "live", frame });
        return;
      case "closed":
      case "error":
      case "ownership": {
        const queued = this.queuedStart;
        this.clearClose();
        this.writer.clear();
        if (wasClosing && verdict !== "closed") {
          const reason = frame.t === "live.error" ? frame.reason : "LIVE_CLOSE_FAILED";
          this.failTransport(codeError(reason));
          return;
        }
        if (queued) {
          this.lifecycle.start(queued.request_id, queued.requested_conversation_id);
          this.host.emit({ type: "live", frame });
          try {
            this.send(queued);
          } catch (error) {
            // send has failed the transport itself when the writer refused the frame
            if (this.lifecycle.active) this.failTransport(error);
          }
        } else {
          this.host.emit({ type: "live", frame });
          this.releaseBulk();
        }
        return;
      }
      case "ignore":
      case "frame":
        this.host.emit({ type: "live", frame });
        return;
      default: {
        const unreachable: never = verdict;
        throw new Error(`Unknown live verdict: ${String(unreachable)}`);
      }
    }
  }
}
