// Renders and render time per second of the main window during a live call over a 1,000-message
// conversation, against the same window without a call, in Chromium; a window that redraws itself
// on every change of the call is the reference for what the call layer's own redraws save.
// Usage: node bench/ui/run.mjs bench/ui/liveCallRenders.bench.ts
import { openBenchPage } from "./benchPage";
import type { Scenario } from "./liveCallRenders/callBench";

const SECONDS = Number(process.env.ORV_BENCH_CALL_SECONDS ?? 10);
const SCENARIOS: Scenario[] = ["no call", "call", "call, whole window redrawn"];

interface Figures {
  status: string;
  workspaceRenders: number;
  workspaceMs: number;
  callRenders: number;
  callMs: number;
}

export async function main(): Promise<void> {
  const { page, close } = await openBenchPage("liveCallRenders", "runCallBench");
  try {
    const fmt = (value: number) => value.toFixed(1).padStart(9);
    console.log(`per second over ${SECONDS} s, 1,000 messages`);
    console.log("scenario                     workspace renders  workspace ms  call renders   call ms   total ms");
    const results = new Map<Scenario, Figures>();
    for (const scenario of SCENARIOS) {
      const f = await page.evaluate(([s, n]) => (window as unknown as { runCallBench(s: string, n: number): Promise<Figures> }).runCallBench(s, n), [
        scenario,
        SECONDS,
      ] as const);
      results.set(scenario, f);
      console.log(
        `${scenario.padEnd(28)}${fmt(f.workspaceRenders)}        ${fmt(f.workspaceMs)}  ${fmt(f.callRenders)}  ${fmt(f.callMs)}  ${fmt(f.workspaceMs + f.callMs)}   (${f.status})`,
      );
    }
    const call = results.get("call");
    const whole = results.get("call, whole window redrawn");
    if (call && whole) console.log(`render time, whole window / call layer alone: ${(whole.workspaceMs + whole.callMs) / (call.workspaceMs + call.callMs)}`);
  } finally {
    await close();
  }
}
