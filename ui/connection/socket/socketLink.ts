// The WebSocket of a connection's current attempt: which socket is current, whether its handshake
// has authenticated it, the URL it went to, the strictly serial chain of its inbound frames, whether
// they come in a burst and the slices the chain works in then, and the ordered line of its outbound
// texts, some of which may still be being sealed.
import { WS_OPEN, type WebSocketLike } from "../platform/webSocket";

/** More inbound frames than this within BURST_WINDOW_MS are a burst. */
export const BURST_FRAMES = 16;
export const BURST_WINDOW_MS = 100;
/**
 * In a burst, the inbound chain works on its frames in slices of at most this many milliseconds,
 * each begun in a task of its own, so that the page's timers and its other tasks get turns between
 * them. The socket's own message tasks then only note the frames, and stay short.
 */
export const BURST_SLICE_MS = 16;

/** An inbound text in line for the chain; `ahead` is the work begun for it before its turn, if any. */
export interface InboundText<Ahead> {
  readonly text: string;
  /** It arrived in a burst. */
  readonly burst: boolean;
  /** Undefined until work ahead of the text's turn is tried; null when none could begin. */
  ahead?: Ahead | null;
}

/** An outbound text in line: null while it is still being sealed. */
interface OutboundText {
  socket: WebSocketLike;
  text: string | null;
  dropped: boolean;
}

export class SocketLink<Ahead = unknown> {
  private ws: WebSocketLike | null = null;
  private authed = false;
  private url = "";
  private chain: Promise<void> = Promise.resolve();
  private windowStartMs = -Infinity;
  private windowFrames = 0;
  private burst = false;
  private sliceEndMs = -Infinity;
  // Texts queued whose steps have not begun, from `waitingHead` on.
  private waiting: (InboundText<Ahead> | undefined)[] = [];
  private waitingHead = 0;
  private aheadNext = 0;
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

  /**
   * At `nowMs`, before the step of a text that came in a burst: true when the chain's slice is
   * spent (or none has begun), and the step is to wait for the next task and begin a new slice there.
   */
  sliceSpent(nowMs: number): boolean {
    return nowMs >= this.sliceEndMs || nowMs < this.sliceEndMs - BURST_SLICE_MS;
  }

  beginSlice(nowMs: number): void {
    this.sliceEndMs = nowMs + BURST_SLICE_MS;
  }

  /** Runs the step on the text after every earlier inbound step has settled. */
  queue(entry: InboundText<Ahead>, step: (entry: InboundText<Ahead>) => Promise<void>): void {
    this.waiting.push(entry);
    this.chain = this.chain.then(() => step(this.takeWaiting()));
  }

  /**
   * The next text in line not yet offered for work ahead of its turn, if it is among the first
   * `window` texts waiting behind the step that runs; else null. Each text is offered once.
   */
  offerAhead(window: number): InboundText<Ahead> | null {
    this.aheadNext = Math.max(this.aheadNext, this.waitingHead);
    if (this.aheadNext >= this.waiting.length || this.aheadNext >= this.waitingHead + window) return null;
    const entry = this.waiting[this.aheadNext]!;
    this.aheadNext += 1;
    return entry;
  }

  private takeWaiting(): InboundText<Ahead> {
    const entry = this.waiting[this.waitingHead]!;
    this.waiting[this.waitingHead] = undefined;
    this.waitingHead += 1;
    if (this.waitingHead >= 1024 && this.waitingHead * 2 >= this.waiting.length) {
      this.waiting = this.waiting.slice(this.waitingHead);
      this.aheadNext = Math.max(0, this.aheadNext - this.waitingHead);
      this.waitingHead = 0;
    }
    return entry;
  }

  /** Settles once every inbound step queued so far has. */
  settled(): Promise<void> {
    return this.chain;
  }
}
