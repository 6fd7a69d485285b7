// The app lock's PIN helpers: the PIN rule, the stored PIN hash ("v1:<salt>:<digest>", a salted
// SHA-256 of a fixed prefix, the salt's hex text, ":" and the PIN) and its check. They keep no state
// and touch no storage; the PIN itself is never kept anywhere.
import { bytesToHex, utf8Encode } from "../connection/bytes";
import { randomBytes as platformRandomBytes, sha256, type RandomBytes } from "../connection/crypto";
import { isStoredPinHash, PIN_HASH_PATTERN } from "../state/pinHash";

export { bytesToHex, isStoredPinHash, PIN_HASH_PATTERN };

/** Fixed text in front of every digest input; a hash made with any other prefix never checks true. */
export const PIN_HASH_PREFIX = "orv-applock-v1|";

const SALT_PATTERN = /^[0-9a-f]{16,64}$/;
const SALT_BYTES = 16;
export const PIN_MIN_DIGITS = 4;
export const PIN_MAX_DIGITS = 12;

export const PIN_REQUIRED = "Введите PIN-код";
export const PIN_DIGITS_ONLY = "PIN-код должен состоять только из цифр";
export const PIN_TOO_SHORT = "Минимум 4 цифры для PIN-кода";
export const PIN_TOO_LONG = "Максимум 12 цифр для PIN-кода";
export const PIN_BAD_SALT = "Некорректная соль для хэширования PIN";

export type PinRuleResult = { ok: true } | { ok: false; error: string };

export function validateAppLockPin(pin?: string | null): PinRuleResult {
  if (!pin) return { ok: false, error: PIN_REQUIRED };
  if (!/^[0-9]+$/.test(pin)) return { ok: false, error: PIN_DIGITS_ONLY };
  if (pin.length < PIN_MIN_DIGITS) return { ok: false, error: PIN_TOO_SHORT };
  if (pin.length > PIN_MAX_DIGITS) return { ok: false, error: PIN_TOO_LONG };
  return { ok: true };
}

/** What a PIN field keeps of typed or pasted text: its ASCII digits, in order, at most twelve. */
export function pinDigits(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, PIN_MAX_DIGITS);
}

/** Equal lengths and an OR of every character difference equal to zero; never stops early. */
export function constantTimeEqual(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

async function pinDigest(salt: string, pin: string): Promise<string> {
  // Completes after the hashing step, as a platform digest would; callers keep a busy state meanwhile.
  await Promise.resolve();
  return bytesToHex(sha256(utf8Encode(`${PIN_HASH_PREFIX}${salt}:${pin}`)));
}

/** A new stored PIN hash; without a salt a fresh 16-byte one is drawn from `random`. */
export async function hashAppLockPin(pin: string, salt?: string, random: RandomBytes = platformRandomBytes): Promise<string> {
  const rule = validateAppLockPin(pin);
  if (!rule.ok) throw new Error(rule.error);
  if (salt && !SALT_PATTERN.test(salt)) throw new Error(PIN_BAD_SALT);
  const usedSalt = salt || bytesToHex(random(SALT_BYTES));
  return `v1:${usedSalt}:${await pinDigest(usedSalt, pin)}`;
}

/** Whether `pin`, exactly as given, matches the stored hash; any malformed input answers false. */
export async function verifyAppLockPin(pin: string | null | undefined, stored: string | null | undefined): Promise<boolean> {
  if (!pin || !stored) return false;
  const match = PIN_HASH_PATTERN.exec(stored.trim());
  if (!match) return false;
  const [, salt, digest] = match as unknown as [string, string, string];
  return constantTimeEqual(await pinDigest(salt, pin), digest);
}
