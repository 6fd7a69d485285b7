// The WebSocket of a connection's current attempt: which socket is current, whether its handshake
// has authenticated it, the URL it went to, the strictly serial chain of its inbound frames and
// whether they come in a burst, and the ordered line of its outbound texts, some of which may
// still be being sealed.
import { WS_OPEN, type WebSocketLike } from "./webSocket";

/** More inbound frames than this within BURST_WINDOW_MS are a burst. */
export const BURST_FRAMES = 16;
export const BURST_WINDOW_MS = 100;

/** An outbound text in line: null while it is still being sealed. */
interface OutboundText {
  socket: WebSocketLike;
  text: string | null;
  dropped: boolean;
}

export class SocketLink {
  private ws: WebSocketLike | null = null;
  private authed = false;
  private url = "";
  private chain: Promise<void> = Promise.resolve();
  private windowStartMs = -Infinity;
  private windowFrames = 0;
  private burst = false;
  private readonly outbound: OutboundText[] = [];
  private readonly lineWaiters: { limit: number; resolve: () => void }[] = [];

  get socket(): WebSocketLike | null {
    return this.ws;
  }

  get authenticated(): boolean {
    return this.authed;
  }

  /** The URL of the latest attempt, query included ("" before the first one and after a forget). */
  get server(): string {
    return this.url;
  }

  isCurrent(socket: WebSocketLike | null): boolean {
    return this.ws === socket;
  }

  /** The socket while it is open and authenticated, else null. */
  wire(): WebSocketLike | null {
    return this.authed && this.ws !== null && this.ws.readyState === WS_OPEN ? this.ws : null;
  }

  /** A new attempt goes to the URL (before its socket exists). */
  target(url: string): void {
    this.url = url;
  }

  attach(socket: WebSocketLike): void {
    this.ws = socket;
    this.authed = false;
  }

  authenticate(): void {
    this.authed = true;
  }

  /** Takes the socket off the link (unauthenticated) and returns it. */
  detach(): WebSocketLike | null {
    const old = this.ws;
    this.ws = null;
    this.authed = false;
    return old;
  }

  /** Marks the link unauthenticated and keeps its socket (the handshake failed or was cancelled). */
  unauthenticate(): void {
    this.authed = false;
  }

  forgetServer(): void {
    this.url = "";
  }

  /**
   * Writes a text to the socket in the order of these calls: at once when nothing waits before it,
   * else after every earlier text. A text that cannot be made is skipped and reported to `failed`;
   * texts for a socket that is no longer open are dropped.
   */
  write(socket: WebSocketLike, text: string | Promise<string>, failed: (error: unknown) => void): void {
    if (typeof text === "string" && this.outbound.length === 0) {
      socket.send(text);
      return;
    }
    const entry: OutboundText = { socket, text: typeof text === "string" ? text : null, dropped: false };
    this.outbound.push(entry);
    if (typeof text === "string") return;
    text.then(
      (made) => {
        entry.text = made;
        this.flush();
      },
      (error: unknown) => {
        entry.dropped = true;
        this.flush();
        failed(error);
      },
    );
  }

  /** Texts in line behind one still being sealed. */
  get unwritten(): number {
    return this.outbound.length;
  }

  /** Resolves once at most `limit` texts are in line. */
  unwrittenAtMost(limit: number): Promise<void> {
    if (this.outbound.length <= limit) return Promise.resolve();
    return new Promise((resolve) => this.lineWaiters.push({ limit, resolve }));
  }

  private flush(): void {
    while (this.outbound.length > 0) {
      const head = this.outbound[0]!;
      if (!head.dropped && head.text === null) break;
      this.outbound.shift();
      if (head.dropped || head.socket.readyState !== WS_OPEN) continue;
      try {
        head.socket.send(head.text!);
      } catch {
        // a socket that cannot take a frame closes, and its close decides
      }
    }
    for (let k = this.lineWaiters.length - 1; k >= 0; k--) {
      const waiter = this.lineWaiters[k]!;
      if (this.outbound.length > waiter.limit) continue;
      this.lineWaiters.splice(k, 1);
      waiter.resolve();
    }
  }

  /**
   * Notes an inbound frame that arrived at `nowMs`; true when it comes in a burst: more than
   * BURST_FRAMES arrived within the window.
   */
  arrive(nowMs: number): boolean {
    if (nowMs - this.windowStartMs >= BURST_WINDOW_MS || nowMs < this.windowStartMs) {
      this.windowStartMs = nowMs;
      this.windowFrames = 0;
    }
    this.windowFrames += 1;
    this.burst = this.windowFrames > BURST_FRAMES;
    return this.burst;
  }

  /** The last inbound frame came in a burst: the work on the frames goes in bulk. */
  get inBurst(): boolean {
    return this.burst;
  }

  /** Runs the step after every earlier inbound step has settled. */
  queue(step: () => Promise<void>): void {
    this.chain = this.chain.then(step);
  }

  /** Settles once every inbound step queued so far has. */
  settled(): Promise<void> {
    return this.chain;
  }
}
