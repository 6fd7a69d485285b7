// The stored forms of the app lock's PIN hash and the one place that makes and checks them. The lock
// decides whether a PIN exists with `isStoredPinHash`; the PIN helpers (`ui/dialogs/appLockPin.ts`)
// re-export the rest. A text of no stored form could never unlock the window, so it counts as no PIN.
//
// - "v2:<iterations>:<salt>:<digest>" (made for every new PIN): PBKDF2-HMAC-SHA-256 of a fixed
//   prefix and the PIN, over the salt's bytes, `iterations` rounds, 32 bytes. The count is stored so
//   that it can grow for new PINs without locking anyone out of an older one.
// - "v1:<salt>:<digest>" (read only): one SHA-256 of a fixed prefix, the salt's hex text, ":" and the
//   PIN. Cheap to try every PIN against, so the record is rewritten as "v2" at the next unlock.
// Salts are 16 to 64 lower-case hex characters, digests 64; nothing but white space around them.
import { bytesToHex, utf8Encode } from "../../connection/protocol/bytes";
import { pbkdf2Sha256, randomBytes as platformRandomBytes, sha256, type RandomBytes } from "../../connection/crypto/crypto";

/** The "v1" form as a whole; the salt and the digest are captured. */
export const PIN_HASH_PATTERN = /^v1:([0-9a-f]{16,64}):([0-9a-f]{64})$/;
/** The "v2" form as a whole; the iteration count, the salt and the digest are captured. */
export const PIN_HASH_V2_PATTERN = /^v2:([1-9][0-9]{0,7}):([0-9a-f]{16,64}):([0-9a-f]{64})$/;

/** Fixed text in front of every "v1" digest input; a hash made with any other prefix never checks true. */
export const PIN_HASH_PREFIX = "orv-applock-v1|";
/** Fixed text in front of the PIN in every "v2" derivation. */
export const PIN_HASH_V2_PREFIX = "orv-applock-v2|";
/**
 * PBKDF2 rounds of a new "v2" hash: about a quarter of a second in the program's engine (WebKitGTK's
 * `crypto.subtle`) on the development machine, so each guess costs an attacker about as much as one
 * unlock costs the user (Chromium's engine takes about half that).
 */
export const PIN_PBKDF2_ITERATIONS = 450_000;
/** The most rounds a stored record may ask for: a larger count would only hold the lock screen. */
export const PIN_PBKDF2_MAX_ITERATIONS = 20_000_000;

const SALT_BYTES = 16;
const DIGEST_BYTES = 32;

/** Whether a stored value is a PIN hash of a stored form (outer white space aside). */
export function isStoredPinHash(value: unknown): value is string {
  return typeof value === "string" && parseStoredPinHash(value) !== null;
}

/** Whether a stored hash is of the old, cheap form that the next unlock rewrites. */
export function isOldPinHash(value: unknown): boolean {
  return typeof value === "string" && parseStoredPinHash(value)?.version === "v1";
}

interface StoredPinHash {
  version: "v1" | "v2";
  iterations: number;
  salt: string;
  digest: string;
}

function parseStoredPinHash(stored: string): StoredPinHash | null {
  const text = stored.trim();
  const v1 = PIN_HASH_PATTERN.exec(text);
  if (v1) return { version: "v1", iterations: 0, salt: v1[1] as string, digest: v1[2] as string };
  const v2 = PIN_HASH_V2_PATTERN.exec(text);
  if (!v2) return null;
  const iterations = Number(v2[1]);
  if (iterations > PIN_PBKDF2_MAX_ITERATIONS) return null;
  return { version: "v2", iterations, salt: v2[2] as string, digest: v2[3] as string };
}

/** Equal lengths and an OR of every character difference equal to zero; never stops early. */
export function constantTimeEqual(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

function hexToBytes(hex: string): Uint8Array {
  // An odd-length salt leaves its last digit as the high nibble of a last byte.
  const bytes = new Uint8Array(Math.ceil(hex.length / 2));
  for (let i = 0; i < hex.length; i++) bytes[i >> 1] = (bytes[i >> 1] as number) | (parseInt(hex[i] as string, 16) << (i % 2 === 0 ? 4 : 0));
  return bytes;
}

async function digestOf(record: StoredPinHash, pin: string): Promise<string> {
  if (record.version === "v1") {
    // Completes after the hashing step, as a platform digest would; callers keep a busy state meanwhile.
    await Promise.resolve();
    return bytesToHex(sha256(utf8Encode(`${PIN_HASH_PREFIX}${record.salt}:${pin}`)));
  }
  return bytesToHex(await pbkdf2Sha256(utf8Encode(`${PIN_HASH_V2_PREFIX}${pin}`), hexToBytes(record.salt), record.iterations, DIGEST_BYTES));
}

/**
 * A new "v2" stored hash of `pin` (checked by the caller) under `salt`, or a fresh 16-byte salt
 * drawn from `random` when none is given.
 */
export async function makePinHash(pin: string, salt?: string, random: RandomBytes = platformRandomBytes, iterations = PIN_PBKDF2_ITERATIONS): Promise<string> {
  const record: StoredPinHash = { version: "v2", iterations, salt: salt || bytesToHex(random(SALT_BYTES)), digest: "" };
  return `v2:${iterations}:${record.salt}:${await digestOf(record, pin)}`;
}

/** Whether `pin`, exactly as given, matches the stored hash of either form; malformed input answers false. */
export async function checkPinHash(pin: string | null | undefined, stored: string | null | undefined): Promise<boolean> {
  if (!pin || !stored) return false;
  const record = parseStoredPinHash(stored);
  if (!record) return false;
  return constantTimeEqual(await digestOf(record, pin), record.digest);
}

/**
 * The "v2" record that replaces an old "v1" `stored` once `pin` proved to match it; null when the
 * record is not old or the PIN does not match it.
 */
export async function upgradedPinHash(pin: string, stored: string | null | undefined, iterations = PIN_PBKDF2_ITERATIONS): Promise<string | null> {
  if (!isOldPinHash(stored) || !(await checkPinHash(pin, stored))) return null;
  return makePinHash(pin, undefined, platformRandomBytes, iterations);
}
