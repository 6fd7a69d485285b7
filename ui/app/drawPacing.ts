// How often the main window draws while the controller changes. Ordinary use, a few changes at a
// time, draws every change at once. A flood of changes (a burst of thousands of messages) is drawn
// a few times a second instead of once per slice of the burst: past `FLOOD_CHANGES` changes within
// `DRAW_GAP_MS`, the next drawing waits until that time has passed and draws them all. Each drawing
// lays out the newly mounted rows of the stream, a large part of what a burst costs the page.
import { systemClock, type Clock } from "../connection/clock";

/** The time within which more than `FLOOD_CHANGES` changes are a flood, and a flood's drawings' spacing. */
export const DRAW_GAP_MS = 50;
export const FLOOD_CHANGES = 20;

export interface DrawPacer {
  /** Notes a change: draws now, or at the end of the flood's current gap. */
  changed(): void;
  /** Drops the drawing still waiting, if any (the window no longer listens). */
  stop(): void;
}

export function paceDrawings(draw: () => void, clock: Clock = systemClock): DrawPacer {
  let waiting: unknown = null;
  let gapStartMs = Number.NEGATIVE_INFINITY;
  let changesInGap = 0;
  // A flood's drawing opens the next gap as still part of the flood: the changes after it wait too.
  const drawLater = () => {
    waiting = null;
    gapStartMs = clock.now();
    changesInGap = FLOOD_CHANGES;
    draw();
  };
  return {
    changed() {
      if (waiting !== null) return;
      const now = clock.now();
      // A clock set back starts a new gap as well.
      if (now - gapStartMs >= DRAW_GAP_MS || now < gapStartMs) {
        gapStartMs = now;
        changesInGap = 0;
      }
      changesInGap += 1;
      if (changesInGap <= FLOOD_CHANGES) draw();
      else waiting = clock.setTimeout(drawLater, gapStartMs + DRAW_GAP_MS - now);
    },
    stop() {
      if (waiting !== null) clock.clearTimeout(waiting);
      waiting = null;
    },
  };
}
