// Runs bench/ui/socket.webkit.ts inside the real program's page engine (WebKitGTK): bundles it,
// starts the built executable under its own display and session bus with the test hooks and the
// test script switch, and prints what the main page reports.
// Usage: node bench/ui/webkit.mjs   (after scripts/build.sh; ORV_BUILD_DIR picks another build folder)
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { build } from "vite";

const root = resolve(import.meta.dirname, "..", "..");
const buildDir = resolve(root, process.env.ORV_BUILD_DIR ?? "build");
const outDir = join(buildDir, "bench-ui");
const TIMEOUT_MS = 15 * 60 * 1000;

await build({
  configFile: false,
  logLevel: "error",
  build: {
    outDir,
    emptyOutDir: true,
    minify: false,
    lib: { entry: join(root, "bench/ui/socket.webkit.ts"), formats: ["iife"], name: "orvSocketBench", fileName: () => "socket.webkit.js" },
  },
});

const home = mkdtempSync(join(tmpdir(), "orv-bench-"));
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"),
  ORV_TEST_HOOKS: "1",
  ORV_TEST_SCRIPT: join(outDir, "socket.webkit.js"),
};
const app = spawn(join(root, "tests/with-session.sh"), [join(buildDir, "src/orv-desktop")], { env, detached: true, stdio: ["ignore", "pipe", "inherit"] });
const stop = () => {
  try {
    process.kill(-app.pid, "SIGTERM");
  } catch {
    // already gone
  }
  rmSync(home, { recursive: true, force: true });
};
const timer = setTimeout(() => {
  console.error("no report from the main page in time");
  stop();
  process.exit(1);
}, TIMEOUT_MS);

const PREFIX = "orv-test: page main ";
for await (const line of createInterface({ input: app.stdout })) {
  if (!line.startsWith(PREFIX) || !line.includes('"bench"')) continue;
  const report = JSON.parse(line.slice(PREFIX.length));
  clearTimeout(timer);
  stop();
  if (report.error) {
    console.error(`benchmark failed in the page: ${report.error}`);
    process.exit(1);
  }
  console.log(`seal + open through the socket's send and receive paths in ${report.userAgent}`);
  const column = (name, r) => `${name} ${r.opsPerSec.toFixed(0).padStart(7)} op/s ${r.mibPerSec.toFixed(1).padStart(7)} MiB/s`;
  for (const row of report.rows) {
    console.log(`${String(row.kib).padStart(4)} KiB  ${column("ours", row.ours)}   ${column("subtle gcm", row.subtle)}   subtle/ours ${row.ratio.toFixed(1)}x`);
  }
  process.exit(0);
}
console.error("the program ended without a report");
stop();
process.exit(1);
