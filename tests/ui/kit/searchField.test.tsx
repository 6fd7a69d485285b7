// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SearchField, type SearchFieldProps } from "../../../ui/kit/SearchField";
import { $, $$, click, mount, press, typeInto, type Mounted } from "../workspace/domHarness";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

/** The field as a screen holds it: the text lives in the screen's state. */
function Held(props: Omit<SearchFieldProps, "value" | "onChange"> & { initial: string; onText: (text: string) => void }) {
  const { initial, onText, ...rest } = props;
  const [text, setText] = useState(initial);
  return (
    <SearchField
      {...rest}
      value={text}
      onChange={(next) => {
        setText(next);
        onText(next);
      }}
    />
  );
}

describe("SearchField", () => {
  it("shows the clear button only while the field holds text, and the button empties it", () => {
    const onText = vi.fn();
    mounted = mount(
      <Held
        rowClass="row"
        iconSizePx={14}
        placeholder="Поиск"
        label="Поиск"
        clear={{ className: "clear", label: "Очистить поиск", content: "×" }}
        initial=""
        onText={onText}
      />,
    );
    const el = mounted.container;
    const field = $(el, "input") as HTMLInputElement;
    expect($$(el, ".clear")).toHaveLength(0);
    typeInto(field, "план");
    expect(onText).toHaveBeenLastCalledWith("план");
    const clear = $(el, ".clear");
    expect(clear.getAttribute("aria-label")).toBe("Очистить поиск");
    click(clear);
    expect(onText).toHaveBeenLastCalledWith("");
    expect(field.value).toBe("");
    expect($$(el, ".clear")).toHaveLength(0);
  });

  it("draws the row in order: magnifier, field, clear button, then what the screen adds", () => {
    mounted = mount(
      <SearchField
        rowClass="row"
        role="search"
        rowLabel="Поиск по диалогу"
        iconClass="icon"
        iconSizePx={17}
        value="a"
        placeholder="Найти"
        onChange={vi.fn()}
        clear={{ className: "clear", content: "Очистить" }}
      >
        <span className="chip">ESC</span>
      </SearchField>,
    );
    const row = $(mounted.container, ".row");
    expect([row.getAttribute("role"), row.getAttribute("aria-label")]).toEqual(["search", "Поиск по диалогу"]);
    expect([...row.children].map((child) => child.tagName.toLowerCase() + (child.getAttribute("class") ? `.${child.getAttribute("class")}` : ""))).toEqual([
      "svg.lucide lucide-search icon",
      "input",
      "button.clear",
      "span.chip",
    ]);
    expect($(row, "svg").getAttribute("width")).toBe("17");
  });

  it("hands the field's keys to the screen", () => {
    const onKeyDown = vi.fn((event: { key: string; preventDefault(): void }) => event.preventDefault());
    mounted = mount(<SearchField rowClass="row" iconSizePx={14} value="" placeholder="Найти" onChange={vi.fn()} onKeyDown={onKeyDown} />);
    expect(press($(mounted.container, "input"), "Enter")).toBe(true);
    expect(onKeyDown).toHaveBeenCalledTimes(1);
  });
});
