// The end-to-end envelope: the key schedule over X25519, HKDF-SHA-256 and HMAC-SHA-256, and the
// two objects that seal and open "e" frames with AES-256-GCM under a strictly rising counter.
// Large frames, and small ones in a burst, are sealed and opened by the engine's AES-GCM
// (asynchronously); the counter is still taken when a frame is sealed, and an open commits only
// once it has succeeded, in the order of the frames.
import { base64UrlDecode, base64UrlEncode } from "../protocol/base64";
import { concatBytes, constantTimeEqual, utf8DecodeStrict, utf8Encode } from "../protocol/bytes";
import {
  AES_KEY_BYTES,
  AesGcmKey,
  type EngineAesGcm,
  GCM_NONCE_BYTES,
  GCM_TAG_BYTES,
  hkdfSha256,
  hmacSha256,
  sha256,
  x25519Agree,
  x25519GetPublicKey,
} from "./crypto";
import { encodeFrameBytes } from "../protocol/frameBytes";
import type { EnvelopeFrame, OutboundFrame } from "../protocol/frames";
import { isRecord } from "../protocol/isRecord";
import { HELLO_V2_MAC_PREFIX, PROTOCOL_LABEL, type Direction } from "../protocol/protocolConstants";

export type { Direction } from "../protocol/protocolConstants";

export const NONCE_PREFIX_BYTES = 4;
export const HELLO_NONCE_BYTES = 16;
/** Device keys and every key derived from them are 32 bytes. */
export const KEY_BYTES = AES_KEY_BYTES;
const NONCE_BYTES = GCM_NONCE_BYTES;
const COUNTER_LIMIT = 1n << 64n;

/** The three keys derived from a device key: both AES directions and the hello MAC key. */
export interface DirectionKeys {
  c2s: Uint8Array;
  s2c: Uint8Array;
  auth: Uint8Array;
}

/** A nonce that breaks the ordering rules of a connection. */
export class ReplayError extends Error {
  override name = "ReplayError";
}

export function x25519PublicKey(privateKey: Uint8Array): Uint8Array {
  return x25519GetPublicKey(privateKey);
}

