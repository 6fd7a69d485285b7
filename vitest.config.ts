import { defineConfig } from "vitest/config";
import { loadScaledMs } from "./tests/support/loadFactor.js";

// Three projects: "ui" for the interface's logic and components (node by default; a component test
// opts into the DOM with a `// @vitest-environment jsdom` line), "browser" for the page in Debian's
// Chromium through playwright-core, and "e2e" for the real executable. Their time limits are for an
// unloaded machine and grow with the load when the run starts (tests/support/loadFactor.ts).
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "ui",
          include: ["tests/ui/**/*.test.ts", "tests/ui/**/*.test.tsx", "tests/peer/**/*.test.ts"],
          environment: "node",
          setupFiles: ["tests/support/uiSetup.ts"],
          // Room for loopback and crypto tests on a small, busy machine.
          testTimeout: loadScaledMs(15_000),
        },
      },
      {
        // The real executable under its own session bus, driven by WebKitWebDriver; run inside
        // tests/with-session.sh (scripts/test.sh e2e does).
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          environment: "node",
          testTimeout: loadScaledMs(180_000),
          hookTimeout: loadScaledMs(60_000),
          fileParallelism: false,
        },
      },
      {
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          environment: "node",
          testTimeout: loadScaledMs(30_000),
          hookTimeout: loadScaledMs(60_000),
          fileParallelism: false,
        },
      },
    ],
  },
});
