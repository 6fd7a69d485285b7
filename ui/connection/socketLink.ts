// The WebSocket of a connection's current attempt: which socket is current, whether its handshake
// has authenticated it, the URL it went to, and the strictly serial chain of its inbound frames.
import { WS_OPEN, type WebSocketLike } from "./webSocket";

export class SocketLink {
  private ws: WebSocketLike | null = null;
  private authed = false;
  private url = "";
  private chain: Promise<void> = Promise.resolve();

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

  /** Runs the step after every earlier inbound step has settled. */
  queue(step: () => Promise<void>): void {
    this.chain = this.chain.then(step);
  }

  /** Settles once every inbound step queued so far has. */
  settled(): Promise<void> {
    return this.chain;
  }
}
