// The app lock's PIN helpers: the PIN rule, the making of a stored PIN hash (a "v2" PBKDF2 record,
// `ui/state/settings/pinHash.ts`) and its check, which also reads the older "v1" records. They keep no state
// and touch no storage; the PIN itself is never kept anywhere.
import { bytesToHex } from "../connection/protocol/bytes";
import { randomBytes as platformRandomBytes, type RandomBytes } from "../connection/crypto/crypto";
import {
  checkPinHash,
  constantTimeEqual,
  isStoredPinHash,
  makePinHash,
  PIN_HASH_PATTERN,
  PIN_HASH_PREFIX,
  PIN_HASH_V2_PATTERN,
  PIN_HASH_V2_PREFIX,
  PIN_PBKDF2_ITERATIONS,
} from "../state/settings/pinHash";

export { bytesToHex, constantTimeEqual, isStoredPinHash, PIN_HASH_PATTERN, PIN_HASH_PREFIX, PIN_HASH_V2_PATTERN, PIN_HASH_V2_PREFIX, PIN_PBKDF2_ITERATIONS };

const SALT_PATTERN = /^[0-9a-f]{16,64}$/;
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

/** A new "v2" stored PIN hash; without a salt a fresh 16-byte one is drawn from `random`. */
export async function hashAppLockPin(
  pin: string,
  salt?: string,
  random: RandomBytes = platformRandomBytes,
  iterations = PIN_PBKDF2_ITERATIONS,
): Promise<string> {
  const rule = validateAppLockPin(pin);
  if (!rule.ok) throw new Error(rule.error);
  if (salt && !SALT_PATTERN.test(salt)) throw new Error(PIN_BAD_SALT);
  return makePinHash(pin, salt, random, iterations);
}

/** Whether `pin`, exactly as given, matches the stored hash ("v1" or "v2"); any malformed input answers false. */
export async function verifyAppLockPin(pin: string | null | undefined, stored: string | null | undefined): Promise<boolean> {
  return checkPinHash(pin, stored);
}
