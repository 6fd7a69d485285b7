// What a burst of small messages costs a page that draws slowly (a loaded machine, a long
// conversation): in the real program paired with the test peer, each drawing that mounts a node is
// made to hold the page for `DRAWING_MS` more (tests/support/slowDrawings.ts), and the
// peer sends `MESSAGES` short messages at once. For each fresh program: the time from the send
// until the last message's row was in the page, the drawings made meanwhile, and the load.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/burstOnSlowPage.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5,
// ORV_BENCH_MESSAGES the messages, 2,000).
import { loadavg } from "node:os";
import { startPeer } from "../../tests/peer/peer";
import { SLOW_DRAWINGS_SHOWN, slowDrawingsScript } from "../../tests/support/slowDrawings";
import { launchPairedProgram, loadLine, medianRange } from "./pairedRuns";

const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);
const MESSAGES = Number(process.env.ORV_BENCH_MESSAGES ?? 2000);
const DRAWING_MS = 30;

interface Run {
  shownMs: number;
  drawings: number;
  load: number;
}

export async function main(): Promise<void> {
  const peer = await startPeer({ behaviour: { agentName: "Пир" } });
  const talk = peer.agent.enableConversations();
  const runs: Run[] = [];
  try {
    console.log(`${MESSAGES} messages at once, each drawing ${DRAWING_MS} ms longer`);
    console.log("run  last shown ms  drawings  load");
    for (let run = 0; run < RUNS; run += 1) {
      const { home, app, page, deviceId } = await launchPairedProgram(peer, { pageScript: slowDrawingsScript(DRAWING_MS) });
      try {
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
    console.log(`\nmedians [range] of ${RUNS} fresh programs:`);
    console.log(`last message shown after ${medianRange(runs.map((r) => r.shownMs))} ms, ${medianRange(runs.map((r) => r.drawings))} drawings`);
    console.log(loadLine(runs.map((r) => r.load)));
  } finally {
    await peer.stop();
  }
}
