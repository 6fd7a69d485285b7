// How long a window is gone when its page's web process is killed: fresh programs (no agent), each
// killed once (SIGKILL, as the out-of-memory killer does) after its main page listens; the time from
// the kill until the reloaded main page listens to the host again (its window drawn by the page, the
// host's events flowing).
// Usage: flock /tmp/orv-e2e.lock tests/with-session.sh node bench/ui/run.mjs bench/ui/pageDeath.bench.ts
// (after scripts/build.sh; ORV_BUILD_DIR picks another build folder, ORV_BENCH_RUNS the runs, 5).
import { availableParallelism, loadavg } from "node:os";
import { DesktopProcess, sleep, TestHome, webProcessIds } from "../../tests/e2e/harness";

const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);

async function oneRun(): Promise<{ backMs: number; load: number }> {
  const home = new TestHome();
  const app = await DesktopProcess.launch(home, { automation: false });
  try {
    await app.waitForLine("listening main", 60_000);
    const [pid] = webProcessIds(app);
    if (pid === undefined) throw new Error("no web process");
    const listened = () => app.lines.filter((line) => line.includes("listening main")).length;
    const before = listened();
    const start = performance.now();
    process.kill(pid, "SIGKILL");
    while (listened() === before) {
      if (performance.now() - start > 120_000) throw new Error("the page was not back within 120 s");
      await sleep(10);
    }
    return { backMs: performance.now() - start, load: loadavg()[0] ?? 0 };
  } finally {
    await app.stop();
    home.remove();
  }
}

export async function main(): Promise<void> {
  const runs: { backMs: number; load: number }[] = [];
  console.log("run  back ms  load");
  for (let run = 0; run < RUNS; run += 1) {
    const each = await oneRun();
    runs.push(each);
    console.log(`${String(run + 1).padStart(3)}  ${each.backMs.toFixed(0).padStart(7)}  ${each.load.toFixed(1)}`);
  }
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
  const backs = runs.map((each) => each.backMs);
  const loads = runs.map((each) => each.load);
  console.log(
    `\nfrom the kill until the page listens again, ${RUNS} fresh programs: median ${median(backs).toFixed(0)} ms [${Math.min(...backs).toFixed(0)}–${Math.max(...backs).toFixed(0)}]`,
  );
  console.log(
    `load average ${median(loads).toFixed(1)} (${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}) on ${availableParallelism()} cores`,
  );
}
