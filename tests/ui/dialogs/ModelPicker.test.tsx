// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModelPicker, type ModelPickerProps } from "../../../ui/dialogs/ModelPicker";
import { ProviderIcon } from "../../../ui/dialogs/ProviderIcon";
import type { PickerModel } from "../../../ui/dialogs/modelPickerHelpers";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MODELS: PickerModel[] = [
  { id: "a", label: "Alpha", provider: "openai", supportsReasoning: true },
  { id: "b", label: "Bravo", provider: "anthropic" },
  { id: "c", label: "Charlie", provider: "qwen", supportsReasoning: true },
  { id: "d", label: "Delta", provider: "ollama" },
  { id: "e", label: "Echo", provider: "vllm", contextWindow: 128_000 },
  { id: "f", label: "Foxtrot", provider: "gemini" },
  { id: "g", label: "Golf", provider: "deepseek" },
];

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function render(props: Partial<ModelPickerProps>): ModelPickerProps {
  const full: ModelPickerProps = { open: true, onClose: vi.fn(), models: MODELS, onSelectModel: vi.fn(), ...props };
  act(() => root.render(<ModelPicker {...full} />));
  return full;
}

const rows = () => [...container.querySelectorAll<HTMLElement>(".orv-model-item")];
const rowLabels = () => rows().map((row) => row.querySelector(".orv-model-name")?.textContent);
const highlighted = () => rows().findIndex((row) => row.classList.contains("is-highlighted"));
const search = () => container.querySelector<HTMLInputElement>('input[aria-label="Поиск модели"]') as HTMLInputElement;
const backdrop = () => container.querySelector<HTMLElement>(".orv-ps-backdrop") as HTMLElement;
const levelButtons = () => [...container.querySelectorAll<HTMLButtonElement>(".orv-ps-seg-btn")];

