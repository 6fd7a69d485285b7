// What each inbound frame does to the connection, and what its listeners hear of it.
import { base64UrlDecode, base64UrlEncode } from "./base64";
import { receiveCacheTimer, updateCacheTyping } from "./cacheTimer";
import { encodeFrame } from "./frameCodec";
import { deriveDeviceKey, x25519PublicKey, x25519SharedSecret } from "./envelope";
import type { FrameOf, InboundFrame } from "./frames";
import { writeLegacyKey, writeLegacyPaired, writeLegacyRoutes } from "./legacyConnection";
import { receiveLiveFrame } from "./liveGate";
import { isAllowedLocalServerUrl, isRelayUrl, relayDeviceServer, type RelayRoute } from "./serverUrls";
import { codeError, type ErrorFrame } from "./socketTypes";
import { isToolProgressMessage } from "./toolProgress";
import type { OrvSocket } from "./orvSocket";

type CataloguedFrame = Exclude<InboundFrame, { t: `live.${string}` }>;

function isLiveFrame(frame: InboundFrame): frame is Extract<InboundFrame, { t: `live.${string}` }> {
  return frame.t.startsWith("live.");
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "Invalid server frame";
}

export function handleProtocolFailure(s: OrvSocket, error: unknown): void {
  const ws = s.socket;
  s.emit({ type: "error", frame: { t: "error", code: "bad_frame", message: messageOf(error) } });
  if (!ws || s.socket !== ws) return;
  if (!s.authenticated) s.rejectPending(codeError("protocol_error"));
  try {
    ws.close(4003, "bad_frame");
  } catch {
    // the close handling decides once the socket reports its end
  }
}

/** A msg from the agent must carry its text: the turn tracking and the pool read it. */
function agentText(frame: FrameOf<"msg">): string {
  if (typeof frame.text !== "string") throw new Error("Message frame without text");
  return frame.text;
}

function trackTurn(s: OrvSocket, frame: InboundFrame): void {
  switch (frame.t) {
    case "typing":
      if (frame.on === true) s.inFlightTurn = true;
      return;
    case "msg":
      if (frame.role === "user") s.inFlightTurn = true;
      else if (!isToolProgressMessage(agentText(frame))) s.inFlightTurn = false;
      return;
    case "approval":
    case "clarify":
    case "error":
      s.inFlightTurn = false;
      return;
    default:
      return;
  }
}

export async function handleFrame(
  s: OrvSocket,
  frame: InboundFrame,
  url: string,
  storedServer: string,
  receivedAt: number,
): Promise<void> {
  trackTurn(s, frame);
  await s.handleReceivedFrame(frame, url, storedServer, receivedAt);
  s.releaseIdleGrace();
}

export async function handleReceivedFrame(
  s: OrvSocket,
  frame: InboundFrame,
  url: string,
  storedServer: string,
  receivedAt: number,
): Promise<void> {
  const ws = s.socket;
  const current = () => s.socket === ws && !s.manualClose;
  if (!current()) return;
  if (isLiveFrame(frame)) {
    receiveLiveFrame(s, frame);
    return;
  }
  await dispatch(s, frame, url, storedServer, receivedAt, current);
}

