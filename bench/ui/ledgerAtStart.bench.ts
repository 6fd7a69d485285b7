// What making an agent's file ledger true costs a start: one agent paired with the test peer, then
// fresh programs on that home taking turns over three states of the agent's folder: 4,000 files
// (250 MiB, sparse) the stored totals do not count (a start after a crash); the same files again,
// which they now count (every start after); none of them left; and nothing on disk or in the store,
// the start with nothing to do. For each start, in the page: when the window first drew the rail,
// when the stored totals counted every file on disk, and the longest the page was blocked from the
// first drawing until a second after that.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/ledgerAtStart.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5,
// ORV_BENCH_FILES the files, 4,000).
import { mkdirSync, readdirSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { join } from "node:path";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { KV_PREFIX } from "../../ui/connection/platform/nativePorts";
import { MEDIA_LEDGER_RECORD_PREFIX } from "../../ui/state/media/mediaQuota";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TestHome } from "../../tests/e2e/harness";
import { startPeer } from "../../tests/peer/peer";

const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);
/** `ORV_BENCH_FILES` sets the files of the folder (100000 for a folder of planted files; past 65,536 the host lists a part). */
const FILES = Number(process.env.ORV_BENCH_FILES ?? 4000);
const FILE_BYTES = Math.floor((250 * 1024 * 1024) / FILES);
/** The most files the host lists of one folder. */
const LISTED_FILES = 65_536;
const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;

/**
 * Run in the page before its own scripts: notes when the rail is first drawn, when the agent's totals
 * under `key` count `expected` files (checked every 100 ms), and the longest gap of a 10 ms beat.
 */
const meter = (key: string, expected: number) => `
(() => {
  const note = (window.__orvLedgerBench = { railAt: null, trueAt: null, longestMs: 0 });
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    if (note.railAt !== null && (note.trueAt === null || now < note.trueAt + 1000)) note.longestMs = Math.max(note.longestMs, now - last);
    last = now;
    setTimeout(beat, 10);
  };
  setTimeout(beat, 10);
  const look = () => {
    if (note.railAt === null && document.querySelector(".orv-rail-item")) note.railAt = performance.now();
    if (note.railAt !== null && note.trueAt === null) {
      const files = (localStorage.getItem(${JSON.stringify(key)}) ?? "").split(" ")[1];
      if (files === "${expected}") note.trueAt = performance.now();
    }
    if (note.trueAt === null) setTimeout(look, note.railAt === null ? 5 : 100);
  };
  look();
})();`;

type Folder = "new" | "same" | "gone" | "none";

const FOLDERS: Folder[] = ["new", "same", "gone", "none"];

interface Start {
  folder: Folder;
  railMs: number;
  trueMs: number;
  longestMs: number;
  load: number;
}

function fillFolder(folder: string, files: number, tag: string): void {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < files; i += 1) {
    const path = join(folder, `${tag}-${i}.bin`);
    writeFileSync(path, "");
    truncateSync(path, FILE_BYTES);
  }
}

export async function main(): Promise<void> {
  const peer = await startPeer({ behaviour: { agentName: "Пир" } });
  const home = new TestHome();
  const relayUrls = { ru: peer.relay.url, se: peer.relay.url };
  try {
    // the pairing, once
    let app = await DesktopProcess.launch(home, { args: [peer.pairingLink().link], relayUrls });
    let page = await PageDriver.attach(app);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    if (!(await page.execute(CLICK_BUTTON, "Подключить", "form"))) throw new Error("no «Подключить» in the pairing form");
    await page.waitFor(ONLINE, 30_000);
    await page.close();
    await app.stop();
    const deviceId = [...peer.agent.devices.keys()][0]!;
    const relative = `orv-agents/${deviceFolderName(deviceId)}/orv-files`;
    const folder = join(home.root, "data", "com.tavimor.desktop", relative);
    const totalsKey = `${KV_PREFIX}${MEDIA_LEDGER_RECORD_PREFIX}${deviceFolderName(deviceId)}`;

    const starts: Start[] = [];
    console.log("run  folder    rail drawn ms  ledger true ms  longest block ms  load");
    for (let run = 0; run < RUNS; run += 1) {
      // each state follows the one before it: the start before made the ledger what its folder held
      for (const kind of FOLDERS) {
        if (kind === "new") fillFolder(folder, FILES, `run${run}`);
        if (kind === "gone") fillFolder(folder, 0, "");
        const onDisk = readdirSync(folder).length;
        // a folder listed in part counts one file more than listed
        const expected = onDisk > LISTED_FILES ? LISTED_FILES + 1 : onDisk;
        app = await DesktopProcess.launch(home, { relayUrls, pageScript: meter(totalsKey, expected) });
        page = await PageDriver.attach(app);
        const note = await page.waitFor<{ railAt: number; trueAt: number; longestMs: number }>(
          `const note = window.__orvLedgerBench; return note && note.trueAt !== null && performance.now() > note.trueAt + 1000 && note;`,
          120_000,
        );
        const start = { folder: kind, railMs: note.railAt, trueMs: note.trueAt, longestMs: note.longestMs, load: loadavg()[0] ?? 0 };
        starts.push(start);
        console.log(
          `${String(run + 1).padStart(3)}  ${kind.padEnd(8)}  ${start.railMs.toFixed(0).padStart(13)}  ${start.trueMs.toFixed(0).padStart(14)}  ${start.longestMs.toFixed(0).padStart(16)}  ${start.load.toFixed(1)}`,
        );
        await page.close();
        await app.stop();
      }
    }
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
    const figure = (values: number[]) => `${median(values).toFixed(0)} [${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;
    console.log(`\nmedians [range] of ${RUNS} fresh programs per folder, ms from the page's start:`);
    for (const kind of FOLDERS) {
      const of = starts.filter((start) => start.folder === kind);
      console.log(
        `${kind.padEnd(8)} rail drawn ${figure(of.map((s) => s.railMs))}, ledger true ${figure(of.map((s) => s.trueMs))}, longest block ${figure(of.map((s) => s.longestMs))}`,
      );
    }
    const loads = starts.map((start) => start.load);
    console.log(
      `load average ${median(loads).toFixed(1)} (${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}) on ${availableParallelism()} cores`,
    );
  } finally {
    home.remove();
    await peer.stop();
  }
}
