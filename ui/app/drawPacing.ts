// How often the main window draws while the controller changes. Ordinary use, a few changes at a
// time, draws every change at once. A flood of changes (a burst of thousands of messages) is drawn
// a few times a second instead: past `FLOOD_CHANGES` changes within `FLOOD_WINDOW_MS`, the next
// drawing waits until `DRAW_GAP_MS` from the first of them has passed and draws them all, and each
// further drawing of the same flood waits twice as long as the one before, up to `FLOOD_GAP_MAX_MS`. Each drawing lays out the newly
// mounted rows of the stream and scrolls it, which the stream answers by drawing again: a large
// part of what a burst costs the page, so a long flood is drawn a few times a second.
import { systemClock, type Clock } from "../connection/platform/clock";

/** The first drawing's wait in a flood. */
export const DRAW_GAP_MS = 50;
/**
 * The time within which more than `FLOOD_CHANGES` changes are a flood. Several times the first
 * wait: each change drawn at once is drawn before the next one is taken, and a drawing of a long
 * conversation holds the page for milliseconds, so a flood drawn change by change brings only a
 * few changes into each `DRAW_GAP_MS`.
 */
export const FLOOD_WINDOW_MS = 250;
export const FLOOD_CHANGES = 20;
/** The longest wait between two drawings of a flood. */
export const FLOOD_GAP_MAX_MS = 200;

export interface DrawPacer {
  /** Notes a change: draws now, or at the end of the flood's current gap. */
  changed(): void;
  /** Drops the drawing still waiting, if any (the window no longer listens). */
  stop(): void;
}

export function paceDrawings(draw: () => void, clock: Clock = systemClock): DrawPacer {
  let waiting: unknown = null;
  let gapStartMs = Number.NEGATIVE_INFINITY;
  let gapMs = DRAW_GAP_MS;
  let changesInGap = 0;
  // A flood's drawing opens the next, longer gap as still part of the flood: the changes after it
  // wait too. A change once the flood window has passed since that drawing starts over with a short one.
  const drawLater = () => {
    waiting = null;
    gapStartMs = clock.now();
    gapMs = Math.min(2 * gapMs, FLOOD_GAP_MAX_MS);
    changesInGap = FLOOD_CHANGES;
    draw();
  };
  return {
    changed() {
      if (waiting !== null) return;
      const now = clock.now();
      // A clock set back starts a new gap as well.
      if (now - gapStartMs >= Math.max(gapMs, FLOOD_WINDOW_MS) || now < gapStartMs) {
        gapStartMs = now;
        gapMs = DRAW_GAP_MS;
        changesInGap = 0;
      }
      changesInGap += 1;
      if (changesInGap <= FLOOD_CHANGES) draw();
      else waiting = clock.setTimeout(drawLater, gapStartMs + gapMs - now);
    },
    stop() {
      if (waiting !== null) clock.clearTimeout(waiting);
      waiting = null;
    },
  };
}
