// The agent's side of the end-to-end envelope and key schedule, written with Node's own crypto
// only. It shares nothing with the interface but the protocol's chosen constants, so the two
// implementations check each other.
import {
  createCipheriv,
  createDecipheriv,
  createHash,
  createHmac,
  createPrivateKey,
  createPublicKey,
  diffieHellman,
  generateKeyPairSync,
  hkdfSync,
  randomBytes,
  timingSafeEqual,
  type KeyObject,
} from "node:crypto";
import { HELLO_V2_MAC_PREFIX, PROTOCOL_LABEL, QR_LOGIN_INFO_PREFIX } from "../../ui/connection/protocol/protocolConstants";

export type PeerDirection = "c2s" | "s2c";

/**
 * Strict base64url: canonical unpadded text only, optionally of an exact byte length. Node's
 * decoder skips what is not base64, so encoding its bytes again gives back the text only when the
 * text held nothing else (no padding, white space, "+" or "/") and was canonical.
 */
export function b64urlDecode(text: string, length?: number): Buffer {
  if (typeof text !== "string" || text.length === 0 || text.length % 4 === 1) throw new Error("peer: invalid base64url");
  const bytes = Buffer.from(text, "base64url");
  if (bytes.toString("base64url") !== text) throw new Error("peer: non-canonical base64url");
  if (length !== undefined && bytes.length !== length) throw new Error(`peer: expected ${length} bytes`);
  return bytes;
}

export function b64url(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString("base64url");
}

// ---- X25519 (raw keys wrapped as PKCS#8 and JWK, the forms Node imports) ----

const PKCS8_X25519_HEADER = Buffer.from("302e020100300506032b656e04220420", "hex");

function privateKeyObject(privateKey: Uint8Array): KeyObject {
  return createPrivateKey({ key: Buffer.concat([PKCS8_X25519_HEADER, Buffer.from(privateKey)]), format: "der", type: "pkcs8" });
}

function publicKeyObject(publicKey: Uint8Array): KeyObject {
  return createPublicKey({ key: { kty: "OKP", crv: "X25519", x: b64url(publicKey) }, format: "jwk" });
}

export interface PeerKeyPair {
  privateKey: Buffer;
  publicKey: Buffer;
}

export function generateX25519(): PeerKeyPair {
  const { privateKey, publicKey } = generateKeyPairSync("x25519");
  const priv = privateKey.export({ format: "jwk" });
  const pub = publicKey.export({ format: "jwk" });
  return { privateKey: Buffer.from(priv.d as string, "base64url"), publicKey: Buffer.from(pub.x as string, "base64url") };
}

export function x25519PublicOf(privateKey: Uint8Array): Buffer {
  if (privateKey.length !== 32) throw new Error("peer: X25519 private key must be 32 bytes");
  const jwk = createPublicKey(privateKeyObject(privateKey)).export({ format: "jwk" });
  return Buffer.from(jwk.x as string, "base64url");
}

/** X25519 agreement; OpenSSL refuses the all-zero result of a small-order key. */
export function x25519Shared(privateKey: Uint8Array, publicKey: Uint8Array): Buffer {
  if (privateKey.length !== 32 || publicKey.length !== 32) throw new Error("peer: X25519 keys must be 32 bytes");
  const shared = diffieHellman({ privateKey: privateKeyObject(privateKey), publicKey: publicKeyObject(publicKey) });
  if (shared.every((byte) => byte === 0)) throw new Error("peer: small-order X25519 key");
  return shared;
}

// ---- key schedule ----

function hkdf32(ikm: Uint8Array, salt: Uint8Array, info: string): Buffer {
  return Buffer.from(hkdfSync("sha256", ikm, salt, Buffer.from(info, "utf8"), 32));
}

/** Device key of pairing version 2 and rekey: spk is the agent's public key, cpk the desktop's. */
export function peerDeviceKey(sharedSecret: Uint8Array, spk: Uint8Array, cpk: Uint8Array): Buffer {
  const salt = createHash("sha256").update(spk).update(cpk).digest();
  return hkdf32(sharedSecret, salt, `${PROTOCOL_LABEL}/device-key`);
}

export interface PeerDirectionKeys {
  c2s: Buffer;
  s2c: Buffer;
  auth: Buffer;
}

export function peerDirectionKeys(deviceKey: Uint8Array, deviceId: string): PeerDirectionKeys {
  const salt = Buffer.from(deviceId, "utf8");
  return {
    c2s: hkdf32(deviceKey, salt, `${PROTOCOL_LABEL}/c2s`),
    s2c: hkdf32(deviceKey, salt, `${PROTOCOL_LABEL}/s2c`),
    auth: hkdf32(deviceKey, salt, `${PROTOCOL_LABEL}/auth`),
  };
}

export function peerHelloMac(deviceKey: Uint8Array, deviceId: string, nonce: Uint8Array, appVersion: string): Buffer {
  return createHmac("sha256", peerDirectionKeys(deviceKey, deviceId).auth)
    .update(HELLO_V2_MAC_PREFIX, "utf8")
    .update(deviceId, "utf8")
    .update(nonce)
    .update(appVersion, "utf8")
    .digest();
}

/** Checks the nonce and MAC of a version 2 hello frame against a device key. */
export function verifyHelloV2(hello: Record<string, unknown>, deviceKey: Uint8Array): boolean {
  try {
    if (typeof hello.device_id !== "string" || typeof hello.app_version !== "string") return false;
    const nonce = b64urlDecode(hello.nonce_c as string, 16);
    const mac = b64urlDecode(hello.mac as string, 32);
    return timingSafeEqual(mac, peerHelloMac(deviceKey, hello.device_id, nonce, hello.app_version));
  } catch {
    return false;
  }
}