function press(target: Element, key: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function type(text: string): void {
  const input = search();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    setter?.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function click(element: Element): void {
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
}

describe("opening", () => {
  it("highlights the current model, focuses the search and resets a search left from last time", () => {
    const props = render({ selectedModelId: "e" });
    expect(highlighted()).toBe(4);
    expect(document.activeElement).toBe(search());
    type("o");
    expect(highlighted()).toBe(0);
    render({ ...props, open: false });
    expect(container.innerHTML).toBe("");
    render({ ...props, open: true });
    expect(search().value).toBe("");
    expect(rows()).toHaveLength(7);
    expect(highlighted()).toBe(4);
  });

  it("highlights the first row when the current model is not listed, and nothing with no models", () => {
    render({ selectedModelId: "zzz" });
    expect(highlighted()).toBe(0);
    act(() => root.unmount());
    root = createRoot(container);
    render({ models: [] });
    expect(highlighted()).toBe(-1);
    expect(container.textContent).toContain("Модели по запросу «» не найдены");
  });

  it("moves the highlight to the first row when the number of rows changes while open", () => {
    const props = render({ selectedModelId: "c" });
    expect(highlighted()).toBe(2);
    render({ ...props, models: MODELS.slice(0, 5) });
    expect(highlighted()).toBe(0);
    render({ ...props, models: [...MODELS.slice(0, 4), { id: "x", label: "Xray", provider: "p" }] });
    expect(highlighted()).toBe(0);
  });
});

describe("keys", () => {
  it("step and wrap the highlight, suppressing the caret movement", () => {
    render({ selectedModelId: "g" });
    const event = press(search(), "ArrowDown");
    expect(event.defaultPrevented).toBe(true);
    expect(highlighted()).toBe(0);
    press(search(), "ArrowUp");
    expect(highlighted()).toBe(6);
  });

  it("Enter picks the highlighted model even from a star button, then asks to close", () => {
    const props = render({ selectedModelId: "b" });
    const star = rows()[3]?.querySelector(".orv-star-btn") as HTMLElement;
    press(star, "Enter");
    expect(props.onSelectModel).toHaveBeenCalledWith(MODELS[1]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape closes; Enter on an empty list does nothing", () => {
    const props = render({});
    type("nothing matches");
    press(search(), "Enter");
    expect(props.onSelectModel).not.toHaveBeenCalled();
    expect(press(search(), "Escape").defaultPrevented).toBe(true);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("picking", () => {
  it("closes only after a pick that did not throw", () => {
    const onSelectModel = vi.fn(() => {
      throw new Error("not_connected");
    });
    const props = render({ onSelectModel });
    click(rows()[2] as HTMLElement);
    expect(onSelectModel).toHaveBeenCalledWith(MODELS[2]);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("waits for a pick that returns a promise and stays open when it rejects", async () => {
    let reject: (error: Error) => void = () => undefined;
    const props = render({ onSelectModel: () => new Promise<void>((_, no) => (reject = no)) });
    click(rows()[0] as HTMLElement);
    await act(async () => reject(new Error("send failed")));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("a click on the backdrop closes, a click in the panel does not", () => {
    const props = render({});
    click(container.querySelector(".orv-ps-modal") as HTMLElement);
    expect(props.onClose).not.toHaveBeenCalled();
    click(backdrop());
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("favourites", () => {
  it("refuses a seventh star with the notice; un-starring hides it and reports the rest", () => {
    const onChangeFavorites = vi.fn();
    const six = ["a", "b", "c", "d", "e", "f"];
    render({ favoriteModelIds: six, onChangeFavorites });
    expect(container.textContent).toContain("Избранное: 6/6");
    const starOf = (label: string) =>
      rows()
        .find((row) => row.textContent?.includes(label))
        ?.querySelector(".orv-star-btn") as HTMLElement;
    click(starOf("Golf"));
    expect(onChangeFavorites).not.toHaveBeenCalled();
    expect(container.querySelector('[role="status"]')?.textContent).toContain("не более 6 избранных моделей");
    click(starOf("Charlie"));
    expect(onChangeFavorites).toHaveBeenLastCalledWith(["a", "b", "d", "e", "f"]);
    expect(container.querySelector('[role="status"]')).toBeNull();
  });

  it("keeps its own favourites when the owner gives none, seeded from the entries", () => {
    const onSelectModel = vi.fn();
    render({ models: MODELS.map((entry) => ({ ...entry, favorite: entry.id === "d" })), onSelectModel });
    expect(rowLabels()[0]).toBe("Delta");
    const golfStar = rows()
      .find((row) => row.textContent?.includes("Golf"))
      ?.querySelector(".orv-star-btn") as HTMLElement;
    click(golfStar);
    expect(rowLabels().slice(0, 2)).toEqual(["Delta", "Golf"]);
    expect(golfStar.getAttribute("aria-pressed")).toBe("true");
    expect(onSelectModel).not.toHaveBeenCalled();
  });

  it("marks and stars both entries sharing an id", () => {
    const twins: PickerModel[] = [
      { id: "same", label: "Same", provider: "openai" },
      { id: "same", label: "Same", provider: "anthropic" },
    ];
    render({ models: twins, selectedModelId: "same", favoriteModelIds: ["same"] });
    expect(rows()).toHaveLength(2);
    expect(rows().every((row) => row.classList.contains("is-selected"))).toBe(true);
    expect(container.querySelectorAll(".orv-star-btn.is-fav")).toHaveLength(2);
  });
});

describe("reasoning level", () => {
  it("follows the highlighted model: disabled with a note for one without reasoning", () => {
    const onChangeReasoningEffort = vi.fn();
    render({ selectedModelId: "a", reasoningEffort: "medium", onChangeReasoningEffort });
    expect(levelButtons().map((button) => button.disabled)).toEqual([false, false, false, false, false]);
    expect(container.querySelector(".orv-ps-seg-btn.is-active")?.textContent).toBe("Средний");
    act(() => {
      rows()[1]?.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    });
    expect(levelButtons().every((button) => button.disabled)).toBe(true);
    expect(container.textContent).toContain("Модель «Bravo» не поддерживает настройку размышлений");
    act(() => {
      rows()[2]?.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    });
    click(levelButtons()[2] as HTMLElement);
    expect(onChangeReasoningEffort).toHaveBeenCalledWith("medium");
  });

  it("shows an unknown level as off and disables the control without a note when there is no model", () => {
    render({ models: [], reasoningEffort: "xhigh" });
    expect(container.querySelector(".orv-ps-seg-btn.is-active")?.textContent).toBe("Выкл");
    expect(levelButtons().every((button) => button.disabled)).toBe(true);
    expect(container.querySelector(".orv-ps-muted")).toBeNull();
  });
});

describe("ProviderIcon", () => {
  function Switcher({ first }: { first: string }) {
    const [provider, setProvider] = useState(first);
    return (
      <div>
        <button type="button" onClick={() => setProvider("anthropic")}>
          switch
        </button>
        <ProviderIcon provider={provider} />
      </div>
    );
  }

  it("shows two letters after a failed picture and tries the next provider's picture", () => {
    act(() => root.render(<Switcher first="My Cloud!" />));
    const image = container.querySelector("img") as HTMLImageElement;
    expect(image.getAttribute("src")).toBe("/assets/providers/mycloud.png");
    act(() => {
      image.dispatchEvent(new Event("error"));
    });
    expect(container.querySelector(".orv-provider-icon")?.textContent).toBe("MY");
    click(container.querySelector("button") as HTMLElement);
    expect(container.querySelector("img")?.getAttribute("src")).toBe("/assets/providers/anthropic.png");
  });

  it("shows AI for an empty provider whose picture fails", () => {
    act(() => root.render(<ProviderIcon provider="" />));
    act(() => {
      container.querySelector("img")?.dispatchEvent(new Event("error"));
    });
    expect(container.textContent).toBe("AI");
  });
});
