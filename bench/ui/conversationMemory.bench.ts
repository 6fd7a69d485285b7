// Memory of the real program per message: a fresh program paired with the test peer, whose agent
// says 100 and then, in another fresh program, 10,000 ordinary messages with mixed markdown; once
// the last one is drawn and the program has rested, the unique memory (USS: private clean and dirty
// pages, from /proc/<pid>/smaps_rollup) of the host process and of each of its web processes, the
// main page's apart (the web process that grew most), with the page's own count of elements; read
// twice: 8 s after the last message, and again 45 s after it, when the page engine has collected
// and given back what the arrival left behind (its own full collection runs some while after a
// burst). Besides USS, the anonymous memory (which other programs mapping the same libraries do not
// move: a library's pages count as private while no other process maps them). The two sizes take
// turns, so both see the same load; the figures are the medians of the runs, with the range of the
// runs' ratios and the load average.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/conversationMemory.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5;
// ORV_BENCH_READ_AT the readings' times in seconds after the last message, "8,45").
import { readdirSync, readFileSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { endRun, sleep, type ProgramRun } from "../../tests/e2e/harness";
import { openLongConversation } from "../../tests/e2e/longConversation";
import { startPeer } from "../../tests/peer/peer";

const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);
const SIZES = [100, 10_000] as const;
/** When the memory is read, ms after the last message is drawn, in order. */
const READ_AT_MS = (process.env.ORV_BENCH_READ_AT ?? "8,45").split(",").map((seconds) => Number(seconds) * 1000);
if (READ_AT_MS.some((ms, i) => !(ms > (READ_AT_MS[i - 1] ?? 0)))) throw new Error("ORV_BENCH_READ_AT: rising seconds, e.g. 8,45,120");

/** A process's memory, KiB. */
interface ProcessMemory {
  pid: number;
  name: string;
  ussKiB: number;
  rssKiB: number;
  anonKiB: number;
}

function rollup(pid: number): { ussKiB: number; rssKiB: number; anonKiB: number } {
  const fields = new Map<string, number>();
  for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n")) {
    const match = /^(\w+):\s+(\d+) kB/.exec(line);
    if (match) fields.set(match[1]!, Number(match[2]));
  }
  const field = (name: string) => fields.get(name) ?? 0;
  return { ussKiB: field("Private_Clean") + field("Private_Dirty"), rssKiB: field("Rss"), anonKiB: field("Anonymous") };
}

/** The process and its descendants, each with its name and memory. */
function processTree(root: number): ProcessMemory[] {
  const parents = new Map<number, number>();
  const names = new Map<number, string>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!tree.has(parent) || tree.has(pid)) continue;
      tree.add(pid);
      grew = true;
    }
  }
  return [...tree].flatMap((pid) => {
    try {
      return [{ pid, name: names.get(pid) ?? "?", ...rollup(pid) }];
    } catch {
      return [];
    }
  });
}

interface Reading {
  host: number;
  mainPage: number;
  otherWeb: number;
  total: number;
  anon: number;
  rssTotal: number;
  elements: number;
  rows: number;
}

function readingNow(pid: number, dom: { elements: number; rows: number }): Reading {
  const processes = processTree(pid);
  const host = processes[0]!;
  const web = processes.filter((p) => p.name.startsWith("WebKitWebProces")).sort((a, b) => b.ussKiB - a.ussKiB);
  const mainPage = web[0]?.ussKiB ?? 0;
  const sum = (key: "ussKiB" | "rssKiB" | "anonKiB") => processes.reduce((total, p) => total + p[key], 0);
  return {
    host: host.ussKiB,
    mainPage,
    otherWeb: sum("ussKiB") - host.ussKiB - mainPage,
    total: sum("ussKiB"),
    anon: sum("anonKiB"),
    rssTotal: sum("rssKiB"),
    ...dom,
  };
}

/** The readings of one fresh program with `count` messages, at each of `READ_AT_MS`. */
async function readingsOf(count: number): Promise<Reading[]> {
  const peer = await startPeer({ behaviour: { agentName: "Пир", features: ["history", "live_v1", "outbox_v1"] } });
  const running: ProgramRun = {};
  try {
    const url = peer.relay.url;
    const { page } = await openLongConversation(peer, { ru: url, se: url }, running, count);
    const shownAt = Date.now();
    const readings: Reading[] = [];
    for (const at of READ_AT_MS) {
      await sleep(shownAt + at - Date.now());
      const dom = await page.execute<{ elements: number; rows: number }>(
        `return { elements: document.getElementsByTagName("*").length, rows: document.querySelectorAll("[data-message-id]").length };`,
      );
      readings.push(readingNow(running.app!.programPid(), dom));
    }
    return readings;
  } finally {
    await endRun(running);
    await peer.stop();
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
const mib = (kib: number) => (kib / 1024).toFixed(1).padStart(7);

export async function main(): Promise<void> {
  // readings[point][size]
  const readings = READ_AT_MS.map(() => ({ 100: [] as Reading[], 10_000: [] as Reading[] }));
  const loads: number[] = [];
  console.log("run  messages  read at   host MiB  main page MiB  other MiB  USS MiB  anon MiB  RSS MiB  elements  rows  load");
  for (let run = 0; run < RUNS; run++) {
    // the sizes take turns, the first of them alternating
    for (const count of run % 2 === 0 ? SIZES : [...SIZES].reverse()) {
      const all = await readingsOf(count);
      const load = loadavg()[0] ?? 0;
      loads.push(load);
      all.forEach((r, point) => {
        readings[point]![count as 100 | 10_000].push(r);
        console.log(
          `${String(run + 1).padStart(3)}  ${String(count).padStart(8)}  ${`+${READ_AT_MS[point]! / 1000} s`.padStart(7)}  ${mib(r.host)}   ${mib(r.mainPage)}      ${mib(r.otherWeb)}  ${mib(r.total)}   ${mib(r.anon)}  ${mib(r.rssTotal)}  ${String(r.elements).padStart(8)}  ${String(r.rows).padStart(4)}  ${load.toFixed(1)}`,
        );
      });
    }
  }
  console.log(`\nmedians of ${RUNS} fresh programs each, 10,000 / 100 messages (range of the runs' ratios):`);
  readings.forEach(({ 100: small, 10_000: large }, point) => {
    const ratio = (key: keyof Reading) => median(large.map((r) => r[key])) / median(small.map((r) => r[key]));
    const range = (key: keyof Reading) => {
      const each = large.map((r, i) => r[key] / small[i]![key]);
      return `${Math.min(...each).toFixed(2)}–${Math.max(...each).toFixed(2)}`;
    };
    const perMessage = (median(large.map((r) => r.total)) - median(small.map((r) => r.total))) / (10_000 - 100);
    console.log(
      `+${READ_AT_MS[point]! / 1000} s: USS ${ratio("total").toFixed(2)}x (${range("total")}), ${mib(median(small.map((r) => r.total))).trim()} against ${mib(median(large.map((r) => r.total))).trim()} MiB, ` +
        `${perMessage.toFixed(1)} KiB a message; anonymous ${ratio("anon").toFixed(2)}x (${range("anon")}); RSS ${ratio("rssTotal").toFixed(2)}x; ` +
        `host ${ratio("host").toFixed(2)}x, main page ${ratio("mainPage").toFixed(2)}x, other ${ratio("otherWeb").toFixed(2)}x`,
    );
  });
  console.log(
    `load average ${median(loads).toFixed(1)} (${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}) on ${availableParallelism()} cores`,
  );
}
