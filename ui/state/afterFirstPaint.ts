// Work the window can leave until it has shown itself: run after its next painted frame, or after a
// second without one (a hidden window paints none). What is still to come is counted, so that a test
// file can let it finish before its worker closes.

/** The longest wait for a frame, ms. */
export const FIRST_PAINT_WAIT_MS = 1000;

let pending = 0;

/** Runs `task` once, after the window's next frame has been painted or after `FIRST_PAINT_WAIT_MS` without one. */
export function afterFirstPaint(task: () => Promise<unknown>): void {
  pending += 1;
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    setTimeout(() => {
      void task()
        .catch(() => undefined)
        .finally(() => {
          pending -= 1;
        });
    }, 0);
  };
  if (typeof globalThis.requestAnimationFrame === "function") globalThis.requestAnimationFrame(start);
  setTimeout(start, FIRST_PAINT_WAIT_MS);
}

/** How many tasks given to `afterFirstPaint` have not finished yet. */
export function pendingAfterFirstPaint(): number {
  return pending;
}
