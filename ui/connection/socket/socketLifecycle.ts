// The lifecycle state of a connection: whether it was closed for good, which connect run is the
// current one, the reconnect timer with its backoff, the one-time skip of the local server, the
// requested move to the local network, and forgets in progress.
import type { FrameOf } from "../protocol/frames";
import type { Clock, TimerHandle } from "../platform/clock";
import type { SocketTimings } from "../socketTypes";

type Welcome = FrameOf<"welcome">;

export class ConnectionLifecycle {
  private closed = false;
  private epoch = 0;
  private flight: Promise<Welcome> | null = null;
  private timer: TimerHandle | null = null;
  private attempts = 0;
  private skipLocal = false;
  private lanSwitch = false;
  private lanProbe: Promise<void> | null = null;
  private forgets = 0;
  private name = "Desktop";

  constructor(
    private readonly clock: Clock,
    private readonly timings: SocketTimings,
    private readonly random: () => number,
  ) {}

  /** The device name of the latest pair or connect; reconnects use it. */
  get deviceName(): string {
    return this.name;
  }

  /** A pair or connect starts under the device name: it opens the connection again and stops a pending reconnect. */
  begin(deviceName: string): void {
    this.name = deviceName;
    this.closed = false;
    this.cancelReconnect();
  }

  /** Closed by the user, a forget or a refusal: no reconnection, and frame handling stops. */
  get manualClose(): boolean {
    return this.closed;
  }

  closeForGood(): void {
    this.closed = true;
  }

  reopen(): void {
    this.closed = false;
  }

  /** Starts a new connect run; every earlier one is cancelled by it. */
  nextRun(): number {
    this.epoch += 1;
    return this.epoch;
  }

  isRun(run: number): boolean {
    return this.epoch === run;
  }

  get run(): number {
    return this.epoch;
  }

  get connectFlight(): Promise<Welcome> | null {
    return this.flight;
  }

  /** Keeps the run's promise until it settles (a second connect meanwhile joins it). */
  track(flight: Promise<Welcome>): void {
    this.flight = flight;
    const settle = () => {
      if (this.flight === flight) this.flight = null;
    };
    flight.then(settle, settle);
  }

  dropFlight(): void {
    this.flight = null;
  }

  get reconnectTimer(): TimerHandle | null {
    return this.timer;
  }

  get reconnectAttempt(): number {
    return this.attempts;
  }

  connected(): void {
    this.attempts = 0;
  }

  /** Schedules `reconnect` with exponential backoff and jitter (at once after a lost local link). */
  scheduleReconnect(reconnect: () => void): void {
    if (this.closed || this.timer !== null) return;
    const attempt = this.attempts;
    this.attempts = attempt + 1;
    const base = Math.min(this.timings.reconnectMaxDelayMs, this.timings.reconnectBaseMs * 2 ** attempt);
    const delay = this.skipLocal ? 0 : Math.round(base * (0.8 + 0.4 * this.random()));
    const timer: unknown = this.clock.setTimeout(() => {
      if (this.timer !== timer || this.closed) return;
      this.timer = null;
      reconnect();
    }, delay);
    this.timer = timer;
  }

  cancelReconnect(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  /** The next connect skips the local server (its link was just lost). */
  skipLocalNext(): void {
    this.skipLocal = true;
  }

  takeSkipLocal(): boolean {
    const skip = this.skipLocal;
    this.skipLocal = false;
    return skip;
  }

  requestLanSwitch(): void {
    this.lanSwitch = true;
  }

  takeLanSwitch(): boolean {
    const requested = this.lanSwitch;
    this.lanSwitch = false;
    return requested;
  }

  /** The running check for the local network, or null; a second check joins the running one. */
  get lanProbeFlight(): Promise<void> | null {
    return this.lanProbe;
  }

  trackLanProbe(flight: Promise<void>): void {
    this.lanProbe = flight;
    void flight.finally(() => {
      if (this.lanProbe === flight) this.lanProbe = null;
    });
  }

  get forgetting(): boolean {
    return this.forgets > 0;
  }

  /** Runs a forget; connects and pairs fail with "connection_forgetting" meanwhile. */
  async forget(run: () => Promise<void>): Promise<void> {
    this.forgets += 1;
    try {
      await run();
    } finally {
      this.forgets -= 1;
    }
  }
}
