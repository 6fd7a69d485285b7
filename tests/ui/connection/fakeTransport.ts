// An in-memory WebSocket and a manual clock for the connection's timer rules.
import type { Clock, TimerHandle } from "../../../ui/connection/platform/clock";
import { WS_CLOSED, WS_CLOSING, WS_CONNECTING, WS_OPEN, type WebSocketFactory, type WebSocketLike } from "../../../ui/connection/platform/webSocket";

interface Timer {
  id: number;
  due: number;
  delay: number;
  repeat: boolean;
  callback: () => void;
}

export class FakeClock implements Clock {
  time = 1_000_000;
  private nextId = 1;
  private timers = new Map<number, Timer>();

  now(): number {
    return this.time;
  }

  setTimeout(callback: () => void, delayMs: number): TimerHandle {
    return this.add(callback, delayMs, false);
  }

  setInterval(callback: () => void, intervalMs: number): TimerHandle {
    return this.add(callback, intervalMs, true);
  }

  clearTimeout(handle: TimerHandle): void {
    this.timers.delete(handle as number);
  }

  clearInterval(handle: TimerHandle): void {
    this.timers.delete(handle as number);
  }

  /** The delay a pending timer was set with. */
  delayOf(handle: TimerHandle): number | undefined {
    return this.timers.get(handle as number)?.delay;
  }

  /** How many pending timers fall due within `ms` from now. */
  dueWithin(ms: number): number {
    return [...this.timers.values()].filter((timer) => timer.due <= this.time + ms).length;
  }

  /** Moves time forward, running every timer that falls due, in order. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const next = [...this.timers.values()].filter((timer) => timer.due <= end).sort((a, b) => a.due - b.due || a.id - b.id)[0];
      if (!next) break;
      this.time = next.due;
      if (next.repeat) next.due += next.delay;
      else this.timers.delete(next.id);
      next.callback();
    }
    this.time = end;
  }

  private add(callback: () => void, delay: number, repeat: boolean): number {
    const id = this.nextId++;
    this.timers.set(id, { id, due: this.time + Math.max(0, delay), delay, repeat, callback });
    return id;
  }
}

export class FakeWebSocket implements WebSocketLike {
  readyState = WS_CONNECTING;
  bufferedAmount = 0;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  readonly sent: string[] = [];
  closedWith: { code?: number; reason?: string } | null = null;

  constructor(readonly url: string) {}

  send(data: string): void {
    if (this.readyState !== WS_OPEN) throw new Error("not open");
    this.sent.push(data);
  }

  close(code?: number, reason?: string): void {
    if (this.readyState === WS_CLOSED || this.readyState === WS_CLOSING) return;
    this.closedWith = { code, reason };
    this.readyState = WS_CLOSING;
    queueMicrotask(() => this.finishClose(code ?? 1005, reason ?? ""));
  }

  open(): void {
    this.readyState = WS_OPEN;
    this.onopen?.({});
  }

  receive(frame: object | string): void {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }

  /** The far end closes the connection. */
  finishClose(code: number, reason = ""): void {
    this.readyState = WS_CLOSED;
    this.onclose?.({ code, reason });
  }

  sentTypes(): string[] {
    return this.sent.map((text) => (JSON.parse(text) as { t: string }).t);
  }
}

export class FakeNetwork {
  readonly sockets: FakeWebSocket[] = [];
  /** When set, creating a socket throws this. */
  refuse: Error | null = null;

  readonly factory: WebSocketFactory = (url) => {
    if (this.refuse) throw this.refuse;
    const socket = new FakeWebSocket(url);
    this.sockets.push(socket);
    return socket;
  };

  get last(): FakeWebSocket {
    const socket = this.sockets[this.sockets.length - 1];
    if (!socket) throw new Error("no socket was opened");
    return socket;
  }
}

/** Lets every pending promise step run (the frame chain, store reads). */
export function flush(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}
