// While anything inside the workspace scrolls (the stream, the session list, the inspector's panes),
// its root carries `is-scrolling`, and the stylesheet paints the glass without its backdrop blur
// until the scroll has been still for a moment. The page engine composites a backdrop blur again in
// every frame, for every glass surface, so a blurred stream scrolls at a fraction of the engine's
// rate; at rest every surface looks as it always does.

/** The state class on the workspace's root while a scroll runs. */
export const SCROLLING_CLASS = "is-scrolling";
/** How long the page must be still after the last scroll or wheel event for the blur to come back. */
export const SCROLL_SETTLE_MS = 220;

export interface SettleTimer {
  set(run: () => void, delayMs: number): number;
  clear(handle: number): void;
}

const windowTimer: SettleTimer = {
  set: (run, delayMs) => window.setTimeout(run, delayMs),
  clear: (handle) => window.clearTimeout(handle),
};

/**
 * Marks `root` as scrolling from the first scroll or wheel event inside it (a wheel comes before
 * the scroll it causes, so the first moved frame is already cheap) until none came for
 * `SCROLL_SETTLE_MS`. Answers the function that stops watching and clears the mark.
 */
export function watchScrolling(root: HTMLElement, timer: SettleTimer = windowTimer): () => void {
  let settle: number | null = null;
  const still = () => {
    settle = null;
    root.classList.remove(SCROLLING_CLASS);
  };
  const moved = () => {
    // the class attribute is React's too: a render may have written it anew without the mark
    if (!root.classList.contains(SCROLLING_CLASS)) root.classList.add(SCROLLING_CLASS);
    if (settle !== null) timer.clear(settle);
    settle = timer.set(still, SCROLL_SETTLE_MS);
  };
  const options = { capture: true, passive: true };
  root.addEventListener("scroll", moved, options);
  root.addEventListener("wheel", moved, options);
  return () => {
    root.removeEventListener("scroll", moved, options);
    root.removeEventListener("wheel", moved, options);
    if (settle !== null) timer.clear(settle);
    still();
  };
}
