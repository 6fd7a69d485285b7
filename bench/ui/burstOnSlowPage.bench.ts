// What a burst of small messages costs a page that draws slowly (a loaded machine, a long
// conversation): in the real program paired with the test peer, each drawing that mounts a node is
// made to hold the page for `DRAWING_MS` more (tests/support/slowDrawings.ts), and the
// peer sends `MESSAGES` short messages at once. For each fresh program: the time from the send
// until the last message's row was in the page, the drawings made meanwhile, and the load.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/burstOnSlowPage.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5,
// ORV_BENCH_MESSAGES the messages, 2,000).
import { availableParallelism, loadavg } from "node:os";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TestHome } from "../../tests/e2e/harness";
import { startPeer } from "../../tests/peer/peer";
import { SLOW_DRAWINGS_SHOWN, slowDrawingsScript } from "../../tests/support/slowDrawings";

const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);
const MESSAGES = Number(process.env.ORV_BENCH_MESSAGES ?? 2000);
const DRAWING_MS = 30;
const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;

interface Run {
  shownMs: number;
  drawings: number;
  load: number;
}

export async function main(): Promise<void> {
  const peer = await startPeer({ behaviour: { agentName: "Пир" } });
  const relayUrls = { ru: peer.relay.url, se: peer.relay.url };
  const talk = peer.agent.enableConversations();
  const runs: Run[] = [];
  try {
    console.log(`${MESSAGES} messages at once, each drawing ${DRAWING_MS} ms longer`);
    console.log("run  last shown ms  drawings  load");
    for (let run = 0; run < RUNS; run += 1) {
      const home = new TestHome();
      const app = await DesktopProcess.launch(home, { args: [peer.pairingLink().link], relayUrls, pageScript: slowDrawingsScript(DRAWING_MS) });
      try {
        const page = await PageDriver.attach(app);
        await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
        if (!(await page.execute(CLICK_BUTTON, "Подключить", "form"))) throw new Error("no «Подключить» in the pairing form");
        await page.waitFor(ONLINE, 30_000);
        const deviceId = [...peer.agent.devices.keys()].at(-1)!;
        const last = talk.upcomingRowId(deviceId, MESSAGES);
        await page.execute("window.__orvSlowDrawings.watch(arguments[0]); return true;", `[data-message-id="${last}"]`);
        const start = Date.now();
        for (let i = 0; i < MESSAGES; i += 1) talk.say(deviceId, `Короткое сообщение ${i}`);
        const note = await page.waitFor<{ shownAt: number; drawings: number }>(SLOW_DRAWINGS_SHOWN, 15 * 60_000);
        const each = { shownMs: note.shownAt - start, drawings: note.drawings, load: loadavg()[0] ?? 0 };
        runs.push(each);
        console.log(`${String(run + 1).padStart(3)}  ${String(each.shownMs).padStart(13)}  ${String(each.drawings).padStart(8)}  ${each.load.toFixed(1)}`);
        await page.close();
      } finally {
        await app.stop();
        home.remove();
      }
    }
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
    const figure = (values: number[]) => `${median(values).toFixed(0)} [${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;
    console.log(`\nmedians [range] of ${RUNS} fresh programs:`);
    console.log(`last message shown after ${figure(runs.map((r) => r.shownMs))} ms, ${figure(runs.map((r) => r.drawings))} drawings`);
    const loads = runs.map((r) => r.load);
    console.log(
      `load average ${median(loads).toFixed(1)} (${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}) on ${availableParallelism()} cores`,
    );
  } finally {
    await peer.stop();
  }
}