async function dispatch(
  s: OrvSocket,
  frame: CataloguedFrame,
  url: string,
  storedServer: string,
  receivedAt: number,
  current: () => boolean,
): Promise<void> {
  switch (frame.t) {
    case "paired":
      return completePairing(s, frame, storedServer, current);
    case "rekey":
      return rekey(s, frame, current);
    case "welcome":
      return acceptWelcome(s, frame, storedServer, current);
    case "background_capability":
      updateBackgroundCapability(s, frame);
      s.emit({ type: "background_capability", frame });
      return;
    case "session_opened":
      s.clearCacheTimer();
      if (s.lastWelcome) s.lastWelcome = { ...s.lastWelcome, session_key: frame.session_key };
      s.emit({ type: "session_opened", frame });
      return;
    case "ping":
      s.send(encodeFrame({ t: "pong" }));
      return;
    case "pong":
      s.handlePong(receivedAt);
      return;
    case "file_begin":
    case "file_chunk":
    case "file_end":
    case "file_error":
      if (s.fileTransfers) await s.fileTransfers.receive(frame);
      return;
    case "cb_ack":
      s.emit({ type: "callback_ack", frame });
      if (isNonEmpty(frame.id) && isNonEmpty(frame.choice) && typeof frame.success === "boolean") {
        s.emit({ type: "confirm_result", frame: { t: "confirm_result", id: frame.id, choice: frame.choice, success: frame.success } });
      }
      return;
    case "error":
      return handleErrorFrame(s, frame, url, storedServer, current);
    case "upload_ready":
      if (typeof frame.id === "string") s.pendingUploads.get(frame.id)?.resolveReady();
      return;
    case "upload_complete":
      if (typeof frame.id === "string") s.pendingUploads.get(frame.id)?.resolveComplete();
      return;
    case "msg":
      if (isNonEmpty(frame.id)) {
        try {
          s.send(encodeFrame({ t: "ack", id: frame.id }));
        } catch {
          // the message is still delivered when its ack cannot go out
        }
      }
      s.emit({ type: "message", frame });
      return;
    case "state":
      s.cacheTimerSnapshot = updateCacheTyping(receiveCacheTimer(frame, receivedAt), s.cacheTyping, receivedAt);
      s.emit({ type: "cache_timer", snapshot: s.cacheTimerSnapshot });
      s.emit({ type: "session_state", frame });
      return;
    case "typing":
      s.cacheTyping = frame.on === true;
      s.cacheTimerSnapshot = updateCacheTyping(s.cacheTimerSnapshot, s.cacheTyping, receivedAt);
      s.emit({ type: "cache_timer", snapshot: s.cacheTimerSnapshot });
      s.emit({ type: "typing", frame });
      return;
    case "tasks_result": case "channels_result": case "devices_list_result": case "device_revoked":
    case "msg_status_result": case "archive_list_result": case "media_prepared": case "transfer_ticket":
    case "progress": case "image": case "document": case "voice": case "transcript": case "approval":
    case "clarify": case "draft": case "ack": case "history": case "sessions": case "search": case "picker":
    case "voice_state": case "pick_result":
      s.emit({ type: frame.t, frame } as Parameters<OrvSocket["emit"]>[0]);
      return;
    default: {
      const unreachable: never = frame;
      throw new Error(`Unknown Orv frame type: ${String((unreachable as { t: unknown }).t)}`);
    }
  }
}

