// The stored form of the app lock's PIN hash: "v1:", a salt of 16 to 64 lower-case hex characters,
// ":" and a 64-character lower-case hex digest. Only a hash of this form can ever unlock the window.

const STORED_PIN_HASH = /^v1:[0-9a-f]{16,64}:[0-9a-f]{64}$/;

export function isStoredPinHash(value: unknown): value is string {
  return typeof value === "string" && STORED_PIN_HASH.test(value);
}
