// Ids of the messages and requests the connection sends.

/**
 * "client-", the time in ms in base 36, "-", then up to 10 base-36 digits of a uniformly random
 * fraction (its digits after the point, first to tenth).
 */
export function newClientId(now: number = Date.now(), random: () => number = Math.random): string {
  const digits = random().toString(36).split(".")[1] ?? "";
  return `client-${Math.floor(now).toString(36)}-${digits.slice(0, 10)}`;
}
