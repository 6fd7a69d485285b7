// @vitest-environment jsdom
// Drawing errors held where they happen: a row that throws is a one-line placeholder with its id in
// the tooltip, logged once however often it is drawn again; a pane that throws is a note whose
// button draws it again; a dialog's note shows only while the dialog is open; a new record or key
// draws the row or pane afresh. The lists an agent fills put each of their rows behind one.
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { PaneBoundary, RETRY_TEXT, ROW_FAILED_TEXTS, RowBoundary, reportCaughtError, DrawingBoundary, type RowKind } from "../../../ui/kit/DrawingBoundary";
import { VirtualList } from "../../../ui/kit/virtualRows";
import { $, $$, click, mount, type Mounted } from "../workspace/domHarness";

let mounted: Mounted | undefined;
let errors: MockInstance<typeof console.error>;
beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  errors.mockRestore();
});

/** The console lines our boundaries wrote (React writes its own beside them in tests). */
const ourLogs = (fragment: string) => errors.mock.calls.filter(([first]) => typeof first === "string" && first.includes(fragment)).length;

interface Item {
  id: string;
  text: string;
  bad?: boolean;
}

function Cell({ item }: { item: Item }) {
  if (item.bad === true) throw new RangeError("Invalid time value");
  return <span className="t-cell">{item.text}</span>;
}

function Rows({ items, version = 0 }: { items: Item[]; version?: number }) {
  return (
    <div className="t-list" data-version={version}>
      {items.map((item) => (
        <div key={item.id} className="t-row">
          <RowBoundary kind="session" rowId={item.id} record={item}>
            {() => <Cell item={item} />}
          </RowBoundary>
        </div>
      ))}
    </div>
  );
}

describe("RowBoundary", () => {
  it("replaces only the failing row, with its id in the tooltip, and logs it once across redraws and remounts", () => {
    const items: Item[] = [
      { id: "a", text: "первое" },
      { id: "bomb-1", text: "бомба", bad: true },
      { id: "c", text: "третье" },
    ];
    mounted = mount(<Rows items={items} />);
    const list = $(mounted.container, ".t-list");
    expect($$(list, ".t-cell").map((cell) => cell.textContent)).toEqual(["первое", "третье"]);
    const placeholder = $(list, ".orv-row-failed");
    expect(placeholder.textContent).toBe(ROW_FAILED_TEXTS.session);
    expect(placeholder.title).toBe("bomb-1");
    // a redraw of the list with the same records, and a mount anew (a scroll away and back), log nothing more
    mounted.rerender(<Rows items={items} version={1} />);
    mounted.unmount();
    mounted = mount(<Rows items={[...items]} />);
    expect($$(mounted.container, ".orv-row-failed")).toHaveLength(1);
    expect(ourLogs('row "bomb-1"')).toBe(1);
  });

  it("draws a row again when its record changes, and fails it again only while the new one still throws", () => {
    const bad: Item = { id: "m2", text: "x", bad: true };
    mounted = mount(<Rows items={[bad]} />);
    expect($$(mounted.container, ".orv-row-failed")).toHaveLength(1);
    mounted.rerender(<Rows items={[{ ...bad, text: "исправлено", bad: false }]} />);
    expect($$(mounted.container, ".orv-row-failed")).toHaveLength(0);
    expect($(mounted.container, ".t-cell").textContent).toBe("исправлено");
    mounted.rerender(<Rows items={[{ ...bad }]} />);
    expect($$(mounted.container, ".orv-row-failed")).toHaveLength(1);
  });

  it.each<[RowKind, string]>([
    ["message", "Сообщение не удалось показать"],
    ["session", "Диалог не удалось показать"],
    ["agent", "Агента не удалось показать"],
    ["device", "Устройство не удалось показать"],
    ["task", "Задачу не удалось показать"],
  ])("a failed %s row's placeholder says what the row is", (kind, text) => {
    mounted = mount(
      <RowBoundary kind={kind} rowId="r1" record={{}}>
        {() => <Cell item={{ id: "r1", text: "", bad: true }} />}
      </RowBoundary>,
    );
    expect($(mounted.container, ".orv-row-failed").textContent).toBe(text);
  });

  it("holds a row of the kit's long list, the list and its other rows drawn", () => {
    const items: Item[] = Array.from({ length: 6 }, (_, i) => ({ id: `dev-${i}`, text: `устройство ${i}`, bad: i === 3 }));
    mounted = mount(
      <VirtualList
        items={items}
        className="t-virtual"
        rowClass="t-vrow"
        estimatePx={20}
        layout={{ paddingStartPx: 0, paddingEndPx: 0, gapPx: 0 }}
        unmeasuredPx={400}
        leftOut={0}
        row={(item) => <Cell item={item} />}
        rowId={(item) => item.id}
        rowKind="device"
      />,
    );
    const rows = $$(mounted.container, ".t-vrow");
    expect(rows).toHaveLength(6);
    expect(rows[3]?.querySelector(".orv-row-failed")?.getAttribute("title")).toBe("dev-3");
    expect(rows[3]?.textContent).toBe("Устройство не удалось показать");
    expect($$(mounted.container, ".t-cell")).toHaveLength(5);
  });
});

