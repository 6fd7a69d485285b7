// The relay channel of one QR login session as the pairing dialog runs it (the one place a screen's
// relay socket is opened): started once the QR tab shows the
// session, abandoned when the tab is left, the dialog closes or the session is replaced. The start
// waits for the end of the current task, so a start cancelled at once (React's doubled effects in
// development mount, unmount and mount again) never opens the session's one channel.
import { detachAndClose } from "../platform/detachSocket";
import type { PairingTarget } from "./pairingInput";
import { DesktopQrLoginClient, type QrLoginSession } from "./qrLogin";
import { platformWebSocketFactory, type WebSocketFactory, type WebSocketLike } from "../platform/webSocket";

export type QrChannelStatus = "connecting" | "waiting" | "accepted" | "expired" | "error";

export interface QrChannelEvents {
  /** The relay socket opened: the phone may scan. */
  onWaiting(): void;
  onAccepted(targets: PairingTarget[]): void;
  onFailed(message: string, status: "expired" | "error"): void;
}

export const QR_CHANNEL_FALLBACK = "Ошибка подключения к релею";

/** The status a channel failure's message gives. */
export function failureStatus(message: string): "expired" | "error" {
  return message.includes("истёк") ? "expired" : "error";
}

/** How a channel opens its relay socket (the platform's WebSocket by default). */
export type QrSocketOpener = (url: string) => WebSocketLike;

/** Starts the session's channel after the current task; the answer abandons it. */
export function startQrChannel(session: QrLoginSession, events: QrChannelEvents, openQrSocket?: QrSocketOpener): () => void {
  let stopped = false;
  let socket: WebSocketLike | null = null;
  const open: WebSocketFactory = (url) => {
    const opened = (openQrSocket ?? platformWebSocketFactory)(url);
    socket = opened;
    opened.onopen = () => {
      if (!stopped) events.onWaiting();
    };
    return opened;
  };
  queueMicrotask(() => {
    if (stopped) return;
    DesktopQrLoginClient(session, open).then(
      (targets) => {
        if (!stopped) events.onAccepted(targets);
      },
      (error: unknown) => {
        if (stopped) return;
        const message = error instanceof Error ? error.message : QR_CHANNEL_FALLBACK;
        events.onFailed(message, failureStatus(message));
      },
    );
  });
  return () => {
    stopped = true;
    if (socket) detachAndClose(socket);
    socket = null;
  };
}
