// Opens a benchmark page in Chromium: builds the page's folder under bench/ui/, serves it with the
// program's Content-Security-Policy and waits for the page's entry global.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { buildHarnessPage } from "../../tests/support/harnessBuild";
import { launchChromium } from "../../tests/support/browser";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../../tests/support/paths";
import { serveFolder } from "../../tests/support/staticServer";

export interface BenchPage {
  page: Page;
  close(): Promise<void>;
}

export async function openBenchPage(folder: string, entryGlobal: string): Promise<BenchPage> {
  const out = join(BUILD_DIR, "bench", folder);
  await buildHarnessPage(join(REPO_ROOT, "bench/ui", folder), out);
  const server = await serveFolder(out, PAGE_CSP);
  const browser = await launchChromium();
  const close = async () => {
    await browser.close();
    await server.close();
  };
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    page.setDefaultTimeout(600_000);
    await page.goto(`${server.url}/index.html`);
    await page.waitForFunction((name) => name in window, entryGlobal);
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}
