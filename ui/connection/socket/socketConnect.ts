// How a connection reaches its stored agent: the local server first, then the ranked relays, then
// the stored server; one attempt at a time, cancelled by a newer one or a forget; the time limit of
// an attempt; forgetting; and the move from a relay to the local server once it is reachable.
import type { StoredConnection } from "../agents/agentIndex";
import { detachAndClose } from "../platform/detachSocket";
import type { FrameOf } from "../protocol/frames";
import { isAllowedLocalServerUrl, isRelayUrl, relayFrontendUrl } from "../agents/serverUrls";
import type { SocketCore } from "./socketCore";
import { openSocket } from "./socketOpen";
import { asError, codeError } from "../socketTypes";
import { WS_OPEN, type WebSocketLike } from "../platform/webSocket";

type Welcome = FrameOf<"welcome">;

export function connect(s: SocketCore, deviceName: string): Promise<Welcome> {
  if (typeof deviceName !== "string") return Promise.reject(new TypeError("deviceName must be a string"));
  const lifecycle = s.lifecycle;
  if (lifecycle.forgetting) return Promise.reject(codeError("connection_forgetting"));
  if (lifecycle.connectFlight) return lifecycle.connectFlight;
  lifecycle.reopen();
  const run = lifecycle.nextRun();
  const flight = connectStored(s, deviceName, run).catch((failure: unknown) => {
    if (lifecycle.isRun(run) && !lifecycle.manualClose && s.getState() !== "pairing") {
      s.attempt.reject(asError(failure, "server_unavailable"));
      s.closeSocket();
      s.setState("error");
      s.scheduleReconnect();
    }
    throw failure;
  });
  lifecycle.track(flight);
  return flight;
}

async function connectStored(s: SocketCore, deviceName: string, run: number): Promise<Welcome> {
  const lifecycle = s.lifecycle;
  const checkCancelled = () => {
    if (lifecycle.manualClose || !lifecycle.isRun(run)) throw codeError("connection_cancelled");
  };
  const stored = await s.getStoredConnection();
  checkCancelled();
  if (!stored) {
    s.setState("pairing");
    throw codeError("pairing_required");
  }
  const welcome = s.getWelcome();
  if (lifecycle.takeLanSwitch() && welcome && busy(s)) return welcome;
  const skip = lifecycle.takeSkipLocal();
  lifecycle.begin(deviceName);
  s.closeSocket();
  s.setState("connecting");
  const direct = relayFrontendUrl(stored.server);

  const local = stored.localServer;
  if (local && !skip && isAllowedLocalServerUrl(local) && (local.startsWith("wss://") || stored.e2e)) {
    try {
      return await openWithTimeout(s, local, s.session.hello(stored, deviceName, local), stored.server, s.timings.localConnectTimeoutMs);
    } catch {
      checkCancelled();
      s.closeSocket();
      s.setState("connecting");
    }
  }

  if (!skip && isRelayUrl(stored.server) && (stored.relays?.length ?? 0) > 1) {
    return connectRanked(s, stored, deviceName, checkCancelled);
  }
  return openWithTimeout(s, direct, s.session.hello(stored, deviceName, direct), stored.server, s.timings.connectTimeoutMs, "connection_timeout");
}

async function connectRanked(s: SocketCore, stored: StoredConnection, deviceName: string, checkCancelled: () => void): Promise<Welcome> {
  const ranked = await s.rankRelays(stored.relays ?? [], s.WS);
  checkCancelled();
  const list = [...ranked, stored.server];
  const candidates = list.filter((url, index) => list.indexOf(url) === index);
  let lastFailure: Error = codeError("server_unavailable");
  for (let index = 0; index < candidates.length; index += 1) {
    const url = relayFrontendUrl(candidates[index] as string);
    const last = index === candidates.length - 1;
    try {
      return await openWithTimeout(
        s,
        url,
        s.session.hello(stored, deviceName, url),
        stored.server,
        s.timings.connectTimeoutMs,
        last ? "connection_timeout" : "local_probe_timeout",
      );
    } catch (failure) {
      checkCancelled();
      lastFailure = asError(failure, "server_unavailable");
      s.closeSocket();
      s.setState("connecting");
    }
  }
  throw lastFailure;
}

