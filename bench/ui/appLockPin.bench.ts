// The app lock's PIN hashing and checking beside Node's own SHA-256 of the same digest input, and
// what that rate means for someone holding a stored PIN hash: the time to try every 4-, 6- and 8-digit
// PIN offline on one core of this machine, with our code and with native SHA-256.
import { createHash } from "node:crypto";
import { PIN_HASH_PREFIX, hashAppLockPin, verifyAppLockPin } from "../../ui/dialogs/appLockPin";
import { compareAlternatingAsync } from "./alternating";

const SALT = "00112233445566778899aabbccddeeff";

function duration(seconds: number): string {
  if (seconds < 120) return `${seconds.toFixed(2)} s`;
  if (seconds < 7200) return `${(seconds / 60).toFixed(1)} min`;
  return `${(seconds / 3600).toFixed(1)} h`;
}

export async function main(): Promise<void> {
  const stored = await hashAppLockPin("48151623", SALT);
  const node = async () => createHash("sha256").update(`${PIN_HASH_PREFIX}${SALT}:48151623`, "utf8").digest("hex");
  console.log(`app-lock PIN, one core (${process.version}, ${process.arch})`);
  const rates: Record<string, [number, number]> = {
    hashAppLockPin: await compareAlternatingAsync(() => hashAppLockPin("48151623"), node),
    verifyAppLockPin: await compareAlternatingAsync(() => verifyAppLockPin("48151623", stored), node),
  };
  for (const [name, [ours, native]] of Object.entries(rates)) {
    console.log(`${name.padEnd(17)} ours ${ours.toFixed(0).padStart(8)} op/s   node sha256 ${native.toFixed(0).padStart(8)} op/s   node/ours ${(native / ours).toFixed(1)}x`);
  }
  const [verifyRate, nativeRate] = rates.verifyAppLockPin as [number, number];
  console.log("time to try every PIN of a length against one stored hash:");
  for (const digits of [4, 6, 8]) {
    const pins = 10 ** digits;
    console.log(`  ${digits} digits (${pins.toLocaleString("en")} PINs): ours ${duration(pins / verifyRate).padStart(9)}   native sha256 ${duration(pins / nativeRate).padStart(9)}`);
  }
}
