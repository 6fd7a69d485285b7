// A tab strip too narrow for its tabs: which ends fade, how far a wheel moves it, and where it
// scrolls so the selected tab shows whole, clear of the fades.
import { describe, expect, it } from "vitest";
import { STRIP_FADE_PX, hiddenEnds, scrollShowingTab, sidewaysWheelPx } from "../../../ui/dialogs/tabStripScroll";

describe("a sideways tab strip", () => {
  it.each([
    { title: "all tabs fit", box: { scrollLeft: 0, clientWidth: 560, scrollWidth: 560 }, ends: { before: false, after: false } },
    { title: "at the start", box: { scrollLeft: 0, clientWidth: 520, scrollWidth: 640 }, ends: { before: false, after: true } },
    { title: "in the middle", box: { scrollLeft: 60, clientWidth: 520, scrollWidth: 640 }, ends: { before: true, after: true } },
    { title: "at the end", box: { scrollLeft: 120, clientWidth: 520, scrollWidth: 640 }, ends: { before: true, after: false } },
    { title: "a fraction short of the end", box: { scrollLeft: 119.5, clientWidth: 520, scrollWidth: 640 }, ends: { before: true, after: false } },
  ])("fades the ends that hide tabs: $title", ({ box, ends }) => {
    expect(hiddenEnds(box)).toEqual(ends);
  });

  it.each([
    { title: "a plain vertical wheel moves it", delta: [0, 53, 0], px: 53 },
    { title: "a sideways wheel moves it its own way", delta: [-30, 10, 0], px: -30 },
    { title: "a wheel in lines", delta: [0, 3, 1], px: 120 },
    { title: "a wheel in pages", delta: [0, -1, 2], px: -500 },
  ])("$title", ({ delta: [x, y, mode], px }) => {
    expect(sidewaysWheelPx(x!, y!, mode!, 500)).toBe(px);
  });

  const strip = { scrollLeft: 0, clientWidth: 520, scrollWidth: 640 };
  it.each([
    { title: "the last tab, half hidden, scrolls to the end", at: { ...strip }, tab: [480, 140], to: 120 },
    { title: "a tab under the right fade comes clear of it", at: { ...strip }, tab: [360, 140], to: 360 + 140 + STRIP_FADE_PX - 520 },
    { title: "the first tab, scrolled away, comes back", at: { ...strip, scrollLeft: 120 }, tab: [20, 120], to: 0 },
    { title: "a tab already whole in view stays", at: { ...strip, scrollLeft: 40 }, tab: [150, 150], to: 40 },
  ])("shows the selected tab whole: $title", ({ at, tab: [left, width], to }) => {
    expect(scrollShowingTab(at, left!, width!)).toBe(to);
  });
});