/** The shared secret; a public key of small order is refused. */
export function x25519SharedSecret(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array {
  return x25519Agree(privateKey, publicKey);
}

const info = (suffix: string) => utf8Encode(PROTOCOL_LABEL + suffix);

/** The device key of pairing version 2 and of a rekey; spk is the agent's key, cpk the desktop's. */
export function deriveDeviceKey(sharedSecret: Uint8Array, spk: Uint8Array, cpk: Uint8Array): Uint8Array {
  if (sharedSecret.length !== KEY_BYTES || spk.length !== KEY_BYTES || cpk.length !== KEY_BYTES) {
    throw new Error("X25519 material must be 32 bytes");
  }
  return hkdfSha256(sharedSecret, sha256(concatBytes(spk, cpk)), info("/device-key"), KEY_BYTES);
}

export function deriveDirectionKeys(deviceKey: Uint8Array, deviceId: string): DirectionKeys {
  if (!(deviceKey instanceof Uint8Array) || deviceKey.length !== KEY_BYTES || typeof deviceId !== "string" || deviceId === "") {
    throw new Error("Invalid device key or id");
  }
  const salt = utf8Encode(deviceId);
  return {
    c2s: hkdfSha256(deviceKey, salt, info("/c2s"), KEY_BYTES),
    s2c: hkdfSha256(deviceKey, salt, info("/s2c"), KEY_BYTES),
    auth: hkdfSha256(deviceKey, salt, info("/auth"), KEY_BYTES),
  };
}

/** The MAC of a version 2 hello over its 16-byte nonce. */
export function helloV2Mac(deviceKey: Uint8Array, deviceId: string, nonce: Uint8Array, appVersion: string): Uint8Array {
  if (nonce.length !== HELLO_NONCE_BYTES) throw new Error("Hello nonce must be 16 bytes");
  const { auth } = deriveDirectionKeys(deviceKey, deviceId);
  return hmacSha256(auth, concatBytes(utf8Encode(HELLO_V2_MAC_PREFIX), utf8Encode(deviceId), nonce, utf8Encode(appVersion)));
}

function checkDirection(direction: unknown): asserts direction is Direction {
  if (direction !== "c2s" && direction !== "s2c") throw new Error("Invalid direction");
}

/** Additional data binding an envelope to one device and one direction. */
export function envelopeAad(deviceId: string, direction: Direction): Uint8Array {
  checkDirection(direction);
  return concatBytes(utf8Encode(deviceId), Uint8Array.of(0), utf8Encode(direction), Uint8Array.of(0), utf8Encode(PROTOCOL_LABEL));
}

function checkKey(key: Uint8Array): void {
  if (!(key instanceof Uint8Array) || key.length !== KEY_BYTES) throw new Error("AES-256-GCM key must be 32 bytes");
}

/** Seals frames of one direction under one key; each frame takes the next counter from 0. */
export class FrameEncryptor {
  private counter = 0n;
  private readonly aadBytes: Uint8Array;
  private readonly key: AesGcmKey;
  private readonly prefix: Uint8Array;

  /** `engine`: the engine's AES-GCM for large frames (the platform's by default; null: none). */
  constructor(key: Uint8Array, deviceId: string, direction: Direction, noncePrefix: Uint8Array, engine?: EngineAesGcm | null) {
    checkKey(key);
    if (!(noncePrefix instanceof Uint8Array) || noncePrefix.length !== NONCE_PREFIX_BYTES) throw new Error("Nonce prefix must be 4 bytes");
    checkDirection(direction);
    this.aadBytes = envelopeAad(deviceId, direction);
    this.key = new AesGcmKey(key, engine);
    this.prefix = noncePrefix.slice();
  }

  /** Seals a frame at once, whatever its size. */
  encrypt<F extends OutboundFrame>(frame: F): EnvelopeFrame {
    const plaintext = encodeFrameBytes(frame);
    const nonce = this.nextNonce();
    return envelopeOf(nonce, this.key.seal(nonce, plaintext, this.aadBytes));
  }

  /**
   * Seals a frame; a large one, or any while `many` frames are being sealed (a burst), in the
   * engine, settling later. The counter is taken now, so frames written in the order of these
   * calls keep their counters rising on the wire.
   */
  seal<F extends OutboundFrame>(frame: F, many = false): EnvelopeFrame | Promise<EnvelopeFrame> {
    const plaintext = encodeFrameBytes(frame);
    const nonce = this.nextNonce();
    if (!this.key.usesEngine(plaintext.length, many)) return envelopeOf(nonce, this.key.seal(nonce, plaintext, this.aadBytes));
    return this.key.sealInEngine(nonce, plaintext, this.aadBytes).then((sealed) => envelopeOf(nonce, sealed));
  }

  private nextNonce(): Uint8Array {
    if (this.counter >= COUNTER_LIMIT) throw new Error("E2E nonce counter exhausted");
    const nonce = new Uint8Array(NONCE_BYTES);
    nonce.set(this.prefix, 0);
    new DataView(nonce.buffer).setBigUint64(NONCE_PREFIX_BYTES, this.counter, false);
    this.counter += 1n;
    return nonce;
  }
}

function envelopeOf(nonce: Uint8Array, sealed: Uint8Array): EnvelopeFrame {
  return { t: "e", n: base64UrlEncode(nonce), c: base64UrlEncode(sealed) };
}

const ENVELOPE_HEAD = '{"t":"e","n":"';
const ENVELOPE_MIDDLE = '","c":"';
const ENVELOPE_TAIL = '"}';

/**
 * The JSON text of an envelope, as `encodeFrame` writes it: base64url needs no escaping, so the
 * text is put together without scanning a bulk frame's ciphertext once more.
 */
export function envelopeText(envelope: EnvelopeFrame): string {
  return ENVELOPE_HEAD + envelope.n + ENVELOPE_MIDDLE + envelope.c + ENVELOPE_TAIL;
}

/**
 * The members of a text in exactly the form `envelopeText` writes, taken without parsing the text
 * (a bulk frame's ciphertext is almost all of it); null for any other text, which the caller parses
 * as JSON. Neither member holds a quote or a backslash, so the text is that envelope's JSON; any
 * other character outside base64url fails when the member is decoded (a raw control character,
 * which the JSON parser would refuse first, fails there as well).
 */
export function readEnvelopeText(text: string): EnvelopeFrame | null {
  if (!text.startsWith(ENVELOPE_HEAD) || !text.endsWith(ENVELOPE_TAIL)) return null;
  const middle = text.indexOf(ENVELOPE_MIDDLE, ENVELOPE_HEAD.length);
  if (middle < 0) return null;
  const n = text.slice(ENVELOPE_HEAD.length, middle);
  const c = text.slice(middle + ENVELOPE_MIDDLE.length, text.length - ENVELOPE_TAIL.length);
  if (n.includes('"') || n.includes("\\") || c.includes('"') || c.includes("\\")) return null;
  return { t: "e", n, c };
}

/** A decrypted frame: an object with a string type. */
export interface TypedFrame {
  t: string;
  [member: string]: unknown;
}

/** An envelope read and checked against the ordering rules, not yet opened. */
interface ReadEnvelope {
  nonce: Uint8Array;
  sealed: Uint8Array;
  prefix: Uint8Array;
  counter: bigint;
}

/** An envelope whose open the engine started ahead of its turn; nothing is committed yet. */
export interface OpenAhead {
  readonly envelope: unknown;
  readonly opener: FrameDecryptor;
  readonly read: ReadEnvelope;
  /** The plaintext, or null when the engine refused it. */
  readonly plaintext: Promise<Uint8Array | null>;
}

/**
 * Opens the envelopes of one direction under one key. The first frame fixes the nonce prefix;
 * counters must start at 0 and rise strictly (gaps allowed). A failed call changes nothing.
 */
export class FrameDecryptor {
  private readonly aadBytes: Uint8Array;
  private readonly key: AesGcmKey;
  private prefix: Uint8Array | null = null;
  private lastCounter = -1n;

  /** `engine`: the engine's AES-GCM for large frames (the platform's by default; null: none). */
  constructor(key: Uint8Array, deviceId: string, direction: Direction, engine?: EngineAesGcm | null) {
    checkKey(key);
    checkDirection(direction);
    this.aadBytes = envelopeAad(deviceId, direction);
    this.key = new AesGcmKey(key, engine);
  }

  /** Opens an envelope at once, whatever its size. */
  decrypt(envelope: unknown): TypedFrame {
    const read = this.read(envelope);
    return this.commit(read, this.key.open(read.nonce, read.sealed, this.aadBytes));
  }

  /**
   * Starts opening an envelope in the engine while frames before it are still to be opened, so
   * that a backlog of frames is opened side by side. Nothing changes here: `open`, called in the
   * frame's turn, takes the result and commits it under the ordering rules of that moment. Null
   * when there is no engine, the envelope does not read now, or it is large (a large frame opens in
   * its turn, as always: many opened ahead would hold their plaintexts at once); its `open` then
   * does all the work.
   */
  openAhead(envelope: unknown): OpenAhead | null {
    if (!this.key.usesEngine(0, true)) return null;
    if (!isRecord(envelope) || typeof envelope.c !== "string" || this.key.usesEngine(Math.floor((envelope.c.length * 3) / 4))) return null;
    let read: ReadEnvelope;
    try {
      read = this.read(envelope);
    } catch {
      return null;
    }
    const plaintext = this.key.openInEngine(read.nonce, read.sealed, this.aadBytes).catch(() => null);
    return { envelope, opener: this, read, plaintext };
  }

  /**
   * Opens an envelope; a large one, or one whose open was started ahead (`ahead`, for this very
   * envelope and decryptor), in the engine, settling later. The ordering rules are checked before
   * and again after the engine's work, so that nothing changes unless the open succeeds and still
   * follows the last frame opened. An open the engine refused ahead is done again in turn, and its
   * verdict is that one's. An envelope opened in its turn by the engine waits for `beforeParse`,
   * when given, between the open and the parse of its text: two stretches of work, not one.
   */
  open(envelope: unknown, ahead?: OpenAhead | null, beforeParse?: () => Promise<void>): TypedFrame | Promise<TypedFrame> {
    if (ahead && ahead.opener === this && ahead.envelope === envelope) {
      const { read } = ahead;
      return ahead.plaintext.then((plaintext) => (plaintext === null ? this.open(envelope) : this.commit(read, plaintext)));
    }
    const read = this.read(envelope);
    if (!this.key.usesEngine(read.sealed.length)) return this.commit(read, this.key.open(read.nonce, read.sealed, this.aadBytes));
    const opened = this.key.openInEngine(read.nonce, read.sealed, this.aadBytes);
    if (beforeParse === undefined) return opened.then((plaintext) => this.commit(read, plaintext));
    return opened.then(async (plaintext) => (await beforeParse(), this.commit(read, plaintext)));
  }

  private read(envelope: unknown): ReadEnvelope {
    if (!isRecord(envelope) || envelope.t !== "e" || typeof envelope.n !== "string" || typeof envelope.c !== "string" || Object.keys(envelope).length !== 3) {
      throw new Error("Invalid encrypted envelope");
    }
    const nonce = base64UrlDecode(envelope.n, NONCE_BYTES);
    const sealed = base64UrlDecode(envelope.c);
    if (sealed.length < GCM_TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
    const read = {
      nonce,
      sealed,
      prefix: nonce.slice(0, NONCE_PREFIX_BYTES),
      counter: new DataView(nonce.buffer, nonce.byteOffset, nonce.byteLength).getBigUint64(NONCE_PREFIX_BYTES, false),
    };
    this.checkOrder(read);
    return read;
  }

  private checkOrder({ prefix, counter }: ReadEnvelope): void {
    if (this.prefix === null) {
      if (counter !== 0n) throw new ReplayError("First E2E counter must be zero");
    } else if (!constantTimeEqual(prefix, this.prefix)) {
      throw new ReplayError("Nonce prefix changed within connection");
    }
    if (counter <= this.lastCounter) throw new ReplayError("Replayed or rolled-back E2E counter");
  }

  private commit(read: ReadEnvelope, plaintext: Uint8Array): TypedFrame {
    this.checkOrder(read);
    let text: string;
    try {
      text = utf8DecodeStrict(plaintext);
    } catch {
      throw new Error("Decrypted frame is not UTF-8");
    }
    const frame: unknown = JSON.parse(text);
    if (!isRecord(frame) || typeof frame.t !== "string") throw new Error("Decrypted frame must be a typed JSON object");
    this.prefix = read.prefix;
    this.lastCounter = read.counter;
    return frame as TypedFrame;
  }
}
