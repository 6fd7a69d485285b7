// The keepalive of an authenticated connection (a ping every interval, a bounded wait for the pong,
// one re-ping after a slow round trip), the loss of the transport, and the move from a relay to the
// agent's local server when it becomes reachable.
import { encodeFrame } from "./frameCodec";
import { isAllowedLocalServerUrl, isRelayUrl } from "./serverUrls";
import { codeError } from "./socketTypes";
import type { OrvSocket } from "./orvSocket";
import { detachAndClose } from "./detachSocket";
import { WS_OPEN, type WebSocketLike } from "./webSocket";

function socketOpen(s: OrvSocket): boolean {
  return s.socket !== null && s.socket.readyState === WS_OPEN;
}

function transferRunning(s: OrvSocket): boolean {
  return s.pendingUploads.size > 0 || s.activeDownloads > 0;
}

export function stopKeepalive(s: OrvSocket, keepBudget: boolean): void {
  const now = s.clock.now();
  if (keepBudget) {
    if (s.probeStarted !== 0) s.pongBudget = Math.max(0, s.pongBudget - Math.max(0, now - s.probeStarted));
  } else {
    s.pongBudget = s.fullPongBudget;
  }
  s.probeStarted = 0;
  s.keepaliveEpoch += 1;
  if (s.pingTimer !== null) s.clock.clearInterval(s.pingTimer);
  if (s.earlyPingTimer !== null) s.clock.clearTimeout(s.earlyPingTimer);
  if (s.pongTimer !== null) s.clock.clearTimeout(s.pongTimer);
  if (s.reprobeTimer !== null) s.clock.clearTimeout(s.reprobeTimer);
  s.pingTimer = null;
  s.earlyPingTimer = null;
  s.pongTimer = null;
  s.reprobeTimer = null;
  s.keepaliveSentAt = 0;
  s.updateRtt(null);
}

export function startKeepalive(s: OrvSocket, immediate: boolean): void {
  stopKeepalive(s, true);
  if (immediate) s.reprobedThisCycle = false;
  if (s.background || !s.authenticated || !socketOpen(s)) return;
  if (immediate || s.pongBudget < s.fullPongBudget) sendKeepalive(s);
  else pingNow(s);
  const epoch = s.keepaliveEpoch;
  s.pingTimer = s.clock.setInterval(() => {
    if (s.keepaliveEpoch !== epoch) return;
    if (s.reprobeTimer !== null) s.clock.clearTimeout(s.reprobeTimer);
    s.reprobeTimer = null;
    s.reprobedThisCycle = false;
    sendKeepalive(s);
    void s.maybeSwitchToLan();
  }, s.timings.keepaliveIntervalMs);
}

export function sendKeepalive(s: OrvSocket): void {
  if (s.background || !s.authenticated || !socketOpen(s) || s.pongTimer !== null) return;
  const socket = s.socket as WebSocketLike;
  if (s.earlyPingTimer !== null) s.clock.clearTimeout(s.earlyPingTimer);
  s.earlyPingTimer = null;
  const now = s.clock.now();
  s.keepaliveSentAt = now;
  if (s.probeStarted === 0) s.probeStarted = now;
  const wait = Math.min(s.timings.pongTimeoutMs, Math.max(0, s.pongBudget - Math.max(0, now - s.probeStarted)));
  const epoch = s.keepaliveEpoch;
  const timer: unknown = s.clock.setTimeout(() => {
    if (s.keepaliveEpoch !== epoch || s.pongTimer !== timer || s.socket !== socket || s.background) return;
    if (s.pendingUploads.size > 0) {
      s.pongTimer = null;
      s.pongBudget = s.fullPongBudget;
      s.probeStarted = 0;
      return;
    }
    loseTransport(s, socket);
  }, wait);
  s.pongTimer = timer;
  try {
    socket.send(encodeFrame({ t: "ping" }));
  } catch {
    loseTransport(s, socket);
  }
}

