// The keepalive of an authenticated connection: a ping every interval, a bounded wait for the pong
// (the budget carries over a restart within one probe), one re-ping after a slow round trip, and
// the round-trip time it measures. The wait for a pong counts only the time the page itself could
// run, and any frame that arrives meanwhile shows the link alive: a page held up by its own work (a
// frame of megabytes being decoded on a loaded machine) does not take the agent for gone. A link in
// use gets a longer wait once when its pong is late: behind a frame of megabytes still on its way
// (a slow link, a busy agent) the pong cannot come sooner, and no part of that frame shows before
// its end.
import { encodeFrame } from "../protocol/frameCodec";
import type { Clock, TimerHandle } from "../platform/clock";
import type { SocketTimings } from "../socketTypes";
import type { WebSocketLike } from "../platform/webSocket";

/** What the keepalive needs of its connection. */
export interface KeepaliveHost {
  readonly clock: Clock;
  readonly timings: SocketTimings;
  /** The WebSocket while it is open and authenticated, else null. */
  probeTarget(): WebSocketLike | null;
  /** The socket is still the connection's current one. */
  isCurrent(socket: WebSocketLike): boolean;
  /** An upload waits for the agent (a missing pong then restarts the probe instead of dropping the link). */
  uploadWaiting(): boolean;
  /** An upload or a download runs (no re-ping after a slow round trip, and a late pong gets the longer wait). */
  transferRunning(): boolean;
  reportRtt(rttMs: number | null): void;
  /** The pong did not come in time, or the ping could not be written. */
  lose(socket: WebSocketLike): void;
  /** Runs at every interval, after its ping. */
  tick(): void;
}

/**
 * The pong wait is checked in steps of at most this long. Between two checks no more than a step
 * and `PONG_WAIT_STALL_MS` counts against the wait: the rest of a longer gap is time the page could
 * not run (its own long task, a starved process), in which no pong could have been read.
 */
export const PONG_WAIT_STEP_MS = 1000;
export const PONG_WAIT_STALL_MS = 250;

export class Keepalive {
  private pingTimer: TimerHandle | null = null;
  private earlyPingTimer: TimerHandle | null = null;
  private pongTimer: TimerHandle | null = null;
  private reprobeTimer: TimerHandle | null = null;
  private reprobedThisCycle = false;
  private epoch = 0;
  private budgetMs: number;
  private probeStarted = 0;
  private sentAt = 0;
  /** What is left of the pong wait, and when it was last counted down. */
  private pongLeftMs = 0;
  private pongCountedAt = 0;
  /** When the last of the agent's own frames (no ping or pong) came in on this link; 0: none yet. */
  private agentFrameAt = 0;
  /** The running probe has had its longer wait. */
  private graceTaken = false;
  /** Who waits for the running probe's pong: true when it came, false when the keepalive stopped first. */
  private answerWaiters: ((answered: boolean) => void)[] = [];

  constructor(private readonly host: KeepaliveHost) {
    this.budgetMs = this.fullBudgetMs;
  }

  private get fullBudgetMs(): number {
    return this.host.timings.pongTimeoutMs + this.host.timings.pongBudgetSlackMs;
  }

  /** A ping is out and its pong not yet in. */
  get awaitingPong(): boolean {
    return this.pongTimer !== null;
  }

  /** Stops every timer; with keepBudget the time the running probe has used stays spent. */
  stop(keepBudget = false): void {
    const { clock } = this.host;
    const now = clock.now();
    if (keepBudget) {
      if (this.probeStarted !== 0) this.budgetMs = Math.max(0, this.budgetMs - Math.max(0, now - this.probeStarted));
    } else {
      this.budgetMs = this.fullBudgetMs;
      this.agentFrameAt = 0;
    }
    this.graceTaken = false;
    this.probeStarted = 0;
    this.epoch += 1;
    if (this.pingTimer !== null) clock.clearInterval(this.pingTimer);
    if (this.earlyPingTimer !== null) clock.clearTimeout(this.earlyPingTimer);
    if (this.pongTimer !== null) clock.clearTimeout(this.pongTimer);
    if (this.reprobeTimer !== null) clock.clearTimeout(this.reprobeTimer);
    this.pingTimer = null;
    this.earlyPingTimer = null;
    this.pongTimer = null;
    this.reprobeTimer = null;
    this.sentAt = 0;
    this.host.reportRtt(null);
    for (const waiter of this.answerWaiters.splice(0)) waiter(false);
  }

  /**
   * True once no ping waits for its pong (at once when none does), false when the keepalive stops
   * first (the link ends). The agent's frames come in order, so a frame of megabytes still on its
   * way comes before the answer.
   */
  whenAnswered(): Promise<boolean> {
    if (this.pongTimer === null) return Promise.resolve(true);
    return new Promise((resolve) => this.answerWaiters.push(resolve));
  }

  start(immediate = false): void {
    this.stop(true);
    if (immediate) this.reprobedThisCycle = false;
    if (this.host.probeTarget() === null) return;
    if (immediate || this.budgetMs < this.fullBudgetMs) this.probe();
    else this.pingSoon();
    const epoch = this.epoch;
    this.pingTimer = this.host.clock.setInterval(() => {
      if (this.epoch !== epoch) return;
      if (this.reprobeTimer !== null) this.host.clock.clearTimeout(this.reprobeTimer);
      this.reprobeTimer = null;
      this.reprobedThisCycle = false;
      this.probe();
      this.host.tick();
    }, this.host.timings.keepaliveIntervalMs);
  }

