import { describe, expect, it } from "vitest";
import { DRAW_GAP_MS, FLOOD_CHANGES, FLOOD_GAP_MAX_MS, paceDrawings } from "../../../ui/app/drawPacing";
import { FakeClock } from "../connection/fakeTransport";

function pacedWindow() {
  const clock = new FakeClock();
  const start = clock.now();
  const drawnAt: number[] = [];
  const pacer = paceDrawings(() => drawnAt.push(clock.now() - start), clock);
  return { clock, drawnAt, pacer };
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

  it("drops the waiting drawing when the window stops listening", () => {
    const { clock, drawnAt, pacer } = pacedWindow();
    for (let k = 0; k <= FLOOD_CHANGES; k += 1) pacer.changed();
    pacer.stop();
    clock.advance(10 * DRAW_GAP_MS);
    expect(drawnAt).toHaveLength(FLOOD_CHANGES);
  });

  it("starts a new gap when the clock was set back", () => {
    const { clock, drawnAt, pacer } = pacedWindow();
    for (let k = 0; k < FLOOD_CHANGES; k += 1) pacer.changed();
    clock.time -= 3_600_000;
    pacer.changed();
    expect(drawnAt).toHaveLength(FLOOD_CHANGES + 1);
  });
});