/** Starts a probe shortly (after the early ping delay), unless one is running already. */
export function pingNow(s: OrvSocket): void {
  if (s.background) {
    if (s.bgSyncFlight && socketOpen(s) && s.authenticated) {
      try {
        s.send(encodeFrame({ t: "ping" }));
      } catch {
        // a background sync notices the silence by itself
      }
    }
    return;
  }
  if (!socketOpen(s) || !s.authenticated || s.earlyPingTimer !== null || s.pongTimer !== null) return;
  s.probeStarted = s.clock.now();
  const epoch = s.keepaliveEpoch;
  s.earlyPingTimer = s.clock.setTimeout(() => {
    if (s.keepaliveEpoch !== epoch) return;
    s.earlyPingTimer = null;
    sendKeepalive(s);
  }, Math.min(s.timings.earlyPingDelayMs, s.pongBudget));
}

export function handlePong(s: OrvSocket, receivedAt: number): void {
  const rtt = s.keepaliveSentAt !== 0 ? Math.max(0, receivedAt - s.keepaliveSentAt) : null;
  if (rtt !== null) s.updateRtt(rtt);
  s.keepaliveSentAt = 0;
  if (s.pongTimer !== null) s.clock.clearTimeout(s.pongTimer);
  s.pongTimer = null;
  s.pongBudget = s.fullPongBudget;
  s.probeStarted = 0;
  if (
    rtt !== null &&
    rtt > s.timings.slowRoundTripMs &&
    !s.reprobedThisCycle &&
    !s.background &&
    s.authenticated &&
    !transferRunning(s)
  ) {
    s.reprobedThisCycle = true;
    const epoch = s.keepaliveEpoch;
    s.reprobeTimer = s.clock.setTimeout(() => {
      if (s.keepaliveEpoch !== epoch) return;
      s.reprobeTimer = null;
      if (!s.background && s.authenticated && !transferRunning(s)) sendKeepalive(s);
    }, s.timings.repingDelayMs);
  }
}

export function loseTransport(s: OrvSocket, socket: WebSocketLike): void {
  if (s.socket !== socket) return;
  if (s.authenticated && !isRelayUrl(s.activeServer)) s.skipLocalOnce = true;
  s.rejectPending(codeError("server_unavailable"));
  s.rejectUploads(codeError("upload_disconnected"));
  s.closeSocket();
  s.setState(s.background ? "disconnected" : "connecting");
  s.scheduleReconnect();
}

/** Opens a bare WebSocket to the URL: true when it opens within the limit. Nothing is sent on it. */
function probeOpen(s: OrvSocket, url: string, timeoutMs: number): Promise<boolean> {
  return new Promise((resolve) => {
    let probe: WebSocketLike;
    try {
      probe = s.WS(url);
    } catch {
      resolve(false);
      return;
    }
    let done = false;
    const finish = (ok: boolean) => {
      if (done) return;
      done = true;
      s.clock.clearTimeout(timer);
      detachAndClose(probe);
      resolve(ok);
    };
    const timer = s.clock.setTimeout(() => finish(false), timeoutMs);
    probe.onopen = () => finish(true);
    probe.onerror = () => finish(false);
    probe.onclose = () => finish(false);
  });
}

export function maybeSwitchToLan(s: OrvSocket): Promise<void> {
  if (s.lanProbeFlight) return s.lanProbeFlight;
  const socket = s.socket;
  const epoch = s.connectEpoch;
  const eligible = () =>
    !s.manualClose &&
    !s.background &&
    s.socket === socket &&
    socket !== null &&
    s.connectEpoch === epoch &&
    s.authenticated &&
    socket.readyState === WS_OPEN &&
    isRelayUrl(s.activeServer) &&
    s.connectFlight === null &&
    s.pendingUploads.size === 0 &&
    !s.liveActive &&
    s.activeDownloads === 0 &&
    socket.bufferedAmount === 0;
  if (!eligible()) return Promise.resolve();
  const flight = (async () => {
    const stored = await s.getStoredConnection();
    const local = stored?.localServer;
    if (!stored || !local || !eligible() || !isAllowedLocalServerUrl(local)) return;
    if (!local.startsWith("wss://") && !stored.e2e) return;
    const reachable = await probeOpen(s, local, s.timings.localConnectTimeoutMs);
    if (!reachable || !eligible()) return;
    await s.frameChain;
    if (!eligible()) return;
    s.lanSwitchRequested = true;
    await s.connect(s.deviceName);
  })()
    .catch(() => undefined)
    .finally(() => {
      if (s.lanProbeFlight === flight) s.lanProbeFlight = null;
    });
  s.lanProbeFlight = flight;
  return flight;
}
