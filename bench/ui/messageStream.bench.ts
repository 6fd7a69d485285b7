// The message stream in Chromium: mount of 1k and 10k mixed messages to the list's first painted
// frame, and the frame cost of appending one message (median, p95), against the same messages as
// plain paragraphs in a minimal list in the same run.
// Usage: node bench/ui/run.mjs bench/ui/messageStream.bench.ts
import { join } from "node:path";
import { buildHarnessPage } from "../../tests/support/harnessBuild";
import { launchChromium } from "../../tests/support/browser";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../../tests/support/paths";
import { serveFolder } from "../../tests/support/staticServer";

const OUT = join(BUILD_DIR, "bench", "message-stream");
const APPENDS = 40;

interface Figures {
  mountMs: number;
  appendMedianMs: number;
  appendP95Ms: number;
  rows: number;
}

export async function main(): Promise<void> {
  await buildHarnessPage(join(REPO_ROOT, "bench/ui/messageStream"), OUT);
  const server = await serveFolder(OUT, PAGE_CSP);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    page.setDefaultTimeout(600_000);
    await page.goto(`${server.url}/index.html`);
    await page.waitForFunction(() => "runStreamBench" in window);
    const run = (kind: string, count: number) =>
      page.evaluate(([k, n, a]) => (window as unknown as { runStreamBench(k: string, n: number, a: number): Promise<Figures> }).runStreamBench(k, n, a), [kind, count, APPENDS] as const);
    const fmt = (ms: number) => ms.toFixed(1).padStart(8);
    console.log("messages  list     mount ms  append median  append p95");
    for (const count of [1000, 10_000]) {
      const plain = await run("plain", count);
      const stream = await run("stream", count);
      for (const [name, f] of [["plain", plain], ["stream", stream]] as const) {
        console.log(`${String(count).padStart(8)}  ${name.padEnd(7)}${fmt(f.mountMs)}  ${fmt(f.appendMedianMs)}     ${fmt(f.appendP95Ms)}   (${f.rows} rows)`);
      }
      console.log(
        `${String(count).padStart(8)}  ratio  ${fmt(stream.mountMs / plain.mountMs)}  ${fmt(stream.appendMedianMs / plain.appendMedianMs)}     ${fmt(stream.appendP95Ms / plain.appendP95Ms)}`,
      );
    }
  } finally {
    await browser.close();
    await server.close();
  }
}
