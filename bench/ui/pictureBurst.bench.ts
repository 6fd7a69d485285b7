// How long a burst of small pictures takes to be stored: fresh programs, each paired with the test
// peer in a fresh home, are sent 1,000 one-pixel pictures at once; the figure is the time from the
// first frame sent until the last file is on disk, and until the last row is drawn, with the load
// average at the end of each run. Median [range] of the runs, and the worst run.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/pictureBurst.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5).
import { existsSync, readdirSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { join } from "node:path";
import { encodePng } from "../../scripts/assets/png";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { CLICK_BUTTON, DesktopProcess, PageDriver, sleep, TestHome } from "../../tests/e2e/harness";
import { startPeer } from "../../tests/peer/peer";

const RUNS = Math.max(5, Number(process.env.ORV_BENCH_RUNS ?? 5));
const PICTURES = 1000;
const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;

interface Run {
  storedMs: number;
  drawnMs: number;
  load: number;
}

async function burst(): Promise<Run> {
  const peer = await startPeer({ behaviour: { agentName: "Пир" } });
  const talk = peer.agent.enableConversations();
  const home = new TestHome();
  let app: DesktopProcess | undefined;
  let page: PageDriver | undefined;
  try {
    app = await DesktopProcess.launch(home, { args: [peer.pairingLink().link], relayUrls: { ru: peer.relay.url, se: peer.relay.url } });
    page = await PageDriver.attach(app);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    if (!(await page.execute(CLICK_BUTTON, "Подключить", "form"))) throw new Error("no «Подключить» in the pairing form");
    await page.waitFor(ONLINE, 60_000);
    const deviceId = [...peer.agent.devices.keys()][0]!;
    const folder = join(home.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
    const data = encodePng({ width: 1, height: 1, rgba: new Uint8Array([200, 40, 40, 255]) }, 3).toString("base64");
    const started = Date.now();
    for (let i = 0; i < PICTURES; i += 1) talk.push(deviceId, { t: "image", id: `dot-${i}`, name: `dot-${i}.png`, mime: "image/png", data_b64: data });
    let drawnMs = 0;
    for (;;) {
      if (drawnMs === 0 && (await page.execute<boolean>(`return document.querySelector('[data-message-id="dot-${PICTURES - 1}"]') !== null;`))) {
        drawnMs = Date.now() - started;
      }
      if (existsSync(folder) && readdirSync(folder).length === PICTURES) break;
      if (Date.now() - started > 900_000) throw new Error("the pictures were not all stored in 15 minutes");
      await sleep(50);
    }
    const storedMs = Date.now() - started;
    if (drawnMs === 0) drawnMs = storedMs;
    return { storedMs, drawnMs, load: loadavg()[0] ?? 0 };
  } finally {
    await page?.close();
    await app?.stop();
    home.remove();
    await peer.stop();
  }
}

export async function main(): Promise<void> {
  const runs: Run[] = [];
  console.log(`run  last file in ms  last row drawn ms  load (${availableParallelism()} cores)`);
  for (let i = 0; i < RUNS; i += 1) {
    const run = await burst();
    runs.push(run);
    console.log(`${String(i + 1).padStart(3)}  ${String(run.storedMs).padStart(14)}  ${String(run.drawnMs).padStart(17)}  ${run.load.toFixed(1)}`);
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
  const figure = (values: number[]) => `${median(values).toFixed(0)} [${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;
  const worst = runs.reduce((a, b) => (b.storedMs > a.storedMs ? b : a));
  console.log(`\n${PICTURES} one-pixel pictures, ${RUNS} fresh programs, ms from the first frame sent: last file in ${figure(runs.map((r) => r.storedMs))}`);
  console.log(`last row drawn ${figure(runs.map((r) => r.drawnMs))}; worst run ${worst.storedMs} ms at load ${worst.load.toFixed(1)}`);
  const loads = runs.map((r) => r.load);
  console.log(`load average ${median(loads).toFixed(1)} [${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}]`);
}
