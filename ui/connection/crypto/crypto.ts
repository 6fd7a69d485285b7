// The one module over the cryptographic primitives. Everything else in the interface reaches
// X25519, SHA-256, HMAC, HKDF, AES-256-GCM and the random source through these functions only.
import { x25519 } from "@noble/curves/ed25519.js";
import { hkdf } from "@noble/hashes/hkdf.js";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 as nobleSha256 } from "@noble/hashes/sha2.js";
import { randomBytes as nobleRandomBytes } from "@noble/hashes/utils.js";
import { gcm, unsafe as aesBlocks } from "@noble/ciphers/aes.js";

export const X25519_KEY_BYTES = 32;
export const AES_KEY_BYTES = 32;
export const GCM_NONCE_BYTES = 12;
export const GCM_TAG_BYTES = 16;

/** A source of cryptographically strong random bytes, passed to code that needs one. */
export type RandomBytes = (length: number) => Uint8Array;

/** The platform's single request limit of `crypto.getRandomValues`. */
const RANDOM_CHUNK_BYTES = 65536;

/** The platform's cryptographic random source (`crypto.getRandomValues`), any length. */
export const randomBytes: RandomBytes = (length) => {
  if (!Number.isSafeInteger(length) || length < 0) throw new Error("randomBytes: length must be a non-negative integer");
  if (length <= RANDOM_CHUNK_BYTES) return nobleRandomBytes(length);
  const out = new Uint8Array(length);
  for (let offset = 0; offset < length; offset += RANDOM_CHUNK_BYTES) {
    out.set(nobleRandomBytes(Math.min(RANDOM_CHUNK_BYTES, length - offset)), offset);
  }
  return out;
};

export function sha256(data: Uint8Array): Uint8Array<ArrayBuffer> {
  return nobleSha256(data);
}

/**
 * PBKDF2-HMAC-SHA-256 through the engine's `crypto.subtle`, so that a deliberately slow derivation
 * runs at native speed (the same cost for its owner as for anyone trying guesses offline).
 */
