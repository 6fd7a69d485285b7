// What each inbound frame does to the connection, and what its listeners hear of it.
import { base64UrlDecode, base64UrlEncode } from "../protocol/base64";
import { receiveCacheTimer, updateCacheTyping } from "../protocol/cacheTimer";
import { X25519_KEY_BYTES } from "../crypto/crypto";
import { isSafeDeviceId } from "../agents/deviceId";
import { REKEY_REQUEST_FEATURE } from "../protocol/protocolConstants";
import { deriveDeviceKey, x25519PublicKey, x25519SharedSecret } from "../crypto/envelope";
import { welcomeFeatures, type FrameOf, type InboundFrame } from "../protocol/frames";
import { isAllowedLocalServerUrl, isRelayUrl, relayDeviceServer, usableRelayRoutes, type RelayRoute } from "../agents/serverUrls";
import type { SocketCore } from "./socketCore";
import { isHeard, UNREADABLE_ROWS, type OwnType } from "../protocol/inboundFrames";
import { codeError, PAIRED_DEVICE_ID_FAILURES, type ErrorFrame, type SocketEvent } from "../socketTypes";

type CataloguedFrame = Exclude<InboundFrame, { t: `live.${string}` }>;

function isLiveFrame(frame: InboundFrame): frame is Extract<InboundFrame, { t: `live.${string}` }> {
  return frame.t.startsWith("live.");
}

/** Where and when a frame came in, and whether its socket is still the current one. */
interface Arrival {
  url: string;
  storedServer: string;
  receivedAt: number;
  current: () => boolean;
}

type Handler<T extends OwnType> = (s: SocketCore, frame: FrameOf<T>, at: Arrival) => Promise<void> | void;

/** What the connection does with each frame type it takes itself (the catalogue says which). */
const OWN: { [T in OwnType]: Handler<T> } = {
  paired: (s, frame, at) => completePairing(s, frame, at.storedServer, at.current),
  rekey: (s, frame, at) => rekey(s, frame, at.current),
  welcome: (s, frame, at) => acceptWelcome(s, frame, at.storedServer, at.current),
  background_capability: (s, frame) => {
    updateBackgroundCapability(s, frame);
    s.emit({ type: "background_capability", frame });
  },
  session_opened: (s, frame) => {
    s.clearCacheTimer();
    const welcome = s.getWelcome();
    if (welcome) s.setWelcome({ ...welcome, session_key: frame.session_key });
    s.emit({ type: "session_opened", frame });
  },
  ping: (s) => s.send({ t: "pong" }),
  pong: (s, _frame, at) => s.keepalive.pong(at.receivedAt),
  file_begin: (s, frame) => s.transfers.receiveFileFrame(frame),
  file_chunk: (s, frame) => s.transfers.receiveFileFrame(frame),
  file_end: (s, frame) => s.transfers.receiveFileFrame(frame),
  file_error: (s, frame) => s.transfers.receiveFileFrame(frame),
  cb_ack: (s, frame) => {
    s.emit({ type: "callback_ack", frame });
    if (isNonEmpty(frame.id) && isNonEmpty(frame.choice) && typeof frame.success === "boolean") {
      s.emit({ type: "confirm_result", frame: { t: "confirm_result", id: frame.id, choice: frame.choice, success: frame.success } });
    }
  },
  error: (s, frame, at) => handleErrorFrame(s, frame, at.url, at.storedServer, at.current),
  upload_ready: (s, frame) => {
    if (typeof frame.id === "string") s.transfers.pendingUploads.get(frame.id)?.resolveReady();
  },
  upload_complete: (s, frame) => {
    if (typeof frame.id === "string") s.transfers.pendingUploads.get(frame.id)?.resolveComplete();
  },
  msg: (s, frame) => {
    // acknowledged once the listeners have taken it: a message they failed on is not claimed as delivered
    if (!s.emit({ type: "message", frame }) || !isNonEmpty(frame.id)) return;
    try {
      s.send({ t: "ack", id: frame.id });
    } catch {
      // the message is still delivered when its ack cannot go out
    }
  },
  state: (s, frame, at) => {
    const snapshot = updateCacheTyping(receiveCacheTimer(frame, at.receivedAt), s.typing, at.receivedAt);
    s.setCacheTimer(snapshot, s.typing);
    s.emit({ type: "session_state", frame });
  },
  typing: (s, frame, at) => {
    s.setCacheTimer(updateCacheTyping(s.getCacheTimerSnapshot(), frame.on, at.receivedAt), frame.on);
    s.emit({ type: "typing", frame });
  },
};
/** What one decoded inbound frame does; a frame of a socket that is no longer current does nothing. */
export async function handleFrame(s: SocketCore, frame: InboundFrame, url: string, storedServer: string, receivedAt: number): Promise<void> {
  const ws = s.link.socket;
  const current = () => s.link.isCurrent(ws) && !s.lifecycle.manualClose;
  if (!current()) return;
  if (isLiveFrame(frame)) {
    s.live.receive(frame);
    return;
  }
  await dispatch(s, frame, { url, storedServer, receivedAt, current });
}

