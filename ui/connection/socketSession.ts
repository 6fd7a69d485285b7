// The end-to-end session of a connection: session keys, the hello that sets them up, which frames
// must travel sealed, and the common send path.
import type { StoredConnection } from "./agentIndex";
import { base64UrlDecode, base64UrlEncode } from "./base64";
import { decodeFrame, encodeFrame, helloFrame, helloV2Frame } from "./frameCodec";
import { FrameDecryptor, FrameEncryptor, deriveDirectionKeys, helloV2Mac } from "./envelope";
import type { InboundFrame } from "./frames";
import { trackedWrite, writeLegacyE2E } from "./legacyConnection";
import { CLIENT_APP_VERSION } from "./protocolConstants";
import { isRelayUrl } from "./serverUrls";
import { codeError } from "./socketTypes";
import type { OrvSocket } from "./orvSocket";
import { WS_OPEN } from "./webSocket";

const HELLO_NONCE_BYTES = 16;
const NONCE_PREFIX_BYTES = 4;
const DEVICE_KEY_BYTES = 32;

export function activateCrypto(s: OrvSocket, deviceKey: Uint8Array, deviceId: string): void {
  const keys = deriveDirectionKeys(deviceKey, deviceId);
  s.encryptor = new FrameEncryptor(keys.c2s, deviceId, "c2s", s.randomBytes(NONCE_PREFIX_BYTES));
  s.decryptor = new FrameDecryptor(keys.s2c, deviceId, "s2c");
  s.activeDeviceKey = Uint8Array.from(deviceKey);
  s.activeDeviceId = deviceId;
}

export function clearCrypto(s: OrvSocket): void {
  s.lanPlaintext = false;
  s.encryptor = null;
  s.decryptor = null;
  s.activeDeviceKey?.fill(0);
  s.activeDeviceKey = null;
  s.activeDeviceId = "";
  s.lastFrameEncrypted = false;
}

/** Local-network plaintext asked for (before the welcome) or agreed (after it) on a direct URL. */
export function lanPlaintextInForce(s: OrvSocket): boolean {
  return s.lanPlaintext && !isRelayUrl(s.activeServer);
}

/** The hello for one attempt; it also sets up the session keys of that attempt. */
export function buildHello(s: OrvSocket, stored: StoredConnection, deviceName: string, url = ""): string {
  s.lanPlaintext = false;
  const key = base64UrlDecode(stored.deviceKey, DEVICE_KEY_BYTES);
  activateCrypto(s, key, stored.deviceId);
  if (stored.e2e) {
    const asked = url.startsWith("wss://") && !isRelayUrl(url);
    s.lanPlaintext = asked;
    const nonce = s.randomBytes(HELLO_NONCE_BYTES);
    const mac = helloV2Mac(key, stored.deviceId, nonce, CLIENT_APP_VERSION);
    key.fill(0);
    return encodeFrame({
      ...helloV2Frame(stored.deviceId, base64UrlEncode(nonce), base64UrlEncode(mac), deviceName, CLIENT_APP_VERSION, asked),
    });
  }
  key.fill(0);
  s.pendingLegacyUpgrade = true;
  return encodeFrame({ ...helloFrame(stored.deviceKey, deviceName, CLIENT_APP_VERSION, true) });
}

function plainAllowed(s: OrvSocket, frame: InboundFrame): boolean {
  switch (frame.t) {
    case "ping":
    case "pong":
    case "paired":
    case "error":
      return true;
    default:
      break;
  }
  if (lanPlaintextInForce(s) && (s.authenticated || (frame.t === "welcome" && frame.lan_plaintext === true))) {
    return true;
  }
  return frame.t === "welcome" && s.pendingLegacyUpgrade;
}

/** Opens an envelope or checks that a plain frame may travel plain, then runs the codec's checks. */
export function decodeWire(s: OrvSocket, text: string): InboundFrame {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error("Invalid Orv frame");
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed) || !("t" in parsed)) {
    throw new Error("Invalid Orv frame");
  }
  if ((parsed as { t: unknown }).t === "e") {
    if (!s.decryptor) throw new Error("Encrypted frame before E2E setup");
    s.lastFrameEncrypted = true;
    return decodeFrame(JSON.stringify(s.decryptor.decrypt(parsed)));
  }
  s.lastFrameEncrypted = false;
  const frame = decodeFrame(text);
  if (s.decryptor && !plainAllowed(s, frame)) throw new Error("Plaintext frame on E2E connection");
  return frame;
}

function frameType(text: string): string {
  const frame: unknown = JSON.parse(text);
  if (typeof frame !== "object" || frame === null || typeof (frame as { t?: unknown }).t !== "string") {
    throw new TypeError("frame must be the JSON text of a typed object");
  }
  return (frame as { t: string }).t;
}

/** The text to put on the wire: sealed unless plaintext is agreed, there are no keys, or it is a ping/pong. */
export function protectPayload(s: OrvSocket, text: string): string {
  if ((s.lanPlaintext && !isRelayUrl(s.activeServer) && s.authenticated) || !s.encryptor) return text;
  const frame = JSON.parse(text) as { t: string; [member: string]: unknown };
  if (frame.t === "ping" || frame.t === "pong") return text;
  return encodeFrame({ ...s.encryptor.encrypt(frame) });
}

export function send(s: OrvSocket, text: string): void {
  if (typeof text !== "string") throw new TypeError("text must be the JSON text of a frame");
  const socket = s.socket;
  if (!socket || socket.readyState !== WS_OPEN || !s.authenticated) throw codeError("not_connected");
  const type = frameType(text);
  if (s.liveActive) {
    if (type === "file_get" || type === "msg" || type.startsWith("upload_")) throw codeError("LIVE_BULK_PAUSED");
    s.liveWriter.enqueue(text, "control");
    return;
  }
  socket.send(protectPayload(s, text));
  if (type === "msg") s.inFlightTurn = true;
}

/** Marks the device as using end-to-end encryption. */
export function persistE2E(s: OrvSocket): Promise<void> {
  const store = s.store;
  if (store) {
    return s.storeWrite(async () => {
      const record = await store.load();
      if (record && !record.e2e) await store.updateKey(record.deviceKey);
    });
  }
  return trackedWrite(() => writeLegacyE2E(true));
}
