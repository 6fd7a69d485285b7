// How often the main window draws while the controller changes. Ordinary use, a few changes at a
// time, draws every change at once. A flood of changes (a burst of thousands of messages) is drawn
// a few times a second instead: past `FLOOD_CHANGES` changes within `FLOOD_WINDOW_MS`, or once the
// drawings of the changes within it held the page for more than `FLOOD_DRAWING_MS`, the next
// drawing waits until `DRAW_GAP_MS` from the first of them has passed and draws them all, and each
// further drawing of the same flood waits twice as long as the one before, up to
// `FLOOD_GAP_MAX_MS`. Each drawing lays out the newly mounted rows of the stream and scrolls it,
// which the stream answers by drawing again: a large part of what a burst costs the page, so a long
// flood is drawn a few times a second.
//
// Counting changes alone misses the flood of a page that draws slowly (a loaded machine, a long
// conversation): a change drawn at once is drawn before the next one is taken (each frame of the
// socket is a task of its own, and React draws in a microtask of the task that made the change), so
// such a page takes its changes no faster than it draws them. At 30 ms a drawing that is 8 changes
// in the window, never more than `FLOOD_CHANGES`, and a burst of 10,000 messages is 10,000 drawings,
// five minutes of a page that takes nothing else. What tells that flood is the time: the page spent
// most of the window drawing. A drawing's time runs from the call of `draw` to a microtask queued
// right after it, which runs once React's drawing (its render, commit and layout effects, queued as
// a microtask by the call) is done. A streaming reply on an ordinary page, 20 to 50 small changes a
// second of a few milliseconds each, spends a small part of the window drawing and is drawn change
// by change; so is a person's typing, even on a slow page. Drawing each change in a task after the
// one that made it would not tell that flood either: in WebKitGTK a zero-delay timer set in a
// socket message's task runs before the next message already waiting, so the page would still draw
// once per message.
import { systemClock, type Clock } from "../connection/platform/clock";

/** The first drawing's wait in a flood. */
export const DRAW_GAP_MS = 50;
/** The time within which more than `FLOOD_CHANGES` changes, or `FLOOD_DRAWING_MS` of drawing, are a flood. */
export const FLOOD_WINDOW_MS = 250;
export const FLOOD_CHANGES = 20;
/**
 * Drawing for longer than this within `FLOOD_WINDOW_MS` (over at least `FLOOD_SLOW_DRAWINGS`
 * drawings whose time was counted: one long drawing, a screen opened, is no flood) is a flood.
 */
export const FLOOD_DRAWING_MS = 150;
export const FLOOD_SLOW_DRAWINGS = 4;
/** The longest wait between two drawings of a flood. */
export const FLOOD_GAP_MAX_MS = 200;

/** Drawings the page's pacers hold back for a flood's gap, all pacers together. */
let heldDrawings = 0;

/** How many drawings wait for a flood's gap to end: a settled window has none. */
export function heldBackDrawings(): number {
  return heldDrawings;
}

export interface DrawPacer {
  /** Notes a change: draws now, or at the end of the flood's current gap. */
  changed(): void;
  /** Drops the drawing still waiting, if any (the window no longer listens). */
  stop(): void;
}

/**
 * `afterDrawing` runs its callback once a drawing asked for by `draw` is done: a microtask queued
 * after the one React queues for the drawing. Tests whose `draw` draws at once call it at once.
 */
export function paceDrawings(draw: () => void, clock: Clock = systemClock, afterDrawing: (then: () => void) => void = queueMicrotask): DrawPacer {
  let waiting: unknown = null;
  let gapStartMs = Number.NEGATIVE_INFINITY;
  let gapMs = DRAW_GAP_MS;
  let changesInGap = 0;
  let drawingsInGap = 0;
  let drawingMsInGap = 0;
  let changes = 0;
  const drawNow = () => {
    const gap = gapStartMs;
    const changesBefore = changes;
    const startMs = clock.now();
    draw();
    afterDrawing(() => {
      // Counted only when no change came between: then the time is the drawing's. Work that goes
      // on past the drawing before the task yields (a test's `act` draws at its own end, and the
      // microtask waits for the test's next await) would count as drawing, and a drawing done
      // after the window moved on counts in neither.
      if (gap !== gapStartMs || changes !== changesBefore) return;
      drawingsInGap += 1;
      drawingMsInGap += Math.max(0, clock.now() - startMs);
    });
  };
  const flooded = () => changesInGap > FLOOD_CHANGES || (drawingsInGap >= FLOOD_SLOW_DRAWINGS && drawingMsInGap > FLOOD_DRAWING_MS);
  // A flood's drawing opens the next, longer gap as still part of the flood: the changes after it
  // wait too. A change once the flood window has passed since that drawing starts over with a short one.
  const drawLater = () => {
    waiting = null;
    heldDrawings -= 1;
    gapStartMs = clock.now();
    gapMs = Math.min(2 * gapMs, FLOOD_GAP_MAX_MS);
    changesInGap = FLOOD_CHANGES;
    draw();
  };
  return {
    changed() {
      changes += 1;
      if (waiting !== null) return;
      const now = clock.now();
      // A clock set back starts a new gap as well.
      if (now - gapStartMs >= Math.max(gapMs, FLOOD_WINDOW_MS) || now < gapStartMs) {
        gapStartMs = now;
        gapMs = DRAW_GAP_MS;
        changesInGap = 0;
        drawingsInGap = 0;
        drawingMsInGap = 0;
      }
      changesInGap += 1;
      if (flooded()) {
        waiting = clock.setTimeout(drawLater, Math.max(0, gapStartMs + gapMs - now));
        heldDrawings += 1;
        return;
      }
      drawNow();
    },
    stop() {
      if (waiting === null) return;
      clock.clearTimeout(waiting);
      waiting = null;
      heldDrawings -= 1;
    },
  };
}
