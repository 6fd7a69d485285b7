// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatHeader, type ChatHeaderProps } from "../../../ui/workspace/chrome/ChatHeader";
import { ChatSearchBar, type ChatSearchBarProps } from "../../../ui/workspace/chrome/ChatSearchBar";
import { CommandPalette, type CommandPaletteProps } from "../../../ui/workspace/chrome/CommandPalette";
import { buildPaletteItems, SLASH_COMMANDS } from "../../../ui/workspace/chrome/paletteItems";
import { $, $$, click, hover, mount, press, typeInto, type Mounted } from "./domHarness";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

describe("ChatHeader", () => {
  const props = (overrides: Partial<ChatHeaderProps> = {}): ChatHeaderProps => ({
    agent: null,
    iconStyle: "icons3d",
    sidebarOpen: true,
    inspectorOpen: false,
    liveVoiceActive: false,
    onToggleSidebar: vi.fn(),
    onOpenModelPicker: vi.fn(),
    onToggleLiveVoice: vi.fn(),
    onOpenSearch: vi.fn(),
    onToggleInspector: vi.fn(),
    onOpenCommandPalette: vi.fn(),
    ...overrides,
  });

  it("without an agent names the program, offline, and asks for a model", () => {
    mounted = mount(<ChatHeader {...props()} />);
    const el = mounted.container;
    expect($(el, ".orv-header-agent-name").textContent).toBe("Orv Desktop");
    expect($(el, ".orv-transport-pill").className).toBe("orv-transport-pill tone-offline");
    expect($(el, ".orv-transport-pill").textContent).toBe("Оффлайн");
    expect($(el, ".orv-model-pill-name").textContent).toBe("Выбрать модель");
    expect(el.querySelector(".orv-header-session-title")).toBeNull();
    expect(el.querySelector(".orv-reasoning-tag")).toBeNull();
  });

  it("shows the agent and calls each button's callback, marking the active toggles", () => {
    const p = props({
      agent: {
        id: "a",
        name: "Дом",
        online: true,
        unreadCount: 0,
        pendingApprovals: 0,
        transport: "relay-ru",
        latencyMs: 41,
        model: "m-large",
        reasoningEffort: "high",
      },
      sessionTitle: "План",
      inspectorOpen: true,
      liveVoiceActive: true,
    });
    mounted = mount(<ChatHeader {...p} />);
    const el = mounted.container;
    expect($(el, ".orv-transport-pill").textContent).toBe("Relay RU · 41 мс");
    // the agent's name is isolated from the text around it
    expect($(el, ".orv-header-agent-name bdi").textContent).toBe("Дом");
    expect($(el, ".orv-header-session-title").textContent).toBe("План");
    expect($(el, ".orv-reasoning-tag").textContent).toBe("high");
    const buttons = $$(el, ".orv-header-actions .orv-icon-btn");
    expect(buttons.map((b) => b.title)).toEqual(["Палитра команд (Cmd/Ctrl+K)", "Живой голос", "Поиск по диалогу (Cmd/Ctrl+F)", "Инспектор (Cmd/Ctrl+I)"]);
    expect(buttons.map((b) => b.className)).toEqual(["orv-icon-btn", "orv-icon-btn is-live-active", "orv-icon-btn", "orv-icon-btn is-active"]);
    for (const b of [$(el, '[aria-label="Переключить панель сессий"]'), $(el, ".orv-model-pill"), ...buttons]) click(b);
    for (const f of [p.onToggleSidebar, p.onOpenModelPicker, p.onOpenCommandPalette, p.onToggleLiveVoice, p.onOpenSearch, p.onToggleInspector]) {
      expect(f).toHaveBeenCalledTimes(1);
    }
  });
});

describe("ChatSearchBar", () => {
  const props = (overrides: Partial<ChatSearchBarProps> = {}): ChatSearchBarProps => ({
    open: true,
    query: "",
    currentIndex: 0,
    totalMatches: 0,
    onQueryChange: vi.fn(),
    onStep: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  });

  it("focuses and selects the field on opening only", () => {
    const p = props({ open: false, query: "старый" });
    mounted = mount(<ChatSearchBar {...p} />);
    expect(mounted.container.innerHTML).toBe("");
    mounted.rerender(<ChatSearchBar {...p} open />);
    const field = $(mounted.container, "input") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 6]);
    field.blur();
    mounted.rerender(<ChatSearchBar {...p} open query="старый!" />);
    expect(document.activeElement).not.toBe(field);
  });

  it.each([
    [{ query: "", totalMatches: 0 }, null, true],
    [{ query: "   ", totalMatches: 0 }, null, true],
    [{ query: "zz", totalMatches: 0, currentIndex: -1 }, "0 / 0", true],
    [{ query: "aa", totalMatches: 3, currentIndex: 1 }, "2 / 3", false],
  ])("counter and buttons for %j", (state, counter, disabled) => {
    mounted = mount(<ChatSearchBar {...props(state)} />);
    expect(mounted.container.querySelector(".orv-search-count")?.textContent ?? null).toBe(counter);
    const [prev, next] = $$(mounted.container, ".orv-search-nav-btn") as HTMLButtonElement[];
    expect([prev?.disabled, next?.disabled]).toEqual([disabled, disabled]);
  });

  it("steps, closes and reports edits from its keys", () => {
    const p = props({ query: "a", totalMatches: 2 });
    mounted = mount(<ChatSearchBar {...p} />);
    const field = $(mounted.container, "input") as HTMLInputElement;
    const suppressed = [
      press(field, "Enter"),
      press(field, "Enter", { shiftKey: true }),
      press(field, "ArrowDown"),
      press(field, "ArrowUp"),
      press(field, "Escape"),
      press(field, "b"),
    ];
    expect(suppressed).toEqual([true, true, true, true, true, false]);
    expect(vi.mocked(p.onStep).mock.calls).toEqual([["next"], ["prev"], ["next"], ["prev"]]);
    expect(p.onClose).toHaveBeenCalledTimes(1);
    typeInto(field, "ab");
    expect(p.onQueryChange).toHaveBeenCalledWith("ab");
    click($(mounted.container, '[aria-label="Закрыть поиск"]'));
    expect(p.onClose).toHaveBeenCalledTimes(2);
  });
});

