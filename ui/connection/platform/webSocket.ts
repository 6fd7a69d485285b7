// The WebSocket client as the connection code sees it, and its factory, which tests and other
// platforms replace with their own.

export interface WebSocketMessageEvent {
  data: unknown;
}

export interface WebSocketCloseEvent {
  code: number;
  reason: string;
}

/** The part of the standard WebSocket client the connection uses. */
export interface WebSocketLike {
  readonly readyState: number;
  /** Bytes queued by `send` and not yet handed to the network. */
  readonly bufferedAmount: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: WebSocketMessageEvent) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: WebSocketCloseEvent) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

/** Opens a WebSocket to a URL; may throw when the URL or the platform refuses it. */
export type WebSocketFactory = (url: string) => WebSocketLike;

export const WS_CONNECTING = 0;
export const WS_OPEN = 1;
export const WS_CLOSING = 2;
export const WS_CLOSED = 3;

/** The platform's own WebSocket client (the page's `WebSocket`). */
export const platformWebSocketFactory: WebSocketFactory = (url) => {
  if (typeof WebSocket !== "function") throw new Error("WebSocket is not available on this platform");
  // The standard client's handler types name DOM event classes; the shape is the same.
  return new WebSocket(url) as unknown as WebSocketLike;
};
