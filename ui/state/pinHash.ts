// The stored form of the app lock's PIN hash: "v1:", a salt of 16 to 64 lower-case hex characters,
// ":" and a 64-character lower-case hex digest, with nothing around it but white space. The one
// definition of that form: the lock decides whether a PIN exists with it, and the PIN helpers
// (`ui/dialogs/appLockPin.ts`) make and check hashes of it. A text of any other form could never
// unlock the window, so it counts as no PIN.

/** The stored form as a whole; the salt and the digest are captured. */
export const PIN_HASH_PATTERN = /^v1:([0-9a-f]{16,64}):([0-9a-f]{64})$/;

/** Whether a stored value is a PIN hash of the stored form (outer white space aside). */
export function isStoredPinHash(value: unknown): value is string {
  return typeof value === "string" && PIN_HASH_PATTERN.test(value.trim());
}
