// What a stream of large pictures costs the web process of the real program: for each fresh program
// paired with the test peer, one message of the agent and the memory then (settled), then 40
// pictures of 4096 × 4096 in files of a few KiB (tests/e2e/streamPictureScroll.ts): the growth at
// the bottom of the stream and after scrolling up through all of them, and the longest the page was
// blocked while they arrived and while it was scrolled.
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/streamPictures.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5,
// ORV_BENCH_SCALE the display's scale, 1; ORV_BENCH_SHOT a PNG file the last run's window is written to).
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { sleep } from "../../tests/e2e/harness";
import { startPeer } from "../../tests/peer/peer";
import { webProcessRssKiB } from "../../tests/support/hostilePictures";
import { SETTLE_MS } from "../../tests/e2e/pictureRows";
import { sendAndScrollPictures, STREAM_PICTURES } from "../../tests/e2e/streamPictureScroll";
import { launchPairedProgram, loadLine, medianRange } from "./pairedRuns";

const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);
const SCALE = process.env.ORV_BENCH_SCALE ?? "1";
const SHOT = process.env.ORV_BENCH_SHOT;

interface Run {
  bottomMiB: number;
  topMiB: number;
  blockMs: number;
  load: number;
}

export async function main(): Promise<void> {
  const peer = await startPeer({ behaviour: { agentName: "Пир" } });
  const talk = peer.agent.enableConversations();
  const runs: Run[] = [];
  try {
    console.log(`${STREAM_PICTURES} pictures of 4096 × 4096; the web process's growth over one message`);
    console.log("run  base MiB  bottom +MiB  top +MiB  block ms  widest drawn px at scale  load");
    for (let run = 0; run < RUNS; run += 1) {
      const { home, app, page, deviceId } = await launchPairedProgram(peer, { env: { GDK_SCALE: SCALE } });
      try {
        const rssKiB = () => webProcessRssKiB(app.programPid())[0] ?? 0;
        const first = talk.upcomingRowId(deviceId, 1);
        talk.say(deviceId, "Без картинок");
        await page.waitFor(`return document.querySelector('[data-message-id="${first}"]') !== null;`, 60_000);
        await sleep(SETTLE_MS);
        const baseKiB = rssKiB();
        const reading = await sendAndScrollPictures(page, talk, deviceId, rssKiB, SETTLE_MS);
        const each = {
          bottomMiB: (reading.bottomKiB - baseKiB) / 1024,
          topMiB: (reading.topKiB - baseKiB) / 1024,
          blockMs: Math.max(reading.arrivalBlockMs, reading.scrollBlockMs),
          load: loadavg()[0] ?? 0,
        };
        runs.push(each);
        const cells = [Math.round(baseKiB / 1024), each.bottomMiB, each.topMiB, each.blockMs].map((value, i) => value.toFixed(0).padStart([8, 11, 8, 8][i]!));
        const drawn = `${reading.widestDrawnPx} at ${reading.devicePixelRatio}`.padStart(24);
        console.log(`${String(run + 1).padStart(3)}  ${cells.join("  ")}  ${drawn}  ${each.load.toFixed(1)}`);
        if (SHOT !== undefined && run === RUNS - 1) writeFileSync(SHOT, await page.screenshotPng());
        await page.close();
      } finally {
        await app.stop();
        home.remove();
      }
    }
    console.log(`\nmedians [range] of ${RUNS} fresh programs:`);
    console.log(
      `+${medianRange(runs.map((r) => r.bottomMiB))} MiB at the bottom, +${medianRange(runs.map((r) => r.topMiB))} MiB after scrolling to the top, ` +
        `longest block ${medianRange(runs.map((r) => r.blockMs))} ms`,
    );
    console.log(loadLine(runs.map((r) => r.load)));
  } finally {
    await peer.stop();
  }
}
