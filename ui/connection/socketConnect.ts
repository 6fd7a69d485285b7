// How a connection reaches its stored agent: the local server first, then the ranked relays, then
// the stored server; one attempt at a time, cancelled by a newer one or a forget; reconnects with
// exponential backoff and jitter; closing, clearing and forgetting.
import type { FrameOf } from "./frames";
import { pendingLegacyWrites, clearLegacySecrets, removeAllLegacyKeys } from "./legacyConnection";
import { isAllowedLocalServerUrl, isRelayUrl, relayFrontendUrl } from "./serverUrls";
import { asError, codeError } from "./socketTypes";
import type { StoredConnection } from "./agentIndex";
import type { OrvSocket } from "./orvSocket";
import { detachAndClose } from "./detachSocket";

type Welcome = FrameOf<"welcome">;

export function storeWrite<T>(s: OrvSocket, write: () => Promise<T>): Promise<T> {
  let promise: Promise<T>;
  try {
    promise = Promise.resolve(write());
  } catch (error) {
    promise = Promise.reject(error);
  }
  s.storeWrites.add(promise);
  const forget = () => {
    s.storeWrites.delete(promise);
  };
  promise.then(forget, forget);
  return promise;
}

export function rejectPending(s: OrvSocket, error: Error): void {
  const attempt = s.pending;
  s.pending = null;
  attempt?.reject(error);
}

export function connect(s: OrvSocket, deviceName: string): Promise<Welcome> {
  if (typeof deviceName !== "string") return Promise.reject(new TypeError("deviceName must be a string"));
  if (s.forgetDepth > 0) return Promise.reject(codeError("connection_forgetting"));
  if (s.connectFlight) return s.connectFlight;
  s.manualClose = false;
  s.connectEpoch += 1;
  const epoch = s.connectEpoch;
  const flight = connectStored(s, deviceName, epoch).catch((failure: unknown) => {
    if (s.connectEpoch === epoch && !s.manualClose && s.state !== "pairing") {
      s.rejectPending(asError(failure, "server_unavailable"));
      s.closeSocket();
      s.setState(s.background ? "disconnected" : "error");
      s.scheduleReconnect();
    }
    throw failure;
  });
  s.connectFlight = flight;
  const settle = () => {
    if (s.connectFlight === flight) s.connectFlight = null;
  };
  flight.then(settle, settle);
  return flight;
}

async function connectStored(s: OrvSocket, deviceName: string, epoch: number): Promise<Welcome> {
  const checkCancelled = () => {
    if (s.manualClose || s.connectEpoch !== epoch) throw codeError("connection_cancelled");
  };
  const stored = await s.getStoredConnection();
  checkCancelled();
  if (!stored) {
    s.setState("pairing");
    throw codeError("pairing_required");
  }
  if (s.lanSwitchRequested) {
    s.lanSwitchRequested = false;
    if (s.lastWelcome && (s.busy || s.background)) return s.lastWelcome;
  }
  const skip = s.skipLocalOnce;
  s.skipLocalOnce = false;
  s.manualClose = false;
  s.deviceName = deviceName;
  s.cancelReconnect();
  s.closeSocket();
  s.setState("connecting");
  const direct = relayFrontendUrl(stored.server);

  const local = stored.localServer;
  if (
    local &&
    !skip &&
    isAllowedLocalServerUrl(local) &&
    (local.startsWith("wss://") || stored.e2e)
  ) {
    try {
      return await s.openWithTimeout(local, s.buildHello(stored, deviceName, local), stored.server, s.timings.localConnectTimeoutMs);
    } catch {
      checkCancelled();
      s.closeSocket();
      s.setState("connecting");
    }
  }

  if (!skip && isRelayUrl(stored.server) && (stored.relays?.length ?? 0) > 1) {
    return connectRanked(s, stored, deviceName, checkCancelled);
  }
  return s.openWithTimeout(
    direct,
    s.buildHello(stored, deviceName, direct),
    stored.server,
    s.timings.connectTimeoutMs,
    "connection_timeout",
  );
}