async function dispatch(s: SocketCore, frame: CataloguedFrame, at: Arrival): Promise<void> {
  const t = frame.t;
  if (isHeard(t)) {
    if (t === "history") for (const position of frame[UNREADABLE_ROWS] ?? []) s.log("[Orv] history row dropped:", position);
    s.emit({ type: t, frame } as SocketEvent);
    return;
  }
  await (OWN[t] as Handler<OwnType>)(s, frame as FrameOf<OwnType>, at);
}

function isNonEmpty(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function updateBackgroundCapability(s: SocketCore, frame: FrameOf<"background_capability">): void {
  const welcome = s.getWelcome();
  if (!welcome) return;
  const features = welcomeFeatures(welcome).filter((feature) => feature !== "background_media_v1");
  if (frame.available === true) features.push("background_media_v1");
  s.setWelcome({ ...welcome, features });
}

async function completePairing(s: SocketCore, frame: FrameOf<"paired">, storedServer: string, current: () => boolean): Promise<void> {
  // A relay must not be able to replace a paired agent's key: a paired frame is only taken as the
  // answer to this connection's own pairing, before any welcome.
  if (!s.attempt.expectingPaired || s.link.authenticated || !s.attempt.running) throw new Error("Unexpected paired frame");
  if (!isNonEmpty(frame.device_id)) throw new Error(PAIRED_DEVICE_ID_FAILURES[0]);
  if (!isSafeDeviceId(frame.device_id)) throw new Error(PAIRED_DEVICE_ID_FAILURES[1]);
  const deviceId = frame.device_id;
  const server = relayDeviceServer(storedServer, deviceId);
  let key = frame.device_key;
  let e2e = false;
  const pairing = s.attempt.pairingKeys;
  if (pairing) {
    if (frame.spk !== base64UrlEncode(pairing.spk) || frame.cpk !== base64UrlEncode(pairing.cpk)) {
      throw new Error("Pairing key confirmation failed");
    }
    const shared = x25519SharedSecret(pairing.privateKey, pairing.spk);
    const deviceKey = deriveDeviceKey(shared, pairing.spk, pairing.cpk);
    shared.fill(0);
    key = base64UrlEncode(deviceKey);
    s.session.activate(deviceKey, deviceId);
    deviceKey.fill(0);
    e2e = true;
  }
  if (!isNonEmpty(key)) throw new Error("Paired frame omitted device key");
  const record = { deviceId, deviceKey: key, server, e2e };
  await s.storeWrite(() => s.store.savePaired(record));
  if (!current()) return;
  s.attempt.finishPairing();
}

function relayRoutesOf(welcome: FrameOf<"welcome">): RelayRoute[] {
  if (!Array.isArray(welcome.relays)) return [];
  const routes = usableRelayRoutes(welcome.relays as unknown[]);
  return routes.length > 1 ? routes : [];
}

async function acceptWelcome(s: SocketCore, frame: FrameOf<"welcome">, storedServer: string, current: () => boolean): Promise<void> {
  const features = welcomeFeatures(frame);
  const upgrading = s.session.upgradingLegacy;
  const upgraded = s.session.welcome(frame, features, s.link.server);
  if (upgraded) await s.persistE2E();
  if (upgrading && !current()) return;

  const routes: { server?: string; localServer: string | null; relays: RelayRoute[] } = {
    localServer: typeof frame.local_server === "string" && isAllowedLocalServerUrl(frame.local_server) ? frame.local_server : null,
    relays: relayRoutesOf(frame),
  };
  if (typeof frame.relay_server === "string" && frame.relay_server !== "" && isRelayUrl(storedServer) && isNonEmpty(frame.device_id)) {
    routes.server = relayDeviceServer(frame.relay_server, frame.device_id);
  }
  await s.storeWrite(() => s.store.updateRoutes(routes));
  if (!current()) return;

  s.link.authenticate();
  s.lifecycle.connected();
  s.setWelcome(frame);
  s.setState("connected");
  s.keepalive.start(true);
  s.attempt.resolve(frame);
  s.emit({ type: "welcome", frame });
  if (features.includes("background_capability_v1")) s.send({ t: "background_subscribe" });
  // The upgraded session is sealed with the key the pairing handed over in the clear; an agent that
  // offers it is asked at once for a key that never crossed the wire.
  if (upgraded && features.includes(REKEY_REQUEST_FEATURE)) s.send({ t: "rekey_request" });
}

async function rekey(s: SocketCore, frame: FrameOf<"rekey">, current: () => boolean): Promise<void> {
  const deviceId = s.session.rekeyDeviceId();
  if (typeof frame.spk !== "string") throw new Error("Invalid base64url");
  const spk = base64UrlDecode(frame.spk, X25519_KEY_BYTES);
  const privateKey = s.randomBytes(X25519_KEY_BYTES);
  const cpk = x25519PublicKey(privateKey);
  const socket = s.link.socket;
  if (socket) s.writeFrame(socket, { t: "rekey", cpk: base64UrlEncode(cpk) }, s.link.authenticated);
  const shared = x25519SharedSecret(privateKey, spk);
  privateKey.fill(0);
  const deviceKey = deriveDeviceKey(shared, spk, cpk);
  shared.fill(0);
  const encoded = base64UrlEncode(deviceKey);
  await s.storeWrite(() => s.store.updateKey(encoded));
  if (!current()) return;
  await s.persistE2E();
  if (!current()) return;
  s.session.activate(deviceKey, deviceId);
  deviceKey.fill(0);
}

/** An unsealed frame on a connection whose session is end-to-end encrypted (not agreed plaintext). */
function unsealedOnE2E(s: SocketCore): boolean {
  return s.session.keyed && !s.session.lastFrameSealed && !s.session.plaintextOn(s.link.server);
}

async function handleErrorFrame(s: SocketCore, frame: ErrorFrame, url: string, storedServer: string, current: () => boolean): Promise<void> {
  const code = frame.code;
  if (code === "unauthorized" && !s.link.authenticated && !isRelayUrl(url) && isRelayUrl(storedServer)) {
    s.attempt.reject(codeError("local_auth_failed"));
    s.closeSocket();
    return;
  }
  s.emit({ type: "error", frame });
  if (!current()) return;
  if (code === "bad_upload") {
    s.transfers.rejectUploads(new Error(typeof frame.message === "string" && frame.message ? frame.message : "bad_upload"));
    return;
  }
  if (code === "unauthorized") {
    // Only the agent can revoke this device, and only a sealed refusal is surely the agent's. An
    // unsealed one after the welcome of an encrypted session drops the link instead, and the next
    // hello learns whether the agent really refused the device. Any other unsealed refusal (before
    // the welcome, or on a plain session, where a relay could have written it) stops reconnecting
    // and asks for pairing, but keeps the credentials: the next start or the user tries again.
    if (s.link.authenticated && unsealedOnE2E(s)) throw new Error("Unsealed refusal on E2E connection");
    if (s.session.lastFrameSealed) {
      await s.clearCredentials();
      if (!current()) return;
    }
    s.lifecycle.closeForGood();
    s.attempt.reject(codeError("unauthorized"));
    s.closeSocket();
    s.setState("pairing");
    return;
  }
  if (!s.link.authenticated && s.attempt.running) {
    s.attempt.reject(codeError(`server_error:${String(code)}`));
    s.closeSocket();
    s.setState("error");
  }
}