  /** Sends a ping now and waits for its pong within what is left of the budget. */
  probe(): void {
    const socket = this.host.probeTarget();
    if (socket === null || this.pongTimer !== null) return;
    const { clock, timings } = this.host;
    if (this.earlyPingTimer !== null) clock.clearTimeout(this.earlyPingTimer);
    this.earlyPingTimer = null;
    const now = clock.now();
    this.sentAt = now;
    if (this.probeStarted === 0) this.probeStarted = now;
    this.pongLeftMs = Math.min(timings.pongTimeoutMs, Math.max(0, this.budgetMs - Math.max(0, now - this.probeStarted)));
    this.pongCountedAt = now;
    this.graceTaken = false;
    this.awaitPong(socket, this.epoch);
    try {
      socket.send(encodeFrame({ t: "ping" }));
    } catch {
      this.host.lose(socket);
    }
  }

  /**
   * One step of the wait for a pong: counts down what the page could run of it and, once the wait
   * is spent, takes the link for lost (or forgives it while an upload waits for the agent).
   */
  private awaitPong(socket: WebSocketLike, epoch: number): void {
    const { clock } = this.host;
    const stepMs = Math.min(this.pongLeftMs, PONG_WAIT_STEP_MS);
    const timer: unknown = clock.setTimeout(() => {
      if (this.epoch !== epoch || this.pongTimer !== timer || !this.host.isCurrent(socket)) return;
      const now = clock.now();
      this.pongLeftMs -= Math.min(Math.max(0, now - this.pongCountedAt), stepMs + PONG_WAIT_STALL_MS);
      this.pongCountedAt = now;
      if (this.pongLeftMs > 0) {
        this.awaitPong(socket, epoch);
        return;
      }
      if (this.host.uploadWaiting()) {
        this.pongTimer = null;
        this.budgetMs = this.fullBudgetMs;
        this.probeStarted = 0;
        return;
      }
      if (!this.graceTaken && this.inUse()) {
        this.graceTaken = true;
        this.pongLeftMs = this.host.timings.inUsePongGraceMs;
        this.awaitPong(socket, epoch);
        return;
      }
      this.host.lose(socket);
    }, stepMs);
    this.pongTimer = timer;
  }

  /**
   * The link is in use: a download runs, or the agent's own frames came in shortly before the ping
   * (within an interval and a pong wait: a frame that began to come after them may have been on
   * its way for a whole interval when the ping went out) or after it.
   */
  private inUse(): boolean {
    if (this.host.transferRunning()) return true;
    const { keepaliveIntervalMs, pongTimeoutMs } = this.host.timings;
    return this.agentFrameAt !== 0 && this.sentAt - this.agentFrameAt <= keepaliveIntervalMs + pongTimeoutMs;
  }

  /**
   * A frame arrived (at `receivedAt`; `agentFrame`: one of the agent's own, not a ping or a pong):
   * the link carries frames, so a pong awaited now is awaited for a whole timeout again from this
   * arrival.
   */
  heard(receivedAt: number, agentFrame: boolean): void {
    if (agentFrame) this.agentFrameAt = Math.max(this.agentFrameAt, receivedAt);
    if (this.pongTimer === null) return;
    this.budgetMs = this.fullBudgetMs;
    this.probeStarted = receivedAt;
    this.pongLeftMs = this.host.timings.pongTimeoutMs;
    this.pongCountedAt = Math.max(this.pongCountedAt, receivedAt);
    this.graceTaken = false;
  }

  /** Starts a probe shortly (after the early ping delay), unless one is running already. */
  pingSoon(): void {
    if (this.host.probeTarget() === null || this.earlyPingTimer !== null || this.pongTimer !== null) return;
    const { clock, timings } = this.host;
    this.probeStarted = clock.now();
    const epoch = this.epoch;
    this.earlyPingTimer = clock.setTimeout(
      () => {
        if (this.epoch !== epoch) return;
        this.earlyPingTimer = null;
        this.probe();
      },
      Math.min(timings.earlyPingDelayMs, this.budgetMs),
    );
  }

  pong(receivedAt: number): void {
    const { clock, timings } = this.host;
    const rtt = this.sentAt !== 0 ? Math.max(0, receivedAt - this.sentAt) : null;
    if (rtt !== null) this.host.reportRtt(rtt);
    this.sentAt = 0;
    if (this.pongTimer !== null) clock.clearTimeout(this.pongTimer);
    this.pongTimer = null;
    this.budgetMs = this.fullBudgetMs;
    this.probeStarted = 0;
    for (const waiter of this.answerWaiters.splice(0)) waiter(true);
    const reprobeAllowed = () => this.host.probeTarget() !== null && !this.host.transferRunning();
    if (rtt !== null && rtt > timings.slowRoundTripMs && !this.reprobedThisCycle && reprobeAllowed()) {
      this.reprobedThisCycle = true;
      const epoch = this.epoch;
      this.reprobeTimer = clock.setTimeout(() => {
        if (this.epoch !== epoch) return;
        this.reprobeTimer = null;
        if (reprobeAllowed()) this.probe();
      }, timings.repingDelayMs);
    }
  }
}