async function connectRanked(
  s: OrvSocket,
  stored: StoredConnection,
  deviceName: string,
  checkCancelled: () => void,
): Promise<Welcome> {
  const ranked = await s.rankRelays(stored.relays ?? [], s.WS);
  checkCancelled();
  const list = [...ranked, stored.server];
  const candidates = list.filter((url, index) => list.indexOf(url) === index);
  let lastFailure: Error = codeError("server_unavailable");
  for (let index = 0; index < candidates.length; index += 1) {
    const url = relayFrontendUrl(candidates[index] as string);
    const last = index === candidates.length - 1;
    try {
      return await s.openWithTimeout(
        url,
        s.buildHello(stored, deviceName, url),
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
  s: OrvSocket,
  url: string,
  hello: string,
  storedServer: string,
  timeoutMs: number,
  timeoutCode: string,
): Promise<Welcome> {
  return new Promise<Welcome>((resolve, reject) => {
    let settled = false;
    const timer = s.clock.setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(codeError(timeoutCode));
    }, timeoutMs);
    s.open(url, hello, storedServer).then(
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

export function scheduleReconnect(s: OrvSocket): void {
  if (s.manualClose || s.background || s.reconnectTimer !== null) return;
  const attempt = s.reconnectAttempt;
  s.reconnectAttempt = attempt + 1;
  const base = Math.min(s.timings.reconnectMaxDelayMs, s.timings.reconnectBaseMs * 2 ** attempt);
  const delay = s.skipLocalOnce ? 0 : Math.round(base * (0.8 + 0.4 * s.random()));
  const timer: unknown = s.clock.setTimeout(() => {
    if (s.reconnectTimer !== timer || s.manualClose || s.background) return;
    s.reconnectTimer = null;
    s.connect(s.deviceName).catch(() => {
      if (!s.manualClose && s.state !== "pairing") s.scheduleReconnect();
    });
  }, delay);
  s.reconnectTimer = timer;
}

export function cancelReconnect(s: OrvSocket): void {
  if (s.reconnectTimer !== null) s.clock.clearTimeout(s.reconnectTimer);
  s.reconnectTimer = null;
}

/** Detaches and closes the current WebSocket and ends everything that lived on it; rejects nothing. */
export function closeSocket(s: OrvSocket): void {
  if (s.finishGrace) {
    const finish = s.finishGrace;
    s.finishGrace = null;
    finish();
  }
  s.authenticated = false;
  s.clearLiveClose();
  s.liveWriter.clear();
  s.liveLifecycle.end();
  s.releaseBulk(codeError("live_disconnected"));
  s.fileTransfers?.disconnect();
  s.stopKeepalive();
  s.clearCrypto();
  s.pendingLegacyUpgrade = false;
  s.pairingPending = false;
  const old = s.socket;
  s.socket = null;
  if (old) detachAndClose(old);
}

export async function clearCredentials(s: OrvSocket): Promise<void> {
  s.lastWelcome = null;
  const store = s.store;
  if (store) await s.storeWrite(() => store.clear());
  else await clearLegacySecrets();
}

export async function disconnectAndForget(s: OrvSocket): Promise<void> {
  s.forgetDepth += 1;
  try {
    s.inFlightTurn = false;
    if (s.finishBgSync) {
      const finish = s.finishBgSync;
      s.finishBgSync = null;
      finish();
    }
    s.manualClose = true;
    s.connectEpoch += 1;
    s.connectFlight = null;
    s.rejectPending(codeError("connection_cancelled"));
    s.rejectUploads(codeError("disconnected"));
    s.cancelReconnect();
    s.closeSocket();
    s.lastWelcome = null;
    s.activeServer = "";
    s.lastRttMs = null;
    s.setState("disconnected");
    const store = s.store;
    if (store) {
      const writes = [...s.storeWrites];
      const results = await Promise.allSettled(writes);
      await store.clear();
      const failed = results.find((result) => result.status === "rejected");
      if (failed) throw failed.reason;
    } else {
      const results = await Promise.allSettled([...pendingLegacyWrites]);
      await removeAllLegacyKeys().catch((error: unknown) => {
        if (!results.some((result) => result.status === "rejected")) throw error;
      });
      const failed = results.find((result) => result.status === "rejected");
      if (failed) throw failed.reason;
    }
  } finally {
    s.forgetDepth -= 1;
  }
}
