import { defineConfig } from "vitest/config";

// Two projects: "ui" for the interface's logic and components (node by default; a component test
// opts into the DOM with a `// @vitest-environment jsdom` line) and "browser" for the page in
// Debian's Chromium through playwright-core.
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "ui",
          include: ["tests/ui/**/*.test.ts", "tests/ui/**/*.test.tsx", "tests/peer/**/*.test.ts"],
          environment: "node",
          // Room for loopback and crypto tests on a small, busy machine.
          testTimeout: 15_000,
        },
      },
      {
        test: {
          name: "browser",
          include: ["tests/browser/**/*.test.ts"],
          environment: "node",
          testTimeout: 30_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