describe("CommandPalette", () => {
  const items = buildPaletteItems({ agents: [], sessions: [], models: [], slashCommands: SLASH_COMMANDS });
  const props = (overrides: Partial<CommandPaletteProps> = {}): CommandPaletteProps => ({
    open: true,
    items,
    onSelect: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  });
  const selected = (el: HTMLElement) => $(el, ".orv-palette-item.is-selected").querySelector(".orv-palette-title")?.textContent;

  it("wraps the selection with the arrows and chooses with Enter: onSelect, then onClose", () => {
    const order: string[] = [];
    const p = props({ onSelect: (item) => order.push(`select ${item.id}`), onClose: () => order.push("close") });
    mounted = mount(<CommandPalette {...p} />);
    const el = mounted.container;
    const field = $(el, "input");
    expect(selected(el)).toBe("/new");
    expect(press(field, "ArrowUp")).toBe(true);
    expect(selected(el)).toBe("/skills");
    press(field, "ArrowDown");
    expect(selected(el)).toBe("/new");
    press(field, "ArrowDown");
    expect($$(el, '[role="option"]').map((o) => o.getAttribute("aria-selected"))).toEqual(["false", "true", "false", "false", "false"]);
    expect(press(field, "Enter")).toBe(true);
    expect(order).toEqual(["select cmd:/model", "close"]);
  });

  it("with an empty result names the query as typed, and Enter does nothing", () => {
    const p = props();
    mounted = mount(<CommandPalette {...p} />);
    const field = $(mounted.container, "input") as HTMLInputElement;
    typeInto(field, "  нет такого ");
    expect($(mounted.container, ".orv-palette-empty").textContent).toBe("Ничего не найдено по запросу «  нет такого »");
    press(field, "ArrowDown");
    press(field, "ArrowUp");
    press(field, "Enter");
    expect(p.onSelect).not.toHaveBeenCalled();
    expect(p.onClose).not.toHaveBeenCalled();
    expect(press(field, "Escape")).toBe(true);
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it("chooses the pointed item, closes on a backdrop click but not on a click inside", () => {
    const p = props();
    mounted = mount(<CommandPalette {...p} />);
    const el = mounted.container;
    const options = $$(el, '[role="option"]');
    hover(options[3]!);
    expect(selected(el)).toBe("/status");
    click($(el, ".orv-palette-modal"));
    expect(p.onClose).not.toHaveBeenCalled();
    click($(el, ".orv-palette-backdrop"));
    expect(p.onClose).toHaveBeenCalledTimes(1);
    press($(el, "input"), "Enter");
    click(options[2]!);
    expect(vi.mocked(p.onSelect).mock.calls.map(([item]) => item.id)).toEqual(["cmd:/status", "cmd:/clear"]);
    expect(p.onClose).toHaveBeenCalledTimes(3);
  });

  it("reopens afresh: empty query, first item, focus on the next turn", () => {
    vi.useFakeTimers();
    const p = props();
    mounted = mount(<CommandPalette {...p} />);
    const field = () => $(mounted!.container, "input") as HTMLInputElement;
    typeInto(field(), "/s");
    press(field(), "ArrowDown");
    expect(selected(mounted.container)).toBe("/skills");
    mounted.rerender(<CommandPalette {...p} open={false} />);
    expect(mounted.container.innerHTML).toBe("");
    mounted.rerender(<CommandPalette {...p} open />);
    expect(field().value).toBe("");
    expect(selected(mounted.container)).toBe("/new");
    expect(document.activeElement).not.toBe(field());
    vi.runAllTimers();
    expect(document.activeElement).toBe(field());
  });

  it("scrolls the selection into view on arrow keys", () => {
    const scrolled: string[] = [];
    const scrollIntoView = vi.fn(function (this: HTMLElement) {
      scrolled.push(this.querySelector(".orv-palette-title")?.textContent ?? "");
    });
    Object.defineProperty(HTMLElement.prototype, "scrollIntoView", { value: scrollIntoView, configurable: true });
    try {
      mounted = mount(<CommandPalette {...props()} />);
      press($(mounted.container, "input"), "ArrowUp");
      expect(scrolled).toEqual(["/skills"]);
      expect(scrollIntoView).toHaveBeenCalledWith({ block: "nearest" });
    } finally {
      delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
  });
});
