// The desktop side of the QR login: a one-time session whose "orv://desk-login?" URI the pairing
// dialog shows as a QR code, and one relay channel in the session's room that takes the phone's
// sealed offer of agents, opens it and acknowledges it. Sessions live in memory only; the private
// key, the offer's plaintext and the tickets inside it are never logged or kept.
import { utf8DecodeStrict, utf8Encode } from "../protocol/bytes";
import { aesGcmOpen, hkdfSha256, randomBytes as systemRandomBytes, x25519Agree, x25519GetPublicKey, type RandomBytes } from "../crypto/crypto";
import { detachAndClose } from "../platform/detachSocket";
import { pairingBase64UrlDecode, pairingBase64UrlEncode, parsePairingLink, validateWebSocketUrl, type PairingFields, type PairingTarget } from "./pairingInput";
import { QR_LOGIN_INFO_PREFIX } from "../protocol/protocolConstants";
import { DEFAULT_RELAY_URLS } from "./relayPresets";
import { systemClock, type Clock } from "../platform/clock";
import { platformWebSocketFactory, type WebSocketFactory, type WebSocketLike } from "../platform/webSocket";

export const QR_LOGIN_ERRORS = {
  badRoom: "Некорректная комната QR",
  expired: "Срок действия QR истёк",
  unknownFrame: "Неизвестный кадр входа",
  unverified: "Не удалось проверить предложение входа",
  used: "Сессия QR уже использована",
  relayLost: "Соединение с релеем прервано",
  badFrame: "Некорректный кадр входа",
  notAccepted: "Не удалось принять предложение входа",
} as const;

/** A desktop's one-time QR login offer. */
export interface QrLoginSession {
  /** "orv://desk-login?" and the session's query; the QR code shows it. */
  uri: string;
  /** base64url of 20 random bytes. */
  token: string;
  /** "desk-" and the token. */
  room: string;
  /** Expiry, ms since the epoch. */
  exp: number;
  /** The first one carries the session. */
  relayUrls: string[];
  deviceName: string;
  /** Not put into the URI. */
  platform?: string;
  ephemeralPublicKey: string;
  /** Not enumerable, so that serialising or printing a session leaves it out. */
  readonly ephemeralPrivateKey: string;
  /**
   * Claims the session's one relay channel: true the first time, false ever after (not
   * enumerable, like the key).
   */
  readonly claimChannel: () => boolean;
}

export interface QrLoginOptions {
  relayUrls?: readonly string[];
  deviceName?: string;
  platform?: string;
  ttlMs?: number;
}

/** The platform a session draws on; tests pass their own. */
export interface QrLoginPlatform {
  random?: RandomBytes;
  clock?: Pick<Clock, "now">;
}

export const QR_LOGIN_TTL_DEFAULT_MS = 120_000;
export const DEFAULT_DEVICE_NAME = "ПК";
const TOKEN_BYTES = 20;
const MAX_FIRST_MESSAGE_CHARS = 140_000;
const MAX_OFFER_AGENTS = 64;
const MAX_TIMER_MS = 2_147_483_647;
const ROOM_PATTERN = /^desk-[A-Za-z0-9_-]{22,32}$/;

function fail(message: string): never {
  throw new Error(message);
}

/** A session's room has the desk- form and its expiry is a safe integer still ahead. */
export function assertQrLoginSession(session: { room?: unknown; exp?: unknown }, now: number = Date.now()): void {
  if (typeof session?.room !== "string" || !ROOM_PATTERN.test(session.room)) fail(QR_LOGIN_ERRORS.badRoom);
  if (!Number.isSafeInteger(session.exp) || (session.exp as number) <= now) fail(QR_LOGIN_ERRORS.expired);
}

/** A fresh session: new key pair, token and room, expiring ttlMs from now (120 s by default). */
export function generateQrLoginSession(options: QrLoginOptions = {}, platform: QrLoginPlatform = {}): QrLoginSession {
  const random = platform.random ?? systemRandomBytes;
  const now = (platform.clock ?? systemClock).now();
  const privateKey = random(32);
  const ephemeralPublicKey = pairingBase64UrlEncode(x25519GetPublicKey(privateKey));
  const ephemeralPrivateKey = pairingBase64UrlEncode(privateKey);
  privateKey.fill(0);
  const token = pairingBase64UrlEncode(random(TOKEN_BYTES));
  const room = `desk-${token}`;
  const exp = now + (options.ttlMs ?? QR_LOGIN_TTL_DEFAULT_MS);
  assertQrLoginSession({ room, exp }, now);
  const relayUrls = [...(options.relayUrls ?? DEFAULT_RELAY_URLS)];
  for (const url of relayUrls) validateWebSocketUrl(url);
  const deviceName = options.deviceName ?? DEFAULT_DEVICE_NAME;
  const query = new URLSearchParams([
    ["v", "1"],
    ["room", room],
    ["pk", ephemeralPublicKey],
    ["relay", validateWebSocketUrl(relayUrls[0])],
    ["exp", String(exp)],
    ["name", deviceName],
  ]);
  const session = { uri: `orv://desk-login?${query.toString()}`, token, room, exp, relayUrls, deviceName } as QrLoginSession;
  if (options.platform !== undefined) session.platform = options.platform;
  session.ephemeralPublicKey = ephemeralPublicKey;
  Object.defineProperty(session, "ephemeralPrivateKey", { value: ephemeralPrivateKey, enumerable: false, writable: false });
  let channelClaimed = false;
  const claimChannel = (): boolean => {
    if (channelClaimed) return false;
    channelClaimed = true;
    return true;
  };
  Object.defineProperty(session, "claimChannel", { value: claimChannel, enumerable: false, writable: false });
  return session;
}

