import { describe, expect, it } from "vitest";
import { decodedBytes, drawnSize, PictureBudget } from "../../../ui/state/media/pictureBudget";

const BOX = { widthPx: 240, heightPx: 180 };

describe("drawnSize", () => {
  it.each([
    ["a large square at scale 1 fills the box's height", { widthPx: 4096, heightPx: 4096 }, 1, { widthPx: 180, heightPx: 180 }],
    ["a large square at scale 2 is decoded at twice that", { widthPx: 4096, heightPx: 4096 }, 2, { widthPx: 360, heightPx: 360 }],
    ["a wide picture fills the box's width", { widthPx: 4000, heightPx: 1000 }, 1, { widthPx: 240, heightPx: 60 }],
    ["a tall picture fills the box's height", { widthPx: 1000, heightPx: 4000 }, 1.5, { widthPx: 68, heightPx: 270 }],
    ["a small picture keeps its own size", { widthPx: 40, heightPx: 30 }, 2, { widthPx: 40, heightPx: 30 }],
    ["a picture of one pixel's height stays one pixel high", { widthPx: 16000, heightPx: 1 }, 1, { widthPx: 240, heightPx: 1 }],
  ])("%s", (_name, picture, scale, expected) => {
    expect(drawnSize(picture, BOX, scale)).toEqual(expected);
  });

  it("costs four bytes a pixel", () => {
    expect(decodedBytes({ widthPx: 180, heightPx: 180 })).toBe(180 * 180 * 4);
  });
});

/** A budget over a fake clock and a fake sweep timer, recording what it released. */
function fakeBudget(limitBytes: number, recentMs = 1000) {
  let nowMs = 0;
  const timers: { atMs: number; run: () => void }[] = [];
  const released: string[] = [];
  const budget = new PictureBudget({
    limitBytes,
    recentMs,
    release: (url) => released.push(url),
    now: () => nowMs,
    schedule: (run, delayMs) => timers.push({ atMs: nowMs + delayMs, run }),
  });
  const advance = (ms: number) => {
    nowMs += ms;
    const due = timers.filter((timer) => timer.atMs <= nowMs);
    timers.splice(0, timers.length, ...timers.filter((timer) => timer.atMs > nowMs));
    for (const timer of due) timer.run();
  };
  return { budget, released, advance };
}

describe("PictureBudget", () => {
  it("keeps every picture on screen, past the budget too", () => {
    const { budget, released } = fakeBudget(100);
    for (let i = 0; i < 5; i += 1) budget.keep(`p${i}`, `u${i}`, 60);
    expect(budget.size).toBe(5);
    expect(budget.bytes).toBe(300);
    expect(released).toEqual([]);
  });

  it("lets go of the oldest pictures out of sight once the copies pass the budget", () => {
    const { budget, released, advance } = fakeBudget(100);
    budget.keep("a", "ua", 40);
    budget.keep("b", "ub", 40);
    budget.hide("a");
    advance(10);
    budget.hide("b");
    expect(released).toEqual([]);
    budget.keep("c", "uc", 40);
    expect(released).toEqual(["ua"]);
    expect(budget.bytes).toBe(80);
    // a picture shown again is not let go while it is on screen
    expect(budget.show("b")).toBe("ub");
    budget.keep("d", "ud", 40);
    expect(released).toEqual(["ua"]);
    expect(budget.bytes).toBe(120);
  });

  it("lets go of a picture out of sight for the recent window, and keeps one seen again within it", () => {
    const { budget, released, advance } = fakeBudget(1_000_000, 1000);
    budget.keep("gone", "u-gone", 10);
    budget.keep("back", "u-back", 10);
    budget.hide("gone");
    budget.hide("back");
    advance(500);
    expect(budget.show("back")).toBe("u-back");
    advance(600);
    expect(released).toEqual(["u-gone"]);
    expect(budget.show("gone")).toBeUndefined();
    expect(budget.size).toBe(1);
  });

  it("counts the views of a picture shown twice: it stays until both let go", () => {
    const { budget, released, advance } = fakeBudget(1_000_000, 1000);
    budget.keep("p", "u", 10);
    expect(budget.show("p")).toBe("u");
    budget.hide("p");
    advance(2000);
    expect(released).toEqual([]);
    budget.hide("p");
    budget.hide("p");
    advance(2000);
    expect(released).toEqual(["u"]);
    expect(budget.bytes).toBe(0);
  });

  it("a second copy drawn under a key kept already is released, the first one stays", () => {
    const { budget, released } = fakeBudget(1_000_000);
    expect(budget.keep("p", "first", 10)).toBe("first");
    expect(budget.keep("p", "second", 10)).toBe("first");
    expect(released).toEqual(["second"]);
    expect(budget.bytes).toBe(10);
  });
});