export function peerAad(deviceId: string, direction: PeerDirection): Buffer {
  return Buffer.concat([Buffer.from(deviceId, "utf8"), Buffer.of(0), Buffer.from(direction, "ascii"), Buffer.of(0), Buffer.from(PROTOCOL_LABEL, "ascii")]);
}

// ---- AES-256-GCM ----

export function gcmSeal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Buffer {
  const cipher = createCipheriv("aes-256-gcm", key, nonce);
  cipher.setAAD(aad);
  return Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
}

export function gcmOpen(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Buffer {
  if (sealed.length < 16) throw new Error("peer: ciphertext shorter than tag");
  const decipher = createDecipheriv("aes-256-gcm", key, nonce);
  decipher.setAAD(aad);
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

export interface PeerEnvelope {
  t: "e";
  n: string;
  c: string;
}

/** Seals frames of one direction. `sealAt` lets a misbehaving peer pick counter and prefix. */
export class PeerSealer {
  private counter = 0n;
  readonly prefix: Buffer;
  private readonly aad: Buffer;

  constructor(
    private readonly key: Uint8Array,
    deviceId: string,
    direction: PeerDirection,
    prefix: Uint8Array = randomBytes(4),
  ) {
    this.prefix = Buffer.from(prefix);
    this.aad = peerAad(deviceId, direction);
  }

  /** Seals a frame, or a frame's JSON text as written (a number JSON.stringify cannot write, such as 1e999). */
  seal(frame: object | string): PeerEnvelope {
    const envelope = this.sealAt(frame, this.counter);
    this.counter += 1n;
    return envelope;
  }

  sealAt(frame: object | string, counter: bigint, prefix: Uint8Array = this.prefix): PeerEnvelope {
    const nonce = Buffer.alloc(12);
    Buffer.from(prefix).copy(nonce, 0, 0, 4);
    nonce.writeBigUInt64BE(counter, 4);
    const sealed = gcmSeal(this.key, nonce, Buffer.from(typeof frame === "string" ? frame : frameJson(frame), "utf8"), this.aad);
    return { t: "e", n: b64url(nonce), c: b64url(sealed) };
  }
}

const INFINITE = "\u0000infinite\u0000";
const NEGATIVE_INFINITE = "\u0000-infinite\u0000";

/**
 * The JSON text of a frame as the agent writes it: an infinite number goes out as 1e999 (or
 * -1e999), which every JSON parser reads as Infinity, where `JSON.stringify` alone would write null.
 */
export function frameJson(frame: object): string {
  const text = JSON.stringify(frame, (_member, value: unknown) => (value === Infinity ? INFINITE : value === -Infinity ? NEGATIVE_INFINITE : value));
  return text.replaceAll(JSON.stringify(INFINITE), "1e999").replaceAll(JSON.stringify(NEGATIVE_INFINITE), "-1e999");
}

/** Opens envelopes of one direction with the same ordering rules the desktop applies. */
export class PeerOpener {
  private prefix: Buffer | null = null;
  private last = -1n;
  private readonly aad: Buffer;

  constructor(
    private readonly key: Uint8Array,
    deviceId: string,
    direction: PeerDirection,
  ) {
    this.aad = peerAad(deviceId, direction);
  }

  open(envelope: unknown): Record<string, unknown> {
    const env = envelope as Record<string, unknown>;
    if (typeof env !== "object" || env === null || env.t !== "e" || Object.keys(env).length !== 3) throw new Error("peer: bad envelope");
    const nonce = b64urlDecode(env.n as string, 12);
    const sealed = b64urlDecode(env.c as string);
    const prefix = nonce.subarray(0, 4);
    const counter = nonce.readBigUInt64BE(4);
    if (this.prefix === null ? counter !== 0n : !timingSafeEqual(prefix, this.prefix)) throw new Error("peer: bad nonce prefix or first counter");
    if (counter <= this.last) throw new Error("peer: replayed counter");
    const plaintext = gcmOpen(this.key, nonce, sealed, this.aad);
    const frame: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(plaintext));
    if (typeof frame !== "object" || frame === null || Array.isArray(frame) || typeof (frame as { t?: unknown }).t !== "string") {
      throw new Error("peer: untyped frame");
    }
    this.prefix = Buffer.from(prefix);
    this.last = counter;
    return frame as Record<string, unknown>;
  }
}

// ---- QR login (the phone's side) ----

/** The key of a QR login room: HKDF over the X25519 secret, no salt, info = prefix + room. */
export function peerQrLoginKey(privateKey: Uint8Array, publicKey: Uint8Array, room: string): Buffer {
  return Buffer.from(hkdfSync("sha256", x25519Shared(privateKey, publicKey), Buffer.alloc(0), Buffer.from(QR_LOGIN_INFO_PREFIX + room, "utf8"), 32));
}

export interface PeerQrLoginOffer {
  t: "qr_login_offer";
  v: 1;
  phone_pk: string;
  n: string;
  c: string;
}

/** The phone's "qr_login_offer" for the desktop session whose public key is `deskPublicKey`. */
export function sealQrLoginOffer(phone: PeerKeyPair, deskPublicKey: Uint8Array, room: string, payload: object): PeerQrLoginOffer {
  const nonce = randomBytes(12);
  const key = peerQrLoginKey(phone.privateKey, deskPublicKey, room);
  const sealed = gcmSeal(key, nonce, Buffer.from(JSON.stringify(payload), "utf8"), Buffer.from(room, "utf8"));
  return { t: "qr_login_offer", v: 1, phone_pk: b64url(phone.publicKey), n: b64url(nonce), c: b64url(sealed) };
}
