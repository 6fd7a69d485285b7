// The live gate of a connection: lets live frames onto the wire through the live writer, keeps bulk
// traffic off the connection during a call, holds a new start while the previous call closes, and
// turns every failure of the live transport into a protocol failure plus a local "live.error".
import { validateLiveClient, type LiveClientFrame, type LiveServerFrame } from "./liveSchema";
import { isRelayUrl } from "./serverUrls";
import { codeError } from "./socketTypes";
import type { OrvSocket } from "./orvSocket";
import { WS_OPEN } from "./webSocket";

export const LIVE_SEND_BUFFER_LIMIT = 32768;
export const LIVE_MAX_BULK_WAITERS = 16;

function lanPlaintextInForce(s: OrvSocket): boolean {
  return s.lanPlaintext && !isRelayUrl(s.activeServer);
}

function welcomeOffersLive(s: OrvSocket): boolean {
  const features = s.lastWelcome?.features;
  return Array.isArray(features) && features.includes("live_v1");
}

function liveNegotiated(s: OrvSocket): boolean {
  return s.authenticated && (s.encryptor !== null || lanPlaintextInForce(s)) && welcomeOffersLive(s);
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "LIVE_TRANSPORT_FAILED";
}

export function sendLive(s: OrvSocket, frame: LiveClientFrame): void {
  validateLiveClient(frame);
  if (!liveNegotiated(s)) throw codeError("LIVE_NOT_NEGOTIATED");
  const socket = s.socket;
  if (!socket || socket.readyState !== WS_OPEN) throw codeError("not_connected");
  const lifecycle = s.liveLifecycle;
  const header = lifecycle.header;
  if (lifecycle.closing && frame.t === "live.stop" && frame.reason === "cancel_pending_start") {
    if (header && frame.live_session_id === header.live_session_id && frame.connection_epoch === header.connection_epoch) {
      s.queuedLiveStart = null;
    }
    return;
  }
  if (frame.t === "live.start") {
    if (lifecycle.closing) {
      if (s.queuedLiveStart && s.queuedLiveStart.request_id !== frame.request_id) throw codeError("LIVE_CLOSING");
      s.queuedLiveStart = frame;
      return;
    }
    if (!lifecycle.canStart(frame.request_id)) throw codeError("LIVE_SESSION_ACTIVE");
    if (s.pendingUploads.size > 0 || s.activeDownloads > 0 || socket.bufferedAmount > LIVE_SEND_BUFFER_LIMIT) {
      throw codeError("LIVE_BULK_BUSY");
    }
    lifecycle.start(frame.request_id, frame.requested_conversation_id);
  }
  if (lifecycle.closing || (lifecycle.reconnecting && frame.t === "live.audio")) return;
  try {
    if (frame.t === "live.stop" || (frame.t === "live.mute" && frame.muted)) s.liveWriter.dropAudio();
    s.liveWriter.enqueue(JSON.stringify(frame), frame.t === "live.audio" ? "audio" : "control");
    if (frame.t === "live.stop") {
      if (lifecycle.stop(frame)) armLiveClose(s);
      s.liveWriter.drain();
    }
  } catch (error) {
    failLiveTransport(s, error);
    throw error;
  }
}

/** The live writer's sink: numbers live audio on the wire, checks the socket, seals and writes. */
export function writeLive(s: OrvSocket, text: string): void {
  let out = text;
  const frame = JSON.parse(text) as { t?: unknown; live_session_id?: unknown; connection_epoch?: unknown };
  if (frame.t === "live.audio") {
    const key = `${String(frame.live_session_id)}:${String(frame.connection_epoch)}`;
    if (key !== s.liveAudioKey) {
      s.liveAudioKey = key;
      s.liveWireSeq = 0;
    }
    out = JSON.stringify({ ...frame, seq: s.liveWireSeq });
    s.liveWireSeq += 1;
  }
  const socket = s.socket;
  if (!socket || !s.authenticated || socket.readyState !== WS_OPEN) throw codeError("not_connected");
  if (socket.bufferedAmount > LIVE_SEND_BUFFER_LIMIT) throw codeError("LIVE_TRANSPORT_OVERFLOW");
  socket.send(s.protectPayload(out));
}

