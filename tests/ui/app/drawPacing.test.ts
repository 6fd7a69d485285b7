import { describe, expect, it } from "vitest";
import { DRAW_GAP_MS, FLOOD_CHANGES, FLOOD_GAP_MAX_MS, heldBackDrawings, paceDrawings } from "../../../ui/app/drawPacing";
import type { Clock } from "../../../ui/connection/platform/clock";
import { FakeClock } from "../connection/fakeTransport";

function pacedWindow() {
  const clock = new FakeClock();
  const start = clock.now();
  const drawnAt: number[] = [];
  const pacer = paceDrawings(
    () => drawnAt.push(clock.now() - start),
    clock,
    (then) => then(),
  );
  return { clock, drawnAt, pacer };
}

/**
 * A page that takes one change a task and holds itself for `drawingMs` with each drawing: a timer
 * runs when it falls due or once the page is free, and a change waits for the page as well.
 */
class BusyPage implements Clock {
  time = 0;
  private timers = new Map<number, { due: number; callback: () => void }>();
  private nextId = 1;
  readonly drawnAt: number[] = [];
  readonly pacer;

  constructor(readonly drawingMs: number) {
    this.pacer = paceDrawings(
      () => {
        this.drawnAt.push(this.time);
        this.time += drawingMs;
      },
      this,
      (then) => then(),
    );
  }

  now(): number {
    return this.time;
  }

  setTimeout(callback: () => void, delayMs: number): number {
    this.timers.set(this.nextId, { due: this.time + Math.max(0, delayMs), callback });
    return this.nextId++;
  }

  clearTimeout(handle: unknown): void {
    this.timers.delete(handle as number);
  }

  setInterval(): never {
    throw new Error("the pacer sets no interval");
  }

  clearInterval(): void {}

  /** Runs the timers due by `atMs` (each once the page is free), then moves on to `atMs` if that is later. */
  runUntil(atMs: number): void {
    for (;;) {
      const [id, next] = [...this.timers].sort(([, a], [, b]) => a.due - b.due)[0] ?? [];
      if (id === undefined || next === undefined || next.due > Math.max(atMs, this.time)) break;
      this.timers.delete(id);
      this.time = Math.max(this.time, next.due);
      next.callback();
    }
    this.time = Math.max(this.time, atMs);
  }

  /** Changes arriving every `everyMs` (0: all at once, a burst), each taken once the page is free. */
  take(changes: number, everyMs: number): void {
    for (let k = 0; k < changes; k += 1) {
      this.runUntil(k * everyMs);
      this.pacer.changed();
    }
    this.runUntil(this.time + 10 * FLOOD_GAP_MAX_MS);
  }
}

