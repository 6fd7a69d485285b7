// The inactivity timer of the app lock: one timer that every pointer or key input of the window
// starts over, and that calls back once when it runs out.
import type { Clock, TimerHandle } from "../../connection/platform/clock";

export const ACTIVITY_EVENTS = ["pointerdown", "keydown", "pointermove"] as const;
const MINUTE_MS = 60_000;
const DEFAULT_TIMEOUT_MIN = 5;

/** Where input events come from (the window in the program, a plain `EventTarget` in tests). */
export interface ActivitySource {
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** max(1, minutes) in ms; a stored value that is not a number counts as the default five minutes. */
export function lockTimeoutMs(timeoutMin: unknown): number {
  const minutes = typeof timeoutMin === "number" && Number.isFinite(timeoutMin) ? timeoutMin : DEFAULT_TIMEOUT_MIN;
  return Math.max(1, minutes) * MINUTE_MS;
}

/** Starts the timer at once; the returned function cancels it and removes the listeners. */
export function startInactivityTimer(source: ActivitySource, clock: Clock, timeoutMs: number, onIdle: () => void): () => void {
  let handle: TimerHandle | null = null;
  const stop = () => {
    if (handle !== null) clock.clearTimeout(handle);
    handle = null;
    for (const type of ACTIVITY_EVENTS) source.removeEventListener(type, restart);
  };
  function restart(): void {
    if (handle !== null) clock.clearTimeout(handle);
    handle = clock.setTimeout(() => {
      stop();
      onIdle();
    }, timeoutMs);
  }
  for (const type of ACTIVITY_EVENTS) source.addEventListener(type, restart);
  restart();
  return stop;
}
