// The inspector's code tab on a 5k- and a 50k-line artifact in Chromium: mount to first paint,
// against the same lines as plain text rows, alternating, best of each side.
// Usage: node bench/ui/run.mjs bench/ui/inspectorCodeTab.bench.ts
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { launchChromium } from "../../tests/support/browser";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../../tests/support/paths";
import { serveFolder } from "../../tests/support/staticServer";

const OUT = join(BUILD_DIR, "bench-inspector");

function sourceLines(count: number): string {
  const lines: string[] = [];
  for (let i = 0; i < count; i++) {
    lines.push(
      i % 7 === 0 ? `// step ${i}: keep the relay warm` : `  const value${i} = await relay.send({ id: ${i}, text: "line ${i}" }, retries + ${i % 5});`,
    );
  }
  return lines.join("\n");
}

export async function main(): Promise<void> {
  await build({
    configFile: false,
    logLevel: "error",
    root: join(REPO_ROOT, "bench/ui/inspector"),
    base: "/",
    publicDir: false,
    plugins: [react()],
    build: { outDir: OUT, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
  const server = await serveFolder(OUT, PAGE_CSP);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
    await page.goto(`${server.url}/index.html`);
    await page.waitForFunction(() => "measure" in window);
    for (const count of [5_000, 50_000]) {
      const text = sourceLines(count);
      const rounds = count > 10_000 ? 3 : 5;
      const best = { inspector: Infinity, plain: Infinity };
      for (let round = 0; round < rounds; round++) {
        for (const mode of ["inspector", "plain"] as const) {
          const ms = await page.evaluate(([t, m]) => (window as unknown as { measure(t: string, m: string): Promise<number> }).measure(t, m), [
            text,
            mode,
          ] as const);
          best[mode] = Math.min(best[mode], ms);
        }
      }
      console.log(
        `${count} lines: code tab ${best.inspector.toFixed(0)} ms, plain rows ${best.plain.toFixed(0)} ms, ratio ${(best.inspector / best.plain).toFixed(2)}`,
      );
    }
  } finally {
    await browser.close();
    await server.close();
  }
}