describe("drawings while the controller changes", () => {
  it("draws a few changes at once, and a flood at the end of each gap, all its changes together", () => {
    const { clock, drawnAt, pacer } = pacedWindow();
    for (let k = 0; k < 3; k += 1) pacer.changed();
    expect(drawnAt).toEqual([0, 0, 0]);
    // A flood: 10 changes a millisecond for a second.
    drawnAt.length = 0;
    clock.advance(1000);
    const floodMs = 1000;
    for (let ms = 0; ms < floodMs; ms += 1) {
      for (let k = 0; k < 10; k += 1) pacer.changed();
      clock.advance(1);
    }
    clock.advance(FLOOD_GAP_MAX_MS);
    const afterQuiet = 1000;
    // The gaps double from DRAW_GAP_MS up to FLOOD_GAP_MAX_MS; the last drawing has the flood's end.
    const gaps = [DRAW_GAP_MS, 2 * DRAW_GAP_MS, FLOOD_GAP_MAX_MS, FLOOD_GAP_MAX_MS, FLOOD_GAP_MAX_MS, FLOOD_GAP_MAX_MS, FLOOD_GAP_MAX_MS];
    const floodDrawings = gaps.map((_, k) => afterQuiet + gaps.slice(0, k + 1).reduce((sum, gap) => sum + gap, 0));
    expect(floodDrawings.at(-1)).toBeGreaterThan(afterQuiet + floodMs);
    const atOnce = Array.from({ length: FLOOD_CHANGES }, (_, k) => afterQuiet + Math.floor(k / 10));
    expect(drawnAt).toEqual([...atOnce, ...floodDrawings]);
    // Quiet again: a change is drawn at once, and a new flood starts with the short gap.
    clock.advance(1000);
    drawnAt.length = 0;
    for (let k = 0; k <= FLOOD_CHANGES; k += 1) pacer.changed();
    clock.advance(DRAW_GAP_MS);
    const again = afterQuiet + floodMs + FLOOD_GAP_MAX_MS + 1000;
    expect(drawnAt).toEqual([...Array<number>(FLOOD_CHANGES).fill(again), again + DRAW_GAP_MS]);
  });

  it("tells a flood whose every change is drawn at once and holds the page for a few milliseconds", () => {
    const { clock, drawnAt, pacer } = pacedWindow();
    // 2,000 approval cards, one change each, every 5 ms: what each costs the page with its drawing
    const changes = 2000;
    const everyMs = 5;
    for (let k = 0; k < changes; k += 1) {
      pacer.changed();
      clock.advance(everyMs);
    }
    clock.advance(FLOOD_GAP_MAX_MS);
    // a few drawings a second, the last after the last change
    expect(drawnAt.length).toBeLessThan((changes * everyMs) / FLOOD_GAP_MAX_MS + 2 * FLOOD_CHANGES);
    expect(drawnAt.at(-1)).toBeGreaterThanOrEqual((changes - 1) * everyMs);
  });

  // Each drawing drawn at once comes before the next change is taken: a page that draws slowly
  // takes its changes no faster than it draws them, fewer than a flood's count in the window.
  it.each([
    { page: "a loaded page, 30 ms a drawing, a burst", drawingMs: 30, changes: 10_000, everyMs: 0, atOnce: false },
    { page: "a page of 13 ms a drawing, a burst", drawingMs: 13, changes: 10_000, everyMs: 0, atOnce: false },
    { page: "an ordinary page, a reply streamed at 50 changes a second", drawingMs: 3, changes: 500, everyMs: 20, atOnce: true },
    { page: "a page of 10 ms a drawing, a reply streamed at 50 changes a second", drawingMs: 10, changes: 500, everyMs: 20, atOnce: true },
    { page: "a loaded page, a person typing 10 keys a second", drawingMs: 30, changes: 100, everyMs: 100, atOnce: true },
    { page: "a screen opened in one long drawing, then a few changes", drawingMs: 400, changes: 3, everyMs: 0, atOnce: true },
  ])("$page: each change drawn at once: $atOnce", ({ drawingMs, changes, everyMs, atOnce }) => {
    const page = new BusyPage(drawingMs);
    page.take(changes, everyMs);
    if (atOnce) {
      expect(page.drawnAt).toHaveLength(changes);
      return;
    }
    // a few drawings a second, the last after the last change was taken
    const seconds = page.time / 1000;
    expect(page.drawnAt.length).toBeLessThan(10 * seconds + 2 * FLOOD_CHANGES);
    expect(page.time).toBeLessThan((changes * drawingMs) / 4 + 1000);
    const lastTaken = page.drawnAt.at(-1)!;
    expect(lastTaken).toBeGreaterThanOrEqual((changes - 1) * everyMs);
  });

  it("counts no drawing time that a later change came within (a test's act draws at its own end)", () => {
    const clock = new FakeClock();
    const finished: (() => void)[] = [];
    let drawings = 0;
    const pacer = paceDrawings(
      () => {
        drawings += 1;
        clock.time += 30;
      },
      clock,
      (then) => finished.push(then),
    );
    for (let k = 0; k < FLOOD_CHANGES; k += 1) pacer.changed();
    for (const then of finished.splice(0)) then();
    pacer.changed();
    expect(drawings).toBe(FLOOD_CHANGES + 1);
  });

  it("drops the waiting drawing when the window stops listening, and counts as held back only the one it waits with", () => {
    const { clock, drawnAt, pacer } = pacedWindow();
    const before = heldBackDrawings();
    for (let k = 0; k <= FLOOD_CHANGES; k += 1) pacer.changed();
    expect(heldBackDrawings()).toBe(before + 1);
    pacer.stop();
    pacer.stop();
    expect(heldBackDrawings()).toBe(before);
    clock.advance(10 * DRAW_GAP_MS);
    expect(drawnAt).toHaveLength(FLOOD_CHANGES);

    const other = pacedWindow();
    for (let k = 0; k <= FLOOD_CHANGES; k += 1) other.pacer.changed();
    other.clock.advance(DRAW_GAP_MS);
    expect(other.drawnAt).toHaveLength(FLOOD_CHANGES + 1);
    expect(heldBackDrawings()).toBe(before);
  });

  it("starts a new gap when the clock was set back", () => {
    const { clock, drawnAt, pacer } = pacedWindow();
    for (let k = 0; k < FLOOD_CHANGES; k += 1) pacer.changed();
    clock.time -= 3_600_000;
    pacer.changed();
    expect(drawnAt).toHaveLength(FLOOD_CHANGES + 1);
  });
});
