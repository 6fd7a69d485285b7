// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SCROLL_SETTLE_MS, SCROLLING_CLASS, watchScrolling } from "../../../ui/workspace/stream/scrollPainting";

describe("watchScrolling", () => {
  let root: HTMLElement;
  let pane: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    root = document.createElement("div");
    pane = document.createElement("div");
    root.append(pane);
    document.body.append(root);
  });
  afterEach(() => {
    root.remove();
    vi.useRealTimers();
  });
  const marked = () => root.classList.contains(SCROLLING_CLASS);

  it.each([
    ["a scroll of an inner pane (scroll does not bubble)", () => pane.dispatchEvent(new Event("scroll"))],
    ["a wheel, before the scroll it causes", () => pane.dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 40 }))],
  ])("marks the root from %s until the page has been still for the settle time", (_, move) => {
    const stop = watchScrolling(root);
    move();
    expect(marked()).toBe(true);
    vi.advanceTimersByTime(SCROLL_SETTLE_MS - 1);
    move(); // still moving: the settle time starts again
    vi.advanceTimersByTime(SCROLL_SETTLE_MS - 1);
    expect(marked()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(marked()).toBe(false);
    stop();
  });

  it("marks the root again when a render wrote its class attribute anew mid-scroll", () => {
    const stop = watchScrolling(root);
    pane.dispatchEvent(new Event("scroll"));
    root.className = "orv-shell";
    pane.dispatchEvent(new Event("scroll"));
    expect(root.className).toBe(`orv-shell ${SCROLLING_CLASS}`);
    stop();
  });

  it("clears the mark and its timer and stops listening when stopped", () => {
    const stop = watchScrolling(root);
    pane.dispatchEvent(new Event("scroll"));
    stop();
    expect(marked()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    pane.dispatchEvent(new Event("scroll"));
    expect(marked()).toBe(false);
  });
});