/** The first of the welcome, the attempt's failure and the time limit settles the result. */
export function openWithTimeout(
  s: SocketCore,
  url: string,
  hello: string,
  storedServer: string,
  timeoutMs: number,
  timeoutCode = "local_probe_timeout",
): Promise<Welcome> {
  return new Promise<Welcome>((resolve, reject) => {
    let settled = false;
    const timer = s.clock.setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(codeError(timeoutCode));
    }, timeoutMs);
    openSocket(s, url, hello, storedServer).then(
      (welcome) => {
        if (settled) return;
        settled = true;
        s.clock.clearTimeout(timer);
        resolve(welcome);
      },
      (failure: unknown) => {
        if (settled) return;
        settled = true;
        s.clock.clearTimeout(timer);
        reject(failure);
      },
    );
  });
}

/** Busy: an upload waits, a download runs, a live call is active, or frames wait to be sealed or sent. */
export function busy(s: SocketCore): boolean {
  const socket = s.link.socket;
  return s.transfers.running || s.live.active || s.link.unwritten > 0 || (socket !== null && socket.bufferedAmount > 0);
}

/** Stops attempts, uploads, reconnects and the WebSocket; `forget` also drops the welcome, server and rtt. */
function shutConnection(s: SocketCore, forget: boolean): void {
  const lifecycle = s.lifecycle;
  lifecycle.closeForGood();
  lifecycle.nextRun();
  lifecycle.dropFlight();
  s.attempt.reject(codeError("connection_cancelled"));
  s.transfers.rejectUploads(codeError("disconnected"));
  lifecycle.cancelReconnect();
  s.closeSocket();
  if (forget) {
    s.setWelcome(null);
    s.link.forgetServer();
    s.updateRtt(null);
  }
  s.setState("disconnected");
}

/** Closes the connection for good without touching what is stored: no reconnect follows. */
export function closeConnection(s: SocketCore): void {
  shutConnection(s, false);
}

export function disconnectAndForget(s: SocketCore): Promise<void> {
  const lifecycle = s.lifecycle;
  return lifecycle.forget(async () => {
    shutConnection(s, true);
    const results = await Promise.allSettled([...s.storeWrites]);
    await s.store.clear().catch((error: unknown) => {
      if (!results.some((result) => result.status === "rejected")) throw error;
    });
    const failed = results.find((result) => result.status === "rejected");
    if (failed) throw failed.reason;
  });
}

/** Opens a bare WebSocket to the URL: true when it opens within the limit. Nothing is sent on it. */
function probeOpen(s: SocketCore, url: string, timeoutMs: number): Promise<boolean> {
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

export function maybeSwitchToLan(s: SocketCore): Promise<void> {
  const lifecycle = s.lifecycle;
  if (lifecycle.lanProbeFlight) return lifecycle.lanProbeFlight;
  const socket = s.link.socket;
  const run = lifecycle.run;
  const eligible = () =>
    !lifecycle.manualClose &&
    s.link.isCurrent(socket) &&
    socket !== null &&
    lifecycle.isRun(run) &&
    s.link.authenticated &&
    socket.readyState === WS_OPEN &&
    isRelayUrl(s.link.server) &&
    lifecycle.connectFlight === null &&
    !busy(s) &&
    socket.bufferedAmount === 0;
  if (!eligible()) return Promise.resolve();
  const flight = (async () => {
    const stored = await s.getStoredConnection();
    const local = stored?.localServer;
    if (!stored || !local || !eligible() || !isAllowedLocalServerUrl(local)) return;
    if (!local.startsWith("wss://") && !stored.e2e) return;
    const reachable = await probeOpen(s, local, s.timings.localConnectTimeoutMs);
    if (!reachable || !eligible()) return;
    // The tick's ping answered: a frame still on its way on the relay (which the page cannot see
    // before its end) comes first, and is read before the relay's socket closes.
    if (!(await s.keepalive.whenAnswered()) || !eligible()) return;
    await s.link.settled();
    if (!eligible()) return;
    lifecycle.requestLanSwitch();
    await s.connect(lifecycle.deviceName);
  })().catch(() => undefined);
  lifecycle.trackLanProbe(flight);
  return flight;
}
