// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { blockRange, LIST_BLOCK_ROWS, LIST_OVERSCAN_ROWS, VirtualList } from "../../../ui/kit/virtualRows";
import { $, $$, mount, type Mounted } from "../workspace/domHarness";

describe("blockRange", () => {
  const overscan = LIST_OVERSCAN_ROWS;
  it.each([
    ["in the middle: the overscan, each end widened to a block", 20, 24, 300, 12, 31],
    ["at the top: from the first row", 2, 6, 300, 0, 15],
    ["at the bottom: to the last row", 290, 295, 300, 284, 299],
    ["a list shorter than the view: every row", 0, 4, 5, 0, 4],
  ])("%s", (_, startIndex, endIndex, count, first, last) => {
    const rows = blockRange({ startIndex, endIndex, overscan, count });
    expect([rows[0], rows.at(-1), rows.length]).toEqual([first, last, last - first + 1]);
  });

  it("draws nothing for an empty list", () => {
    expect(blockRange({ startIndex: 0, endIndex: 0, overscan, count: 0 })).toEqual([]);
  });

  it("always covers the overscan, and moves only once a block as the view moves row by row", () => {
    const count = 200;
    const ranges = new Set<string>();
    for (let startIndex = 42; startIndex < 42 + 5 * LIST_BLOCK_ROWS; startIndex += 1) {
      const endIndex = startIndex + 4;
      const rows = blockRange({ startIndex, endIndex, overscan, count });
      expect(rows[0]).toBeLessThanOrEqual(startIndex - overscan);
      expect(rows.at(-1)).toBeGreaterThanOrEqual(endIndex + overscan);
      expect([(rows[0] as number) % LIST_BLOCK_ROWS, ((rows.at(-1) as number) + 1) % LIST_BLOCK_ROWS]).toEqual([0, 0]);
      ranges.add(`${rows[0]}-${rows.at(-1)}`);
    }
    expect(ranges.size).toBe(5);
  });
});

describe("VirtualList", () => {
  const ROW_PX = 100;
  const VIEW_PX = 400;
  let mounted: Mounted | undefined;
  let restore: () => void;
  beforeEach(() => {
    // jsdom has no layout: the list is 400 px tall and every row 100 px.
    const original = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.classList.contains("t-list") ? VIEW_PX : this.classList.contains("t-row") ? ROW_PX : 0;
      },
    });
    restore = () => {
      if (original) Object.defineProperty(HTMLElement.prototype, "offsetHeight", original);
    };
  });
  afterEach(() => {
    mounted?.unmount();
    mounted = undefined;
    restore();
  });

  it("builds a row once while it stays drawn: a scroll builds only the rows coming into the range", () => {
    const items = Array.from({ length: 300 }, (_, i) => `file-${i}`);
    const row = vi.fn((item: string) => <span>{item}</span>);
    mounted = mount(
      <VirtualList
        items={items}
        className="t-list"
        rowClass="t-row"
        estimatePx={ROW_PX}
        layout={{ paddingStartPx: 0, paddingEndPx: 0, gapPx: 0 }}
        unmeasuredPx={VIEW_PX}
        leftOut={0}
        row={row}
        rowId={(item) => item}
        rowKind="file"
      />,
    );
    const list = $(mounted.container, ".t-list");
    let top = 0;
    Object.defineProperty(list, "scrollTop", { configurable: true, get: () => top });
    const drawn = () => $$(list, ".t-row").map((r) => Number(r.dataset.index));
    expect(drawn()[0]).toBe(0);
    for (top = ROW_PX; top <= 40 * ROW_PX; top += ROW_PX / 4) {
      act(() => {
        list.dispatchEvent(new Event("scroll"));
      });
    }
    const shown = drawn();
    expect(shown[0]).toBeGreaterThan(20);
    expect($(list, `[data-index="${shown[0]}"]`).textContent).toBe(`file-${shown[0]}`);
    // every row drawn on the way was built once: a row the range kept was not built again
    const builds = new Map<string, number>();
    for (const [item] of row.mock.calls) builds.set(item, (builds.get(item) ?? 0) + 1);
    expect(Math.max(...builds.values())).toBe(1);
    expect(builds.size).toBeGreaterThan(40);
  });
});