function isNonEmpty(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

function featuresOf(welcome: FrameOf<"welcome">): string[] {
  return Array.isArray(welcome.features) ? welcome.features.filter((item): item is string => typeof item === "string") : [];
}

function updateBackgroundCapability(s: OrvSocket, frame: FrameOf<"background_capability">): void {
  const welcome = s.lastWelcome;
  if (!welcome) return;
  const features = featuresOf(welcome).filter((feature) => feature !== "background_media_v1");
  if (frame.available === true) features.push("background_media_v1");
  s.lastWelcome = { ...welcome, features };
}

async function completePairing(
  s: OrvSocket,
  frame: FrameOf<"paired">,
  storedServer: string,
  current: () => boolean,
): Promise<void> {
  // A relay must not be able to replace a paired agent's key: a paired frame is only taken as the
  // answer to this connection's own pairing, before any welcome.
  if (!s.pairingPending || s.authenticated || !s.pending) throw new Error("Unexpected paired frame");
  if (!isNonEmpty(frame.device_id)) throw new Error("Paired frame omitted device id");
  const deviceId = frame.device_id;
  const server = relayDeviceServer(storedServer, deviceId);
  let key = frame.device_key;
  let e2e = false;
  const pairing = s.pendingPairing;
  if (pairing) {
    if (frame.spk !== base64UrlEncode(pairing.spk) || frame.cpk !== base64UrlEncode(pairing.cpk)) {
      throw new Error("Pairing key confirmation failed");
    }
    const shared = x25519SharedSecret(pairing.privateKey, pairing.spk);
    const deviceKey = deriveDeviceKey(shared, pairing.spk, pairing.cpk);
    shared.fill(0);
    key = base64UrlEncode(deviceKey);
    s.activateCrypto(deviceKey, deviceId);
    deviceKey.fill(0);
    e2e = true;
  }
  if (!isNonEmpty(key)) throw new Error("Paired frame omitted device key");
  const record = { deviceId, deviceKey: key, server, e2e };
  const store = s.store;
  if (store) await s.storeWrite(() => store.savePaired(record));
  else await writeLegacyPaired(record);
  if (!current()) return;
  s.pendingPairing?.privateKey.fill(0);
  s.pendingPairing = null;
  s.pairingPending = false;
}

function relayRoutesOf(welcome: FrameOf<"welcome">): RelayRoute[] {
  if (!Array.isArray(welcome.relays)) return [];
  const routes: RelayRoute[] = [];
  for (const entry of welcome.relays as unknown[]) {
    if (typeof entry !== "object" || entry === null) continue;
    const { url, server_rtt_ms } = entry as { url?: unknown; server_rtt_ms?: unknown };
    if (typeof url !== "string") continue;
    const rtt = typeof server_rtt_ms === "number" && Number.isFinite(server_rtt_ms) ? server_rtt_ms : null;
    routes.push({ url, server_rtt_ms: rtt });
  }
  return routes.length > 1 ? routes : [];
}

async function acceptWelcome(
  s: OrvSocket,
  frame: FrameOf<"welcome">,
  storedServer: string,
  current: () => boolean,
): Promise<void> {
  const features = featuresOf(frame);
  if (s.pendingLegacyUpgrade) {
    s.lanPlaintext = false;
    if (s.lastFrameEncrypted && features.includes("e2e")) await s.persistE2E();
    else s.clearCrypto();
    if (!current()) return;
    s.pendingLegacyUpgrade = false;
  }
  s.lanPlaintext = s.lanPlaintext && !isRelayUrl(s.activeServer) && frame.lan_plaintext === true;

  const routes: { server?: string; localServer: string | null; relays: RelayRoute[] } = {
    localServer:
      typeof frame.local_server === "string" && isAllowedLocalServerUrl(frame.local_server) ? frame.local_server : null,
    relays: relayRoutesOf(frame),
  };
  if (typeof frame.relay_server === "string" && frame.relay_server !== "" && isRelayUrl(storedServer) && isNonEmpty(frame.device_id)) {
    routes.server = relayDeviceServer(frame.relay_server, frame.device_id);
  }
  const store = s.store;
  if (store) await s.storeWrite(() => store.updateRoutes(routes));
  else await writeLegacyRoutes(routes, current);
  if (!current()) return;

  s.authenticated = true;
  s.reconnectAttempt = 0;
  s.lastWelcome = frame;
  s.setState("connected");
  s.startKeepalive({ immediate: true });
  const attempt = s.pending;
  s.pending = null;
  attempt?.resolve(frame);
  s.emit({ type: "welcome", frame });
  if (features.includes("background_capability_v1")) s.send(encodeFrame({ t: "background_subscribe" }));
}

async function rekey(s: OrvSocket, frame: FrameOf<"rekey">, current: () => boolean): Promise<void> {
  if (!s.encryptor || !s.activeDeviceKey || !s.activeDeviceId) throw new Error("Unexpected rekey");
  if (typeof frame.spk !== "string") throw new Error("Invalid base64url");
  const spk = base64UrlDecode(frame.spk, 32);
  const privateKey = s.randomBytes(32);
  const cpk = x25519PublicKey(privateKey);
  s.socket?.send(s.protectPayload(encodeFrame({ t: "rekey", cpk: base64UrlEncode(cpk) })));
  const shared = x25519SharedSecret(privateKey, spk);
  privateKey.fill(0);
  const deviceKey = deriveDeviceKey(shared, spk, cpk);
  shared.fill(0);
  const encoded = base64UrlEncode(deviceKey);
  const store = s.store;
  if (store) await s.storeWrite(() => store.updateKey(encoded));
  else await writeLegacyKey(encoded);
  if (!current()) return;
  await s.persistE2E();
  if (!current()) return;
  s.activateCrypto(deviceKey, s.activeDeviceId);
  deviceKey.fill(0);
}

/** An unsealed frame on a connection whose session is end-to-end encrypted (not agreed plaintext). */
function unsealedOnE2E(s: OrvSocket): boolean {
  return s.decryptor !== null && !s.lastFrameEncrypted && !(s.lanPlaintext && !isRelayUrl(s.activeServer));
}

async function handleErrorFrame(
  s: OrvSocket,
  frame: ErrorFrame,
  url: string,
  storedServer: string,
  current: () => boolean,
): Promise<void> {
  const code = frame.code;
  if (code === "unauthorized" && !s.authenticated && !isRelayUrl(url) && isRelayUrl(storedServer)) {
    s.rejectPending(codeError("local_auth_failed"));
    s.closeSocket();
    return;
  }
  s.emit({ type: "error", frame });
  if (!current()) return;
  if (code === "bad_upload") {
    s.rejectUploads(new Error(typeof frame.message === "string" && frame.message ? frame.message : "bad_upload"));
    return;
  }
  if (code === "unauthorized") {
    // Only the agent can revoke this device: on an encrypted session that means a sealed refusal.
    // An unsealed one after the welcome may come from the relay; the link is dropped instead, and
    // the next hello learns whether the agent really refused the device.
    if (s.authenticated && unsealedOnE2E(s)) throw new Error("Unsealed refusal on E2E connection");
    await s.clearCredentials();
    if (!current()) return;
    s.manualClose = true;
    s.rejectPending(codeError("unauthorized"));
    s.closeSocket();
    s.setState("pairing");
    return;
  }
  if (!s.authenticated && s.pending) {
    s.rejectPending(codeError(`server_error:${String(code)}`));
    s.closeSocket();
    s.setState("error");
  }
}
