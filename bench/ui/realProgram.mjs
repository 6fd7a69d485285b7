// Runs a page benchmark inside the real program's page engine (WebKitGTK): bundles `entry`, starts
// the built executable under its own display and session bus with the test hooks and the test
// script switch, and resolves with the first report the main page sends for `bench` (or exits 1 on
// a failure in the page, the program's end or a time-out). ORV_BUILD_DIR picks another build folder.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { build } from "vite";

export const root = resolve(import.meta.dirname, "..", "..");
export const buildDir = resolve(root, process.env.ORV_BUILD_DIR ?? "build");
const TIMEOUT_MS = 15 * 60 * 1000;

export async function runInProgram(entry, bench) {
  const outDir = join(buildDir, "bench-ui");
  const fileName = basename(entry).replace(/\.ts$/, ".js");
  await build({
    configFile: false,
    logLevel: "error",
    build: { outDir, emptyOutDir: false, minify: false, lib: { entry, formats: ["iife"], name: "orvPageBench", fileName: () => fileName } },
  });

  const home = mkdtempSync(join(tmpdir(), "orv-bench-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    ORV_TEST_HOOKS: "1",
    ORV_TEST_SCRIPT: join(outDir, fileName),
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
    if (!line.startsWith(PREFIX) || !line.includes(`"bench":"${bench}"`)) continue;
    const report = JSON.parse(line.slice(PREFIX.length));
    clearTimeout(timer);
    stop();
    if (report.error) {
      console.error(`benchmark failed in the page: ${report.error}`);
      process.exit(1);
    }
    return report;
  }
  console.error("the program ended without a report");
  stop();
  process.exit(1);
}
