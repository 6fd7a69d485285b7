// Prints one plain "tier: N passed, N failed" line from a Vitest JSON report.
import { readFileSync, existsSync } from "node:fs";

const [file, tier] = process.argv.slice(2);
if (!file || !existsSync(file)) {
  console.log(`${tier ?? "vitest"}: 0 passed, 1 failed`);
  process.exit(0);
}
const report = JSON.parse(readFileSync(file, "utf8"));
const skipped = (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
console.log(`${tier}: ${report.numPassedTests} passed, ${report.numFailedTests} failed, ${skipped} skipped`);
