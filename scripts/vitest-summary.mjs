// Prints one plain "tier: N passed, N failed" line from a Vitest JSON report, then one indented line
// per failed test (or per file that failed outside its tests) with the first line of its error, so
// the end of a long run's output names what went wrong.
import { readFileSync, existsSync } from "node:fs";
import { relative } from "node:path";

const [file, tier] = process.argv.slice(2);
if (!file || !existsSync(file)) {
  console.log(`${tier ?? "vitest"}: 0 passed, 1 failed`);
  process.exit(0);
}
const report = JSON.parse(readFileSync(file, "utf8"));
const skipped = (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
console.log(`${tier}: ${report.numPassedTests} passed, ${report.numFailedTests} failed, ${skipped} skipped`);

const firstLine = (text) => (text ?? "").trim().split("\n")[0].slice(0, 300);
for (const fileResult of report.testResults ?? []) {
  const name = relative(process.cwd(), fileResult.name);
  const failed = (fileResult.assertionResults ?? []).filter((test) => test.status === "failed");
  for (const test of failed) {
    console.log(`  FAILED ${name} > ${test.fullName}: ${firstLine(test.failureMessages?.[0])}`);
  }
  if (failed.length === 0 && fileResult.status === "failed") {
    console.log(`  FAILED ${name}: ${firstLine(fileResult.message)}`);
  }
}
