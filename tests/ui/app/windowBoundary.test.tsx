// @vitest-environment jsdom
// The main window's last boundary: a workspace that throws leaves the rail and a note; choosing
// another agent or the note's button draws the workspace again; files dropped on the rail meanwhile
// are counted on the note as not taken.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { refusedDropText, WINDOW_FAILED_TEXT, WindowBoundary, type WindowBoundaryProps } from "../../../ui/app/WindowBoundary";
import { RETRY_TEXT } from "../../../ui/kit/DrawingBoundary";
import type { AgentSummary } from "../../../ui/state/viewRecords";
import { $, $$, click, drag, mount, type Mounted } from "../workspace/domHarness";

const agent = (id: string): AgentSummary => ({ id, name: `Agent ${id}`, online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" });

let mounted: Mounted | undefined;
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.restoreAllMocks();
});

/** The window with a workspace that throws while `failing` holds the agent drawn. */
function windowOf(failing: Set<string>, overrides: Partial<WindowBoundaryProps> = {}) {
  const props = (activeAgentId: string): WindowBoundaryProps => ({
    agents: [agent("a"), agent("b")],
    activeAgentId,
    iconStyle: "icons3d",
    onSelectAgent: vi.fn(),
    showDialog: vi.fn(),
    reload: vi.fn(),
    children: () => {
      if (failing.has(activeAgentId)) throw new Error(`agent ${activeAgentId} cannot be drawn`);
      return <div className="workspace-drawn">{activeAgentId}</div>;
    },
    ...overrides,
  });
  mounted = mount(<WindowBoundary {...props("a")} />);
  const el = mounted.container;
  return {
    el,
    show: (activeAgentId: string) => mounted?.rerender(<WindowBoundary {...props(activeAgentId)} />),
    drawn: () => el.querySelector(".workspace-drawn")?.textContent ?? null,
    note: () => $$(el, "main[role=alert] .orv-pane-failed-text").map((span) => span.textContent),
  };
}

describe("WindowBoundary", () => {
  it("keeps the rail and a note when the workspace throws, and logs the error", () => {
    const view = windowOf(new Set(["a"]));
    expect(view.drawn()).toBeNull();
    expect(view.note()).toEqual([WINDOW_FAILED_TEXT]);
    expect($$(view.el, ".orv-rail-item")).toHaveLength(2);
    expect(console.error).toHaveBeenCalledWith("the workspace could not be drawn", expect.any(Error));
  });

  it.each([
    ["choosing another agent", (view: ReturnType<typeof windowOf>, failing: Set<string>) => (failing.clear(), view.show("b")), "b"],
    [
      `its "${RETRY_TEXT}" button`,
      (view: ReturnType<typeof windowOf>, failing: Set<string>) => (failing.clear(), click($(view.el, ".orv-pane-failed-actions button"))),
      "a",
    ],
  ])("draws the workspace again on %s", (_name, act, shown) => {
    const failing = new Set(["a"]);
    const view = windowOf(failing);
    expect(view.drawn()).toBeNull();
    act(view, failing);
    expect(view.drawn()).toBe(shown);
    expect(view.note()).toEqual([]);
  });

  it("draws the workspace of another agent while the failing one stays failed", () => {
    const view = windowOf(new Set(["a"]));
    view.show("b");
    expect(view.drawn()).toBe("b");
    view.show("a");
    expect(view.note()).toEqual([WINDOW_FAILED_TEXT]);
  });

  it("says how many files dropped on the rail were not taken, and does not switch on a drop", () => {
    const onSelectAgent = vi.fn();
    const view = windowOf(new Set(["a"]), { onSelectAgent });
    const tab = $$(view.el, ".orv-rail-item")[1]!;
    drag(tab, "drop", [new File(["1"], "one.txt"), new File(["22"], "two.txt")]);
    expect(view.note()).toEqual([WINDOW_FAILED_TEXT, refusedDropText(2)]);
    drag(tab, "drop", [new File(["3"], "three.txt")]);
    expect(view.note()).toEqual([WINDOW_FAILED_TEXT, refusedDropText(3)]);
    expect(onSelectAgent).not.toHaveBeenCalled();
  });
});
