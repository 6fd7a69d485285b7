// The call pill and overlay in Chromium: the cost of one call-view update (React render, style and
// layout), as every capture frame let through brings one every 20 ms, against that 20 ms budget.
// Usage: node bench/ui/run.mjs bench/ui/callViews.bench.ts
import { join } from "node:path";
import { launchChromium } from "../../tests/support/browser";
import { buildHarnessPage } from "../../tests/support/harnessBuild";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../../tests/support/paths";
import { serveFolder } from "../../tests/support/staticServer";

const OUT = join(BUILD_DIR, "bench", "call-views");
const UPDATES = 500;
const BUDGET_MS = 20;

export async function main(): Promise<void> {
  await buildHarnessPage(join(REPO_ROOT, "bench/ui/callViews"), OUT);
  const server = await serveFolder(OUT, PAGE_CSP);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    await page.goto(`${server.url}/index.html`);
    await page.waitForFunction(() => "runCallBench" in window);
    console.log("view      median ms  p95 ms   p95 / 20 ms budget");
    for (const kind of ["pill", "overlay"] as const) {
      const figures = await page.evaluate(
        ([k, n]) => (window as unknown as { runCallBench(k: string, n: number): Promise<{ medianMs: number; p95Ms: number }> }).runCallBench(k, n),
        [kind, UPDATES] as const,
      );
      console.log(
        `${kind.padEnd(8)}  ${figures.medianMs.toFixed(3).padStart(9)}  ${figures.p95Ms.toFixed(3).padStart(6)}   ${(figures.p95Ms / BUDGET_MS).toFixed(3)}`,
      );
    }
  } finally {
    await browser.close();
    await server.close();
  }
}
