// Opening one WebSocket for one attempt: the first frame, the strictly serial chain of inbound
// frames (plain keepalive frames are taken as they arrive, outside it), and what a close means for
// the attempt and the connection.
import { DroppedFrame } from "../protocol/inboundFrames";
import type { FrameOf } from "../protocol/frames";
import { isRelayUrl } from "../agents/serverUrls";
import type { SocketCore } from "./socketCore";
import { handleFrame } from "./socketInbound";
import { OversizedFrame, plainKeepalive } from "./socketSession";
import { codeError } from "../socketTypes";
import type { WebSocketCloseEvent, WebSocketLike } from "../platform/webSocket";

type Welcome = FrameOf<"welcome">;

/**
 * Inbound texts longer than this (in characters) are opened in a task of their own, parsed in the
 * next, checked in the one after and reach the listeners in a fourth. Receiving a megabyte-sized
 * text, decoding it and what the page does with it (a chat row's render) would otherwise hold the
 * page in one stretch, with no turn for anything else between them. Each waits for the timers
 * already due to run first (`afterDueTimers`).
 */
export const OWN_TASK_FRAME_CHARS = 1024 * 1024;

/** Texts of a burst whose opens may run ahead of their turns, and how many more each step begins. */
const BURST_AHEAD_FRAMES = 256;
const BURST_AHEAD_PER_STEP = 4;

function nextTask(s: SocketCore): Promise<void> {
  return new Promise((resolve) => s.clock.setTimeout(resolve, 0));
}

/**
 * The second wait between the steps of a large text: engines hold a timer set again and again from
 * timers (an animation's, a meter's) back by 4 ms, and such a timer is due by then.
 */
export const LARGE_STEP_PAUSE_MS = 5;

/**
 * A zero-delay timer, then one of `LARGE_STEP_PAUSE_MS`: an engine may run a zero-delay timer set
 * during a long task before the timers that fell due during it (Chromium does), but not the
 * second one, and the pause lets the timers held back run as well.
 */
async function afterDueTimers(s: SocketCore): Promise<void> {
  await nextTask(s);
  await new Promise<void>((resolve) => s.clock.setTimeout(resolve, LARGE_STEP_PAUSE_MS));
}

/**
 * In a burst, the opens of the texts waiting behind the step run in the engine beside each other,
 * ahead of their turns: each step begins a few more, up to a window of texts.
 */
function openAhead(s: SocketCore): void {
  for (let k = 0; k < BURST_AHEAD_PER_STEP; k += 1) {
    const next = s.link.offerAhead(BURST_AHEAD_FRAMES);
    if (next === null) return;
    if (next.burst) next.ahead = s.session.decodeAhead(next.text);
  }
}

/** A binary message is not a frame: as text it is "[object …]", which fails to parse. */
function messageText(data: unknown): string {
  return typeof data === "string" ? data : Object.prototype.toString.call(data);
}

function urlWithoutQuery(url: string): string {
  const cut = url.indexOf("?");
  return cut < 0 ? url : url.slice(0, cut);
}

