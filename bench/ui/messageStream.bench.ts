// The message stream in Chromium: mount of 1k and 10k mixed messages to the list's first painted
// frame, and the frame cost of appending one message (median, p95), against the same messages as
// plain paragraphs in a minimal list in the same run. "stream" keeps its view objects by hand;
// "window" is the real path: the whole main window over a desktop controller, each message sent by
// the agent through the pool, the controller and its snapshot ("w/s": its figures over those of "stream").
// Then hostile inputs sent by an agent through the whole main window
// (bench/ui/messageStream/hostileFlood.ts), each with the longest interval the page was blocked.
// Usage: node bench/ui/run.mjs bench/ui/messageStream.bench.ts
// Then the lists a hostile agent fills unasked, each arriving and its screen opened. The hostile
// inputs and the lists each run 5 times, with the median and worst figures.
// (ORV_BENCH_STREAM=mount, =flood or =lists runs only that part; ORV_BENCH_RUNS sets the runs;
// ORV_BENCH_INPUT=<parts of names, by commas> runs only the inputs of the flood so named, e.g.
// "approval,draft": the draft streamed into a conversation of 2,000 cards.)
import { openBenchPage } from "./benchPage";
import { runHostileFlood, runHostileLists, type FloodFigures } from "./messageStream/hostileFlood";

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
  if (part === undefined || part === "mount") await mountAndAppend();
  if (part === undefined || part === "flood") await hostileFlood();
  if (part === undefined || part === "lists") await hostileLists();
}

const printFigures = (f: FloodFigures) =>
  console.log(`${f.name.padEnd(38)} ${f.longestBlockedMs.toFixed(0).padStart(18)}   ${f.shownAfterMs.toFixed(0).padStart(14)}`);
const FIGURES_HEAD = "\ninput                                  longest blocked ms   shown after ms";

async function hostileFlood(): Promise<void> {
  await overRuns("flood", runHostileFlood);
}

async function hostileLists(): Promise<void> {
  await overRuns("lists", runHostileLists);
}

/** A part `ORV_BENCH_RUNS` times (5 by default), with the median and worst of each figure. */
async function overRuns(part: string, runOnce: (progress: (figures: FloodFigures) => void) => Promise<FloodFigures[]>): Promise<void> {
  const runs = Number(process.env.ORV_BENCH_RUNS ?? 5);
  const all: FloodFigures[][] = [];
  for (let run = 0; run < runs; run += 1) {
    console.log(`${FIGURES_HEAD} (${part}, run ${run + 1} of ${runs})`);
    all.push(await runOnce(printFigures));
  }
  console.log(`\n${`${part} over ${runs} runs`.padEnd(38)} blocked median/worst   shown median/worst`);
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
  for (const [index, first] of (all[0] ?? []).entries()) {
    const of = (read: (f: FloodFigures) => number) => all.map((figures) => read(figures[index] as FloodFigures));
    const pair = (values: number[]) => `${median(values).toFixed(0)}/${Math.max(...values).toFixed(0)}`.padStart(18);
    console.log(`${first.name.padEnd(38)} ${pair(of((f) => f.longestBlockedMs))}   ${pair(of((f) => f.shownAfterMs))}`);
  }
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
