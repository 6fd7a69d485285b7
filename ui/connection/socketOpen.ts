// Opening one WebSocket for one attempt: the first frame, the strictly serial chain of inbound
// frames, and what a close means for the attempt and the connection.
import type { FrameOf } from "./frames";
import { isRelayUrl } from "./serverUrls";
import { codeError, type PendingAttempt } from "./socketTypes";
import type { OrvSocket } from "./orvSocket";
import type { WebSocketCloseEvent, WebSocketLike } from "./webSocket";

/** A binary message is not a frame: as text it is "[object …]", which fails to parse. */
function messageText(data: unknown): string {
  return typeof data === "string" ? data : Object.prototype.toString.call(data);
}

function urlWithoutQuery(url: string): string {
  const cut = url.indexOf("?");
  return cut < 0 ? url : url.slice(0, cut);
}

export function openSocket(s: OrvSocket, url: string, first: string, storedServer: string): Promise<FrameOf<"welcome">> {
  s.activeServer = url;
  s.lastRttMs = null;
  let attempt!: PendingAttempt;
  const promise = new Promise<FrameOf<"welcome">>((resolve, reject) => {
    attempt = { resolve, reject };
  });
  s.pending = attempt;
  let ws: WebSocketLike;
  try {
    ws = s.WS(url);
  } catch (error) {
    s.pending = null;
    s.setState("error");
    attempt.reject(error instanceof Error && error.message ? error : codeError("WebSocket creation failed"));
    return promise;
  }
  s.socket = ws;
  s.authenticated = false;
  s.log("[Orv] WS connecting:", urlWithoutQuery(url));

  ws.onopen = () => {
    if (s.socket !== ws || s.manualClose) return;
    try {
      ws.send(first);
    } catch {
      // a socket that cannot take its first frame closes, and the close decides
    }
  };
  ws.onmessage = (event) => {
    const receivedAt = s.clock.now();
    if (s.socket !== ws) return;
    s.lastIncomingAt = receivedAt;
    s.incomingRevision += 1;
    const text = messageText(event.data);
    s.frameChain = s.frameChain.then(async () => {
      if (s.socket !== ws) return;
      try {
        await s.handleFrame(s.decodeWire(text), url, storedServer, receivedAt);
      } catch (error) {
        if (s.socket !== ws) return;
        try {
          s.handleProtocolFailure(error);
        } catch (listenerError) {
          s.log("[Orv] listener failed during a protocol failure", listenerError);
        }
      }
    });
  };
  ws.onerror = () => {
    if (s.socket !== ws) return;
    s.log("[Orv] WS onerror");
    if (s.authenticated) s.loseTransport(ws);
  };
  ws.onclose = (event) => {
    if (s.socket !== ws) return;
    void handleClose(s, ws, event);
  };
  return promise;
}

async function handleClose(s: OrvSocket, ws: WebSocketLike, event: WebSocketCloseEvent): Promise<void> {
  const code = typeof event?.code === "number" ? event.code : 1005;
  const reason = typeof event?.reason === "string" ? event.reason : "";
  if (s.finishGrace) {
    const finish = s.finishGrace;
    s.finishGrace = null;
    finish();
  }
  s.clearLiveClose();
  s.liveWriter.clear();
  s.liveLifecycle.end();
  s.releaseBulk(codeError("live_disconnected"));
  s.log("[Orv] WS onclose", JSON.stringify({ code, reason, wasAuthenticated: s.authenticated, state: s.state }));
  s.stopKeepalive();
  s.fileTransfers?.disconnect();

  const epoch = s.connectEpoch;
  await s.frameChain;
  if (s.connectEpoch !== epoch || s.socket !== ws) return;

  s.socket = null;
  const wasAuthenticated = s.authenticated;
  s.authenticated = false;
  s.clearCrypto();
  s.pairingPending = false;
  s.rejectUploads(codeError("upload_disconnected"));
  if (!wasAuthenticated) s.rejectPending(codeError(code === 4409 ? "relay_conflict_4409" : "server_unavailable"));
  if (s.manualClose) {
    s.setState("disconnected");
  } else if (wasAuthenticated) {
    if (!isRelayUrl(s.activeServer)) s.skipLocalOnce = true;
    s.setState(s.background ? "disconnected" : "connecting");
    s.scheduleReconnect();
  } else if (s.state !== "pairing") {
    s.setState("error");
  }
}