describe("PaneBoundary", () => {
  function Pane({ fail }: { fail: { on: boolean } }) {
    if (fail.on) throw new TypeError("Cannot convert object to primitive value");
    return <p className="t-pane">лента</p>;
  }

  it("shows a note in the pane's place; its button draws the pane again", () => {
    const fail = { on: true };
    mounted = mount(
      <div className="t-window">
        <PaneBoundary name="Лента сообщений" className="orv-chat-stream">
          {() => <Pane fail={fail} />}
        </PaneBoundary>
        <p className="t-other">рельс</p>
      </div>,
    );
    const note = $(mounted.container, ".orv-pane-failed.orv-chat-stream");
    expect(note.getAttribute("role")).toBe("alert");
    expect(note.textContent).toContain("Лента сообщений");
    expect($(mounted.container, ".t-other").textContent).toBe("рельс");
    // drawing again while it still throws keeps the note
    const retry = () => click($$(mounted!.container, "button").find((button) => button.textContent === RETRY_TEXT)!);
    retry();
    expect($$(mounted.container, ".orv-pane-failed")).toHaveLength(1);
    fail.on = false;
    retry();
    expect($$(mounted.container, ".orv-pane-failed")).toHaveLength(0);
    expect($(mounted.container, ".t-pane").textContent).toBe("лента");
    expect(ourLogs("Лента сообщений: the pane could not be drawn")).toBeGreaterThanOrEqual(2);
  });

  it("a dialog's note shows only while the dialog is open, closes it, and the next opening draws the dialog again", () => {
    const fail = { on: true };
    const onClose = vi.fn();
    const dialog = (open: boolean) => (
      <PaneBoundary name="Выбор модели" className="is-dialog" shown={open} resetKey={open} onClose={onClose}>
        {() => <Pane fail={fail} />}
      </PaneBoundary>
    );
    mounted = mount(dialog(false));
    expect(mounted.container.innerHTML).toBe("");
    mounted.rerender(dialog(true));
    expect($(mounted.container, ".orv-pane-failed.is-dialog").textContent).toContain("Выбор модели");
    click($$(mounted.container, "button").find((button) => button.textContent === "Закрыть")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    mounted.rerender(dialog(false));
    fail.on = false;
    mounted.rerender(dialog(true));
    expect($(mounted.container, ".t-pane").textContent).toBe("лента");
  });

  it("a new key (another agent shown) draws the pane again", () => {
    const fail = { on: true };
    const pane = (agent: string) => (
      <PaneBoundary name="Диалоги" resetKey={agent}>
        {() => <Pane fail={fail} />}
      </PaneBoundary>
    );
    mounted = mount(pane("a1"));
    expect($$(mounted.container, ".orv-pane-failed")).toHaveLength(1);
    fail.on = false;
    mounted.rerender(pane("a2"));
    expect($$(mounted.container, ".t-pane")).toHaveLength(1);
  });
});

describe("reportCaughtError", () => {
  it("leaves what our boundaries caught to them and writes the others'", () => {
    reportCaughtError(new Error("ours"), { errorBoundary: Object.create(DrawingBoundary.prototype) as unknown });
    expect(errors).not.toHaveBeenCalled();
    reportCaughtError(new Error("theirs"), { errorBoundary: {}, componentStack: "at X" });
    expect(errors).toHaveBeenCalledTimes(1);
  });
});
