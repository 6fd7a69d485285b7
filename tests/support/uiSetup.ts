// Run before each ui test file: the file ends only after the work its controllers left for after
// the window's first frame (reading the agents' folders, which logs what it set right), for a log
// that comes while the test worker closes fails the whole run. A task held by fake timers left on
// never runs; the wait gives up after its longest time.
import { afterAll, vi } from "vitest";
import { FIRST_PAINT_WAIT_MS, pendingAfterFirstPaint } from "../../ui/state/afterFirstPaint";

afterAll(async () => {
  if (vi.isFakeTimers()) vi.useRealTimers();
  const deadline = Date.now() + FIRST_PAINT_WAIT_MS + 2000;
  while (pendingAfterFirstPaint() > 0 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
});