export function armLiveClose(s: OrvSocket): void {
  if (s.liveCloseTimer !== null) s.clock.clearTimeout(s.liveCloseTimer);
  s.liveCloseTimer = null;
  if (s.background || !s.liveLifecycle.closing) return;
  const socket = s.socket;
  const timer: unknown = s.clock.setTimeout(() => {
    if (s.liveCloseTimer !== timer || s.socket !== socket || s.background || !s.liveLifecycle.closing) return;
    failLiveTransport(s, codeError("LIVE_CLOSE_TIMEOUT"));
  }, s.timings.liveCloseTimeoutMs);
  s.liveCloseTimer = timer;
}

export function clearLiveClose(s: OrvSocket): void {
  if (s.liveCloseTimer !== null) s.clock.clearTimeout(s.liveCloseTimer);
  s.liveCloseTimer = null;
  s.queuedLiveStart = null;
}

export function failLiveTransport(s: OrvSocket, error: unknown): void {
  clearLiveClose(s);
  s.liveWriter.clear();
  s.liveLifecycle.end();
  releaseBulk(s, codeError("live_disconnected"));
  s.handleProtocolFailure(error);
  s.emit({ type: "live", frame: { t: "live.error", v: 1, reason: messageOf(error), retryable: false } });
}

export function waitForLiveEnd(s: OrvSocket): Promise<void> {
  if (!s.liveActive) return Promise.resolve();
  if (s.bulkWaiters.length >= LIVE_MAX_BULK_WAITERS) return Promise.reject(codeError("LIVE_BULK_OVERFLOW"));
  s.emit({ type: "error", frame: { t: "error", code: "live_bulk_paused", message: "Live: file transfer paused until End" } });
  return new Promise((resolve, reject) => s.bulkWaiters.push({ resolve, reject }));
}

export function releaseBulk(s: OrvSocket, error?: Error): void {
  const waiters = s.bulkWaiters;
  s.bulkWaiters = [];
  for (const waiter of waiters) {
    if (error) waiter.reject(error);
    else waiter.resolve();
  }
}

/** The inbound side of the gate: negotiation check, the lifecycle's verdict, and what follows. */
export function receiveLiveFrame(s: OrvSocket, frame: LiveServerFrame): void {
  if (!s.authenticated || !(s.lastFrameEncrypted || lanPlaintextInForce(s)) || !welcomeOffersLive(s)) {
    throw new Error("LIVE_NOT_NEGOTIATED");
  }
  const wasClosing = s.liveLifecycle.closing;
  const verdict = s.liveLifecycle.receive(frame);
  switch (verdict) {
    case "ready":
    case "reconnect":
      s.liveWriter.dropAudio();
      s.emit({ type: "live", frame });
      return;
    case "closed":
    case "error":
    case "ownership": {
      const queued = s.queuedLiveStart;
      clearLiveClose(s);
      s.liveWriter.clear();
      if (wasClosing && verdict !== "closed") {
        const reason = frame.t === "live.error" ? frame.reason : "LIVE_CLOSE_FAILED";
        failLiveTransport(s, codeError(reason));
        return;
      }
      if (queued) {
        s.liveLifecycle.start(queued.request_id, queued.requested_conversation_id);
        s.emit({ type: "live", frame });
        try {
          sendLive(s, queued);
        } catch (error) {
          // sendLive has failed the transport itself when the writer refused the frame
          if (s.liveLifecycle.active) failLiveTransport(s, error);
        }
      } else {
        s.emit({ type: "live", frame });
        releaseBulk(s);
      }
      return;
    }
    case "ignore":
    case "frame":
      s.emit({ type: "live", frame });
      return;
    default: {
      const unreachable: never = verdict;
      throw new Error(`Unknown live verdict: ${String(unreachable)}`);
    }
  }
}
