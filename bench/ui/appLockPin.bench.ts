// The app lock's PIN hashing and checking ("v2": PBKDF2-SHA-256 through `crypto.subtle`) beside Node's
// own PBKDF2 of the same input, the old "v1" check (one SHA-256) beside Node's SHA-256, and what those
// rates mean for someone holding a stored PIN hash: the time to try every 4-, 6- and 8-digit PIN
// offline on one core of this machine. The program's own engine is measured by hand (see the README).
import { createHash, pbkdf2Sync } from "node:crypto";
import { PIN_HASH_PREFIX, PIN_HASH_V2_PREFIX, PIN_PBKDF2_ITERATIONS, hashAppLockPin, verifyAppLockPin } from "../../ui/dialogs/appLockPin";
import { compareAlternatingAsync } from "./alternating";

const SALT = "00112233445566778899aabbccddeeff";
const PIN = "48151623";

function duration(seconds: number): string {
  if (seconds < 120) return `${seconds.toFixed(2)} s`;
  if (seconds < 7200) return `${(seconds / 60).toFixed(1)} min`;
  if (seconds < 3 * 86400) return `${(seconds / 3600).toFixed(1)} h`;
  return `${(seconds / 86400).toFixed(1)} d`;
}

export async function main(): Promise<void> {
  const v2 = await hashAppLockPin(PIN, SALT);
  const v1 = `v1:${SALT}:${createHash("sha256").update(`${PIN_HASH_PREFIX}${SALT}:${PIN}`, "utf8").digest("hex")}`;
  const nodeV2 = async () => pbkdf2Sync(`${PIN_HASH_V2_PREFIX}${PIN}`, Buffer.from(SALT, "hex"), PIN_PBKDF2_ITERATIONS, 32, "sha256");
  const nodeV1 = async () => createHash("sha256").update(`${PIN_HASH_PREFIX}${SALT}:${PIN}`, "utf8").digest("hex");
  console.log(`app-lock PIN, one core (${process.version}, ${process.arch}), v2 at ${PIN_PBKDF2_ITERATIONS} rounds`);
  const rates: Record<string, [number, number]> = {
    "verify v2": await compareAlternatingAsync(() => verifyAppLockPin(PIN, v2), nodeV2, 3, 1000),
    "verify v1": await compareAlternatingAsync(() => verifyAppLockPin(PIN, v1), nodeV1),
  };
  for (const [name, [ours, native]] of Object.entries(rates)) {
    console.log(`${name.padEnd(10)} ours ${ours.toFixed(1).padStart(9)} op/s (${(1000 / ours).toFixed(1)} ms)   node ${native.toFixed(1).padStart(9)} op/s`);
  }
  console.log("time to try every PIN of a length against one stored hash:");
  for (const digits of [4, 6, 8]) {
    const pins = 10 ** digits;
    const [v2Rate] = rates["verify v2"] as [number, number];
    const [v1Rate] = rates["verify v1"] as [number, number];
    console.log(
      `  ${digits} digits (${pins.toLocaleString("en")} PINs): v2 ${duration(pins / v2Rate).padStart(9)}   v1 ${duration(pins / v1Rate).padStart(9)}`,
    );
  }
}
