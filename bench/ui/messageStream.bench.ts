// The message stream in Chromium: mount of 1k and 10k mixed messages to the list's first painted
// frame, and the frame cost of appending one message (median, p95), against the same messages as
// plain paragraphs in a minimal list in the same run. "stream" keeps its view objects by hand;
// "window" is the real path: the whole main window over a desktop controller, each message sent by
// the agent through the pool, the controller and its snapshot ("w/s": its figures over those of "stream").
// Then hostile inputs sent by an agent through the whole main window
// (bench/ui/messageStream/hostileFlood.ts), each with the longest interval the page was blocked.
// Usage: node bench/ui/run.mjs bench/ui/messageStream.bench.ts
// (ORV_BENCH_STREAM=mount or =flood runs only that part.)
import { openBenchPage } from "./benchPage";
import { runHostileFlood } from "./messageStream/hostileFlood";

const APPENDS = 40;

interface Figures {
  mountMs: number;
  appendMedianMs: number;
  appendP95Ms: number;
  rows: number;
  /** The last appended message is in the page. */
  lastShown: boolean;
}

export async function main(): Promise<void> {
  const part = process.env.ORV_BENCH_STREAM;
  if (part !== "flood") await mountAndAppend();
  if (part !== "mount") await hostileFlood();
}

async function hostileFlood(): Promise<void> {
  console.log("\ninput                                  longest blocked ms   shown after ms");
  await runHostileFlood((f) => console.log(`${f.name.padEnd(38)} ${f.longestBlockedMs.toFixed(0).padStart(18)}   ${f.shownAfterMs.toFixed(0).padStart(14)}`));
}

async function mountAndAppend(): Promise<void> {
  // React's production build, as users get it: the development build's per-element bookkeeping
  // would be measured for every element of the whole window, not only the stream's
  process.env.NODE_ENV = "production";
  const { page, close } = await openBenchPage("messageStream", "runStreamBench");
  try {
    const run = (kind: string, count: number) =>
      page.evaluate(([k, n, a]) => (window as unknown as { runStreamBench(k: string, n: number, a: number): Promise<Figures> }).runStreamBench(k, n, a), [
        kind,
        count,
        APPENDS,
      ] as const);
    const fmt = (ms: number) => ms.toFixed(1).padStart(8);
    console.log("messages  list     mount ms  append median  append p95");
    for (const count of [1000, 10_000]) {
      const plain = await run("plain", count);
      const stream = await run("stream", count);
      const window = await run("window", count);
      for (const [name, f] of [
        ["plain", plain],
        ["stream", stream],
        ["window", window],
      ] as const) {
        if (!f.lastShown) throw new Error(`${name}: the last appended message is not shown`);
        console.log(`${String(count).padStart(8)}  ${name.padEnd(7)}${fmt(f.mountMs)}  ${fmt(f.appendMedianMs)}     ${fmt(f.appendP95Ms)}   (${f.rows} rows)`);
      }
      const ratio = (name: string, f: Figures, base: Figures) =>
        console.log(
          `${String(count).padStart(8)}  ${name.padEnd(7)}${fmt(f.mountMs / base.mountMs)}  ${fmt(f.appendMedianMs / base.appendMedianMs)}     ${fmt(f.appendP95Ms / base.appendP95Ms)}`,
        );
      ratio("s/p", stream, plain);
      ratio("w/s", window, stream);
    }
  } finally {
    await close();
  }
}