/** Opens the attempt's WebSocket; resolves with its welcome or rejects with the attempt's failure. */
export function openSocket(s: SocketCore, url: string, first: string, storedServer: string = url): Promise<Welcome> {
  s.link.target(url);
  s.updateRtt(null);
  const promise = s.attempt.begin();
  let ws: WebSocketLike;
  try {
    ws = s.WS(url);
  } catch (error) {
    s.setState("error");
    s.attempt.reject(error instanceof Error && error.message ? error : codeError("WebSocket creation failed"));
    return promise;
  }
  s.link.attach(ws);
  s.log("[Orv] WS connecting:", urlWithoutQuery(url));

  ws.onopen = () => {
    if (!s.link.isCurrent(ws) || s.lifecycle.manualClose) return;
    try {
      ws.send(first);
    } catch {
      // a socket that cannot take its first frame closes, and the close decides
    }
  };
  ws.onmessage = (event) => {
    const receivedAt = s.clock.now();
    if (!s.link.isCurrent(ws)) return;
    const text = messageText(event.data);
    // A plain ping or pong of the authenticated link is taken at once, ahead of the frames waiting
    // in the chain: the keepalive judges the wire, not how far the page has worked through a
    // backlog (thousands of frames of a burst can take longer than a pong may).
    const keepalive = s.link.authenticated ? plainKeepalive(text) : null;
    // Whatever arrives shows the link alive, however long the page takes to read it.
    if (s.link.authenticated) s.keepalive.heard(receivedAt, keepalive === null);
    if (keepalive !== null) {
      handleFrame(s, keepalive, url, storedServer, receivedAt).catch((error: unknown) => frameFailed(s, ws, error));
      return;
    }
    // A frame of a burst is only noted here: its step, and the opens begun ahead of their turns,
    // run in the chain's slices.
    const burst = s.link.arrive(receivedAt);
    // A text too long to be taken is refused at once, in its turn.
    const large = text.length > OWN_TASK_FRAME_CHARS && s.session.takes(text);
    s.link.queue({ text, burst }, async ({ ahead }) => {
      if (large) {
        await afterDueTimers(s);
      } else if (burst) {
        if (s.link.sliceSpent(s.clock.now())) {
          await nextTask(s);
          s.link.beginSlice(s.clock.now());
        }
        openAhead(s);
      }
      if (!s.link.isCurrent(ws)) return;
      try {
        const frame = await s.session.decode(text, s.link.authenticated, s.link.server, ahead ?? null, large ? () => afterDueTimers(s) : undefined);
        if (!s.link.isCurrent(ws)) return;
        if (large) {
          await afterDueTimers(s);
          if (!s.link.isCurrent(ws)) return;
        }
        await handleFrame(s, frame, url, storedServer, receivedAt);
      } catch (error) {
        frameFailed(s, ws, error);
      }
    });
  };
  ws.onerror = () => {
    if (!s.link.isCurrent(ws)) return;
    s.log("[Orv] WS onerror");
    if (s.link.authenticated) s.loseTransport(ws);
  };
  ws.onclose = (event) => {
    if (!s.link.isCurrent(ws)) return;
    void handleClose(s, ws, event);
  };
  return promise;
}

/**
 * A frame of the socket failed: a dropped one is logged, a text over the bound on an authenticated
 * link is refused (listeners hear "bad_frame") and the link stays, any other fails the protocol.
 */
function frameFailed(s: SocketCore, ws: WebSocketLike, error: unknown): void {
  if (!s.link.isCurrent(ws)) return;
  if (error instanceof DroppedFrame) {
    s.log("[Orv] frame dropped:", error.message);
    return;
  }
  if (error instanceof OversizedFrame && s.link.authenticated) {
    s.log("[Orv] frame refused:", `${error.chars} characters`);
    s.emit({ type: "error", frame: { t: "error", code: "bad_frame", message: error.message } });
    return;
  }
  try {
    s.handleProtocolFailure(error);
  } catch (listenerError) {
    s.log("[Orv] listener failed during a protocol failure", listenerError);
  }
}

async function handleClose(s: SocketCore, ws: WebSocketLike, event: WebSocketCloseEvent): Promise<void> {
  const code = typeof event?.code === "number" ? event.code : 1005;
  const reason = typeof event?.reason === "string" ? event.reason : "";
  s.live.end();
  s.log("[Orv] WS onclose", JSON.stringify({ code, reason, wasAuthenticated: s.link.authenticated, state: s.getState() }));
  s.keepalive.stop();
  s.transfers.linkLost();

  const run = s.lifecycle.run;
  await s.link.settled();
  if (!s.lifecycle.isRun(run) || !s.link.isCurrent(ws)) return;

  const wasAuthenticated = s.link.authenticated;
  s.link.detach();
  s.session.clear();
  s.attempt.expectPaired(false);
  s.transfers.rejectUploads(codeError("upload_disconnected"));
  if (!wasAuthenticated) s.attempt.reject(codeError(code === 4409 ? "relay_conflict_4409" : "server_unavailable"));
  if (s.lifecycle.manualClose) {
    s.setState("disconnected");
  } else if (wasAuthenticated) {
    if (!isRelayUrl(s.link.server)) s.lifecycle.skipLocalNext();
    s.setState("connecting");
    s.scheduleReconnect();
  } else if (s.getState() !== "pairing") {
    s.setState("error");
  }
}
