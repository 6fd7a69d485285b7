import { availableParallelism, loadavg } from "node:os";

/**
 * How many times slower than an unloaded machine this one runs now: the one-minute load average
 * over the cores, at least 1 and at most 8 (as the native GUI tests' waits and ctest limits scale).
 */
export function loadFactor(): number {
  const [oneMinute = 0] = loadavg();
  return Math.min(8, Math.max(1, oneMinute / availableParallelism()));
}

/** A test's time limit for an unloaded machine, stretched by the load when the run starts. */
export function loadScaledMs(unloadedMs: number): number {
  return Math.round(unloadedMs * loadFactor());
}