/** The offer's AES key: HKDF-SHA-256 over the X25519 secret, no salt, info = prefix + room. */
function qrLoginCipher(privateKey: Uint8Array, phoneKey: Uint8Array, room: string): Uint8Array {
  const shared = x25519Agree(privateKey, phoneKey);
  try {
    return hkdfSha256(shared, undefined, utf8Encode(QR_LOGIN_INFO_PREFIX + room), 32);
  } finally {
    shared.fill(0);
  }
}

/** v 1 and 1 to 64 agents, each one a valid JSON ticket. */
function parseQrLoginAgents(payload: unknown): PairingTarget[] {
  const body = payload as { v?: unknown; agents?: unknown } | null;
  const agents = body?.agents;
  if (typeof body !== "object" || body === null || body.v !== 1 || !Array.isArray(agents) || agents.length < 1 || agents.length > MAX_OFFER_AGENTS) {
    fail("Некорректный список агентов");
  }
  return agents.map((agent: unknown) => {
    if (typeof agent !== "object" || agent === null || Array.isArray(agent)) fail("Некорректный список агентов");
    return parsePairingLink(agent as PairingFields);
  });
}

/** Opens and checks a phone's "qr_login_offer" for the session. */
export function decryptQrLoginPayload(session: QrLoginSession, frame: unknown, now: number = Date.now()): { v: 1; agents: PairingTarget[] } {
  assertQrLoginSession(session, now);
  const offer = frame as { t?: unknown; v?: unknown; phone_pk?: unknown; n?: unknown; c?: unknown } | null;
  if (typeof offer !== "object" || offer === null || offer.t !== "qr_login_offer" || offer.v !== 1) fail(QR_LOGIN_ERRORS.unknownFrame);
  let privateKey: Uint8Array | null = null;
  let key: Uint8Array | null = null;
  let plaintext: Uint8Array | null = null;
  try {
    privateKey = pairingBase64UrlDecode(session.ephemeralPrivateKey, 32);
    const phoneKey = pairingBase64UrlDecode(offer.phone_pk, 32);
    const nonce = pairingBase64UrlDecode(offer.n, 12);
    const sealed = pairingBase64UrlDecode(offer.c);
    key = qrLoginCipher(privateKey, phoneKey, session.room);
    plaintext = aesGcmOpen(key, nonce, sealed, utf8Encode(session.room));
    return { v: 1, agents: parseQrLoginAgents(JSON.parse(utf8DecodeStrict(plaintext))) };
  } catch {
    return fail(QR_LOGIN_ERRORS.unverified);
  } finally {
    privateKey?.fill(0);
    key?.fill(0);
    plaintext?.fill(0);
  }
}

/** The relay URL with role=frontend and room=the session's room, other parameters kept. */
function channelUrl(relayUrl: string, room: string): string {
  const url = new URL(validateWebSocketUrl(relayUrl));
  url.searchParams.set("role", "frontend");
  url.searchParams.set("room", room);
  return url.toString();
}

/**
 * Runs the session's one relay channel: waits for the phone's offer as the first message, checks
 * it, acknowledges it once and resolves with its targets. Every outcome detaches the socket's
 * handlers and closes it; a session opens at most one channel in its life.
 */
export function DesktopQrLoginClient(
  session: QrLoginSession,
  openSocket: WebSocketFactory = platformWebSocketFactory,
  clock: Clock = systemClock,
): Promise<PairingTarget[]> {
  return new Promise<PairingTarget[]>((resolve, reject) => {
    assertQrLoginSession(session, clock.now());
    if (!session.claimChannel()) fail(QR_LOGIN_ERRORS.used);
    const url = channelUrl(session.relayUrls[0] as string, session.room);
    let socket: WebSocketLike;
    try {
      socket = openSocket(url);
    } catch {
      fail(QR_LOGIN_ERRORS.relayLost);
    }
    let settled = false;
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clock.clearTimeout(timer);
      detachAndClose(socket);
      outcome();
    };
    const failWith = (message: string) => finish(() => reject(new Error(message)));
    const timer = clock.setTimeout(() => failWith(QR_LOGIN_ERRORS.expired), Math.min(session.exp - clock.now(), MAX_TIMER_MS));
    socket.onerror = () => failWith(QR_LOGIN_ERRORS.relayLost);
    socket.onclose = () => failWith(QR_LOGIN_ERRORS.relayLost);
    socket.onmessage = (event) => {
      if (settled) return;
      const data = event.data;
      if (typeof data !== "string" || data.length > MAX_FIRST_MESSAGE_CHARS) {
        failWith(QR_LOGIN_ERRORS.badFrame);
        return;
      }
      let agents: PairingTarget[];
      try {
        agents = decryptQrLoginPayload(session, JSON.parse(data), clock.now()).agents;
        socket.send(JSON.stringify({ t: "qr_login_ack", status: "ok", accepted: agents.length }));
      } catch {
        failWith(QR_LOGIN_ERRORS.notAccepted);
        return;
      }
      finish(() => resolve(agents));
    };
  });
}
