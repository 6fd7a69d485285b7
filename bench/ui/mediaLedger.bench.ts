// What the disk ledger of an agent's files costs per stored file as the files add up: the quota's
// `store` (the agent's totals saved, charged before its one piece) beside writing the whole ledger
// again for every file, as an early version kept it. Each run stores 4,200 small files into a fresh store that
// copies what it is given (as the page's storage does); the figures are the milliseconds per file
// around the 100th, 1,000th and 4,000th file, median and range of the runs (`ORV_BENCH_RUNS`, at
// least 5). The machine's load average is printed with them.
import { loadavg } from "node:os";
import type { KeyValuePort } from "../../ui/connection/platform/platformPorts";
import { AgentMediaQuota } from "../../ui/state/media/mediaQuota";

const FILES = 4200;
const MARKS = [100, 1000, 4000];
/** Files timed together around each mark. */
const WINDOW = 50;
const RUNS = Math.max(5, Number(process.env.ORV_BENCH_RUNS ?? 5));

/** A key-value store that keeps copies of its values and counts the characters written. */
function copyingStore(): KeyValuePort & { written: number } {
  const entries = new Map<string, string>();
  return {
    written: 0,
    async getItem(key) {
      return entries.get(key) ?? null;
    },
    async setItem(key, value) {
      this.written += key.length + value.length;
      entries.set(key, `${value}`.slice(0));
    },
    async removeItem(key) {
      entries.delete(key);
    },
    async getAllKeys() {
      return [...entries.keys()];
    },
  };
}

const pathOf = (i: number) => `orv-agents/bench-device/orv-files/document-${String(i).padStart(5, "0")}-report-${i}.pdf`;

/** The ledger as it was kept before: a map written whole to one key after every file. */
async function wholeLedgerRun(): Promise<number[]> {
  const kv = copyingStore();
  const ledger = new Map<string, number>();
  return timed(async (i) => {
    ledger.set(pathOf(i), 300);
    await kv.setItem("orv.mediaLedger.v1.bench-device", JSON.stringify([...ledger]));
  });
}

async function quotaRun(): Promise<number[]> {
  const quota = new AgentMediaQuota(copyingStore(), "bench-device", { bytes: 1 << 30, files: FILES });
  return timed(async (i) => {
    if (!(await quota.store(pathOf(i), 300, (charge) => charge(300)))) throw new Error("refused");
  });
}

/** The characters (keys and values) the quota leaves in the page's storage after 4,096 files of an agent with a long device id. */
async function storedCharacters(): Promise<number> {
  const kv = copyingStore();
  const deviceId = "d".repeat(128);
  const quota = new AgentMediaQuota(kv, deviceId, { bytes: 1 << 30, files: 4096 });
  for (let i = 0; i < 4096; i += 1) {
    const path = `orv-agents/${deviceId}/orv-files/${pathOf(i).split("/").at(-1)}`;
    if (!(await quota.store(path, 300, (charge) => charge(300)))) throw new Error("refused");
  }
  let characters = 0;
  for (const key of await kv.getAllKeys()) characters += key.length + ((await kv.getItem(key)) ?? "").length;
  return characters;
}

/** Milliseconds per file in the window after each mark. */
async function timed(storeFile: (i: number) => Promise<void>): Promise<number[]> {
  const perFile: number[] = [];
  let windowStart = 0;
  for (let i = 0; i < FILES; i += 1) {
    if (MARKS.includes(i)) windowStart = performance.now();
    await storeFile(i);
    if (MARKS.includes(i - WINDOW + 1)) perFile.push((performance.now() - windowStart) / WINDOW);
  }
  return perFile;
}

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  return `${median.toFixed(4)} ms [${sorted[0]!.toFixed(4)}–${sorted.at(-1)!.toFixed(4)}]`;
}

export async function main(): Promise<void> {
  console.log(
    `disk ledger per stored file, ${RUNS} runs of ${FILES} files, load average ${loadavg()
      .map((n) => n.toFixed(1))
      .join(" ")}`,
  );
  const runs = { whole: [] as number[][], quota: [] as number[][] };
  for (let run = 0; run < RUNS; run += 1) {
    runs.whole.push(await wholeLedgerRun());
    runs.quota.push(await quotaRun());
  }
  MARKS.forEach((mark, m) => {
    const whole = runs.whole.map((r) => r[m]!);
    const quota = runs.quota.map((r) => r[m]!);
    console.log(`  file ${String(mark).padStart(5)}: whole ledger ${summary(whole)}   the quota ${summary(quota)}`);
  });
  console.log(`  the page's storage after 4,096 files of a 128-character device id: ${await storedCharacters()} characters`);
  console.log(
    `load average after: ${loadavg()
      .map((n) => n.toFixed(1))
      .join(" ")}`,
  );
}
