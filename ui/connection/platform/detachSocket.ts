// Ending a WebSocket the connection no longer wants: it must not report anything afterwards.
import { WS_CLOSED, WS_CLOSING, type WebSocketLike } from "./webSocket";

/** Detaches every handler of a socket and closes it unless it is closing or closed already. */
export function detachAndClose(socket: WebSocketLike, code?: number, reason?: string): void {
  socket.onopen = null;
  socket.onmessage = null;
  socket.onerror = null;
  socket.onclose = null;
  if (socket.readyState === WS_CLOSING || socket.readyState === WS_CLOSED) return;
  try {
    if (code === undefined) socket.close();
    else socket.close(code, reason);
  } catch {
    // a socket that refuses to close is abandoned anyway
  }
}
