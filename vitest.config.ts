import { defineConfig } from "vitest/config";

// Three projects: "ui" for the interface's logic and components (node by default; a component test
// opts into the DOM with a `// @vitest-environment jsdom` line) and "browser" for the page in
// Debian's Chromium through playwright-core, "e2e" for the real executable under Xvfb.
export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "ui",
          include: ["tests/ui/**/*.test.ts", "tests/ui/**/*.test.tsx", "tests/peer/**/*.test.ts"],
          environment: "node",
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
      {
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          environment: "node",
          testTimeout: 60_000,
          hookTimeout: 120_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