export async function pbkdf2Sha256(password: Uint8Array, salt: Uint8Array, iterations: number, lengthBytes: number): Promise<Uint8Array> {
  const subtle = globalThis.crypto.subtle;
  const key = await subtle.importKey("raw", new Uint8Array(password), "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle.deriveBits({ name: "PBKDF2", hash: "SHA-256", salt: new Uint8Array(salt), iterations }, key, lengthBytes * 8);
  return new Uint8Array(bits);
}

export interface Sha256Stream {
  update(data: Uint8Array): Sha256Stream;
  /** Finishes the digest; the stream cannot be updated afterwards. */
  digest(): Uint8Array;
}

/** Incremental SHA-256 for data that arrives in pieces (file transfers). */
export function createSha256(): Sha256Stream {
  const inner = nobleSha256.create();
  const stream: Sha256Stream = {
    update(data) {
      inner.update(data);
      return stream;
    },
    digest() {
      return inner.digest();
    },
  };
  return stream;
}

export function hmacSha256(key: Uint8Array, data: Uint8Array): Uint8Array<ArrayBuffer> {
  return hmac(nobleSha256, key, data);
}

/** HKDF-SHA-256; a missing salt means the standard's default of 32 zero bytes. */
export function hkdfSha256(ikm: Uint8Array, salt: Uint8Array | undefined, info: Uint8Array, length: number): Uint8Array<ArrayBuffer> {
  return hkdf(nobleSha256, ikm, salt, info, length);
}

export function x25519GetPublicKey(privateKey: Uint8Array): Uint8Array {
  if (privateKey.length !== X25519_KEY_BYTES) throw new Error("X25519 private key must be 32 bytes");
  return x25519.getPublicKey(privateKey);
}

/**
 * The X25519 shared secret. Public keys of small order are refused before the ladder runs,
 * and an all-zero result is refused as well, whatever produced it.
 */
export function x25519Agree(privateKey: Uint8Array, publicKey: Uint8Array): Uint8Array {
  if (privateKey.length !== X25519_KEY_BYTES || publicKey.length !== X25519_KEY_BYTES) {
    throw new Error("X25519 keys must be 32 bytes");
  }
  let shared: Uint8Array;
  try {
    shared = x25519.getSharedSecret(privateKey, publicKey);
  } catch {
    throw new Error("X25519 public key has small order");
  }
  let any = 0;
  for (const byte of shared) any |= byte;
  if (any === 0) throw new Error("X25519 public key has small order");
  return shared;
}

function checkGcmInputs(key: Uint8Array, nonce: Uint8Array): void {
  if (key.length !== AES_KEY_BYTES) throw new Error("AES-256-GCM key must be 32 bytes");
  if (nonce.length !== GCM_NONCE_BYTES) throw new Error("AES-GCM nonce must be 12 bytes");
}

/** AES-256-GCM encryption; the result is the ciphertext with the 16-byte tag appended. */
export function aesGcmSeal(key: Uint8Array, nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
  checkGcmInputs(key, nonce);
  return gcm(key, nonce, aad).encrypt(plaintext);
}

/** AES-256-GCM decryption of ciphertext followed by its tag; a tag that does not verify fails. */
export function aesGcmOpen(key: Uint8Array, nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Uint8Array {
  checkGcmInputs(key, nonce);
  if (sealed.length < GCM_TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
  try {
    return gcm(key, nonce, aad).decrypt(sealed);
  } catch {
    throw new Error("AES-GCM authentication failed");
  }
}

/** The part of the engine's `SubtleCrypto` that bulk AES-GCM uses. */
export interface EngineAesGcm {
  importKey(format: "raw", keyData: Uint8Array<ArrayBuffer>, algorithm: "AES-GCM", extractable: boolean, usages: KeyUsage[]): Promise<CryptoKey>;
  encrypt(algorithm: AesGcmParams, key: CryptoKey, data: Uint8Array<ArrayBuffer>): Promise<ArrayBuffer>;
  decrypt(algorithm: AesGcmParams, key: CryptoKey, data: Uint8Array<ArrayBuffer>): Promise<ArrayBuffer>;
}

/** The engine's own AES-GCM (`crypto.subtle`), or null where the page has none (an insecure context). */
export function platformAesGcm(): EngineAesGcm | null {
  return (globalThis.crypto?.subtle as EngineAesGcm | undefined) ?? null;
}

/**
 * From this many bytes of plaintext or ciphertext on, AES-GCM runs in the engine. Below it the
 * synchronous cipher is as fast or faster once the engine's hop to its worker is counted (the
 * crossover measured in Node and in WebKitGTK lies between 1 and 4 KiB), and small frames keep
 * their single-step path. Many small inputs at once are the exception: their hops overlap, and in
 * WebKitGTK a small frame then costs about 9 µs in the engine (measured while the synchronous
 * cipher still set up its key tables again for every frame: 95 µs to open, 37 µs to seal).
 */
export const ENGINE_GCM_MIN_BYTES = 4096;

/** The 16-byte block as four big-endian words. */
function blockWords(bytes: Uint8Array, at: number, into: Uint32Array): void {
  for (let w = 0; w < 4; w += 1) {
    const k = at + 4 * w;
    into[w] = (((bytes[k] ?? 0) << 24) | ((bytes[k + 1] ?? 0) << 16) | ((bytes[k + 2] ?? 0) << 8) | (bytes[k + 3] ?? 0)) >>> 0;
  }
}

/**
 * GHASH under one hash key H, with the key's table made once: for each 4-bit window of a block,
 * the products of H with the window's 16 values, so that multiplying by H is 32 lookups.
 */
class Ghash {
  /** Window w, value e: four big-endian words at (16·w + e)·4. */
  private readonly table = new Uint32Array(32 * 16 * 4);
  private readonly y = new Uint32Array(4);
  private readonly x = new Uint32Array(4);

  constructor(h: Uint8Array) {
    // H·x^i for the 128 bit positions (bit 0 the first byte's highest)
    const powers = new Uint32Array(128 * 4);
    const v = new Uint32Array(4);
    blockWords(h, 0, v);
    for (let i = 0; i < 128; i += 1) {
      powers.set(v, 4 * i);
      // V·x: shifted one bit towards the end; a bit carried out folds back as R = 0xe1 || 0^120
      const carry = v[3]! & 1;
      v[3] = ((v[2]! << 31) | (v[3]! >>> 1)) >>> 0;
      v[2] = ((v[1]! << 31) | (v[2]! >>> 1)) >>> 0;
      v[1] = ((v[0]! << 31) | (v[1]! >>> 1)) >>> 0;
      v[0] = ((v[0]! >>> 1) ^ (0xe1000000 & -carry)) >>> 0;
    }
    for (let w = 0; w < 32; w += 1) {
      for (let e = 0; e < 16; e += 1) {
        const at = (16 * w + e) * 4;
        for (let j = 0; j < 4; j += 1) {
          if (((e >>> (3 - j)) & 1) === 0) continue;
          const row = (4 * w + j) * 4;
          for (let k = 0; k < 4; k += 1) this.table[at + k] = (this.table[at + k]! ^ powers[row + k]!) >>> 0;
        }
      }
    }
    powers.fill(0);
    v.fill(0);
  }

  /** GHASH of `aad` and `data`, each padded to whole blocks, and their bit lengths; into `out` (16 bytes). */
  digest(aad: Uint8Array, data: Uint8Array, out: Uint8Array): void {
    this.y.fill(0);
    this.absorb(aad);
    this.absorb(data);
    const lengths = new Uint8Array(16);
    const view = new DataView(lengths.buffer);
    view.setUint32(0, Math.floor(aad.length / 0x20000000));
    view.setUint32(4, (aad.length * 8) >>> 0);
    view.setUint32(8, Math.floor(data.length / 0x20000000));
    view.setUint32(12, (data.length * 8) >>> 0);
    this.absorb(lengths);
    for (let w = 0; w < 4; w += 1) {
      const word = this.y[w]!;
      out[4 * w] = word >>> 24;
      out[4 * w + 1] = (word >>> 16) & 0xff;
      out[4 * w + 2] = (word >>> 8) & 0xff;
      out[4 * w + 3] = word & 0xff;
    }
    this.y.fill(0);
  }

  private absorb(bytes: Uint8Array): void {
    const { table, x, y } = this;
    for (let at = 0; at < bytes.length; at += 16) {
      blockWords(bytes, at, x);
      for (let w = 0; w < 4; w += 1) x[w] = (x[w]! ^ y[w]!) >>> 0;
      let y0 = 0;
      let y1 = 0;
      let y2 = 0;
      let y3 = 0;
      for (let w = 0; w < 32; w += 1) {
        const r = (16 * w + ((x[w >>> 3]! >>> (28 - 4 * (w & 7))) & 15)) * 4;
        y0 ^= table[r]!;
        y1 ^= table[r + 1]!;
        y2 ^= table[r + 2]!;
        y3 ^= table[r + 3]!;
      }
      y[0] = y0;
      y[1] = y1;
      y[2] = y2;
      y[3] = y3;
    }
    x.fill(0);
  }
}

/** A view of the bytes whose offset the cipher's 32-bit words can take (a copy when it cannot). */
function aligned(bytes: Uint8Array): Uint8Array {
  return bytes.byteOffset % 4 === 0 ? bytes : bytes.slice();
}

/**
 * AES-256-GCM under one key whose expanded key and GHASH table are made once, for the many small
 * frames of a session: setting them up again for every frame costs more than the frame itself and
 * leaves kilobytes of garbage per frame.
 */
class KeyedGcm {
  private readonly expanded: Uint32Array;
  private readonly ghash: Ghash;

  constructor(key: Uint8Array) {
    this.expanded = aesBlocks.expandKeyLE(key);
    const h = aesBlocks.ctr32(this.expanded, false, new Uint8Array(16), new Uint8Array(16));
    this.ghash = new Ghash(h);
    h.fill(0);
  }

  seal(nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
    const { counter, tagMask } = this.counterOf(nonce);
    const out = new Uint8Array(plaintext.length + GCM_TAG_BYTES);
    const sealed = out.subarray(0, plaintext.length);
    aesBlocks.ctr32(this.expanded, false, counter, aligned(plaintext), sealed);
    this.tag(aad, sealed, tagMask, out.subarray(plaintext.length));
    return out;
  }

  open(nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Uint8Array {
    const { counter, tagMask } = this.counterOf(nonce);
    const data = aligned(sealed.subarray(0, sealed.length - GCM_TAG_BYTES));
    const tag = new Uint8Array(GCM_TAG_BYTES);
    this.tag(aad, data, tagMask, tag);
    let differ = 0;
    for (let k = 0; k < GCM_TAG_BYTES; k += 1) differ |= tag[k]! ^ sealed[sealed.length - GCM_TAG_BYTES + k]!;
    if (differ !== 0) throw new Error("AES-GCM authentication failed");
    return aesBlocks.ctr32(this.expanded, false, counter, data);
  }

  /** The first counter block of the data (J0 + 1) and the mask of the tag, E(J0). */
  private counterOf(nonce: Uint8Array): { counter: Uint8Array; tagMask: Uint8Array } {
    const counter = new Uint8Array(16);
    counter.set(nonce);
    counter[15] = 1;
    const tagMask = aesBlocks.ctr32(this.expanded, false, counter, new Uint8Array(16));
    return { counter, tagMask };
  }

  private tag(aad: Uint8Array, sealed: Uint8Array, tagMask: Uint8Array, out: Uint8Array): void {
    this.ghash.digest(aad, sealed, out);
    for (let k = 0; k < GCM_TAG_BYTES; k += 1) out[k]! ^= tagMask[k]!;
  }
}

/**
 * One AES-256-GCM key for both ciphers: the synchronous one for small inputs (its key tables made
 * once) and the engine's for bulk ones, imported there as non-extractable. Holds its own copy of
 * the key bytes.
 */
export class AesGcmKey {
  private readonly raw: Uint8Array;
  private readonly engine: EngineAesGcm | null;
  private engineKey: Promise<CryptoKey> | null = null;
  private keyed: KeyedGcm | null = null;

  constructor(key: Uint8Array, engine: EngineAesGcm | null = platformAesGcm()) {
    if (key.length !== AES_KEY_BYTES) throw new Error("AES-256-GCM key must be 32 bytes");
    this.raw = key.slice();
    this.engine = engine;
  }

  /** Whether an input of this many bytes goes through the engine; `many`: one of many at once. */
  usesEngine(bytes: number, many = false): boolean {
    return this.engine !== null && (many || bytes >= ENGINE_GCM_MIN_BYTES);
  }

  seal(nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Uint8Array {
    checkGcmInputs(this.raw, nonce);
    return this.synchronous().seal(nonce, plaintext, aad);
  }

  open(nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Uint8Array {
    checkGcmInputs(this.raw, nonce);
    if (sealed.length < GCM_TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
    return this.synchronous().open(nonce, sealed, aad);
  }

  private synchronous(): KeyedGcm {
    this.keyed ??= new KeyedGcm(this.raw);
    return this.keyed;
  }

  /** `seal` through the engine. */
  async sealInEngine(nonce: Uint8Array, plaintext: Uint8Array, aad: Uint8Array): Promise<Uint8Array> {
    const engine = this.requireEngine();
    checkGcmInputs(this.raw, nonce);
    const params = { name: "AES-GCM", iv: owned(nonce), additionalData: owned(aad), tagLength: GCM_TAG_BYTES * 8 };
    return new Uint8Array(await engine.encrypt(params, await this.importedKey(engine), owned(plaintext)));
  }

  /** `open` through the engine; a tag that does not verify fails. */
  async openInEngine(nonce: Uint8Array, sealed: Uint8Array, aad: Uint8Array): Promise<Uint8Array> {
    const engine = this.requireEngine();
    checkGcmInputs(this.raw, nonce);
    if (sealed.length < GCM_TAG_BYTES) throw new Error("Ciphertext is shorter than GCM tag");
    const key = await this.importedKey(engine);
    const params = { name: "AES-GCM", iv: owned(nonce), additionalData: owned(aad), tagLength: GCM_TAG_BYTES * 8 };
    try {
      return new Uint8Array(await engine.decrypt(params, key, owned(sealed)));
    } catch {
      throw new Error("AES-GCM authentication failed");
    }
  }

  private requireEngine(): EngineAesGcm {
    if (this.engine === null) throw new Error("The engine has no AES-GCM");
    return this.engine;
  }

  private importedKey(engine: EngineAesGcm): Promise<CryptoKey> {
    this.engineKey ??= engine.importKey("raw", owned(this.raw), "AES-GCM", false, ["encrypt", "decrypt"]);
    return this.engineKey;
  }
}

/** The bytes in an `ArrayBuffer` of their own view (the engine takes no shared memory). */
function owned(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  return bytes.buffer instanceof ArrayBuffer ? (bytes as Uint8Array<ArrayBuffer>) : new Uint8Array(bytes);
}
