// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AgentSummary, SessionView } from "../../../ui/state/viewRecords";
import { AgentRail, type AgentRailProps } from "../../../ui/workspace/chrome/AgentRail";
import { SessionSidebar, type SessionSidebarProps } from "../../../ui/workspace/chrome/SessionSidebar";
import { GearIcon } from "../../../ui/kit/lineIcons";
import { ThemedIcon } from "../../../ui/kit/ThemedIcon";
import { $, $$, click, drag, fire, mount, press, typeInto, type Mounted } from "./domHarness";
import { MARKS_PER_CHARACTER } from "../../../ui/workspace/stream/bubbleBounds";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

const agent = (i: number, extra: Partial<AgentSummary> = {}): AgentSummary => ({
  id: `a${i}`,
  name: `Agent ${i}`,
  online: true,
  unreadCount: 0,
  pendingApprovals: 0,
  transport: "lan",
  latencyMs: 8,
  ...extra,
});

function rail(overrides: Partial<AgentRailProps> = {}) {
  const props: AgentRailProps = {
    agents: [agent(1), agent(2)],
    activeAgentId: "a1",
    iconStyle: "icons3d",
    onSelectAgent: vi.fn(),
    onDropFilesOnAgent: vi.fn(),
    onOpenPairing: vi.fn(),
    onOpenChannels: vi.fn(),
    onOpenSettings: vi.fn(),
    ...overrides,
  };
  mounted = mount(<AgentRail {...props} />);
  return { props, el: mounted.container };
}

describe("ThemedIcon", () => {
  it("falls back to its line icon on a load error and tries again when the style or name changes", () => {
    mounted = mount(<ThemedIcon iconStyle="icons3d" name="settings" fallback={GearIcon} size={20} />);
    const img = $(mounted.container, "img");
    expect(img.getAttribute("src")).toBe("/assets/icons3d/settings.png");
    expect(img.getAttribute("alt")).toBe("");
    fire(img, "error");
    expect(mounted.container.querySelector("img")).toBeNull();
    const svg = $(mounted.container, "svg");
    expect([svg.getAttribute("aria-hidden"), svg.getAttribute("width")]).toEqual(["true", "20"]);

    mounted.rerender(<ThemedIcon iconStyle="icons-vice" name="settings" fallback={GearIcon} size={20} />);
    expect($(mounted.container, "img").getAttribute("src")).toBe("/assets/icons-vice/settings.png");
    fire($(mounted.container, "img"), "error");
    mounted.rerender(<ThemedIcon iconStyle="icons-vice" name="channels" fallback={GearIcon} size={20} />);
    expect($(mounted.container, "img").getAttribute("src")).toBe("/assets/icons-vice/channels.png");
  });
});

describe("AgentRail", () => {
  it("draws ten tabs at most, hotkeys and their title part for the first nine", () => {
    const { el } = rail({ agents: Array.from({ length: 11 }, (_, i) => agent(i + 1)) });
    const tabs = $$(el, '[role="tab"]');
    expect(tabs).toHaveLength(10);
    expect(tabs[0]?.title).toBe("Agent 1 · LAN 8 мс (⌘1) — перетащите файлы сюда");
    expect(tabs[8]?.querySelector(".orv-rail-hotkey")?.textContent).toBe("9");
    expect(tabs[9]?.title).toBe("Agent 10 · LAN 8 мс — перетащите файлы сюда");
    expect(tabs[9]?.querySelector(".orv-rail-hotkey")).toBeNull();
    expect(tabs[0]?.className).toBe("orv-rail-item is-active");
    expect(tabs[0]?.getAttribute("aria-selected")).toBe("true");
    expect(tabs[1]?.getAttribute("aria-selected")).toBe("false");
  });

  it.each([
    [{ pendingApprovals: 3, unreadCount: 7 }, "3", true, "Ожидают подтверждения: 3"],
    [{ pendingApprovals: 0, unreadCount: 150 }, "99+", false, "Непрочитанных: 150"],
    [{ pendingApprovals: 0, unreadCount: 99 }, "99", false, "Непрочитанных: 99"],
    [{ pendingApprovals: 0, unreadCount: 0 }, null, false, null],
  ])("badge for %j", (counts, text, approval, title) => {
    const { el } = rail({ agents: [agent(1, counts)] });
    const badge = el.querySelector(".orv-rail-badge");
    expect(badge?.textContent ?? null).toBe(text);
    expect(badge?.classList.contains("is-approval") ?? false).toBe(approval);
    expect(badge?.getAttribute("title") ?? null).toBe(title);
  });

  it("shows initials without an avatar, the transport tone, the live ring", () => {
    const { el } = rail({ agents: [agent(1, { name: "my-agent", transport: "relay-se", latencyMs: undefined, liveCallActive: true })] });
    expect($(el, ".orv-rail-avatar").textContent).toBe("MA");
    expect($(el, ".orv-rail-transport-dot").className).toBe("orv-rail-transport-dot tone-caution");
    expect($(el, ".orv-rail-transport-dot").title).toBe("Relay SE");
    expect($(el, ".orv-rail-item").classList.contains("is-live")).toBe(true);
  });

  it("marks the drop target on enter and over, clears it on leave and drop, and hands over files only", () => {
    const { el, props } = rail();
    const [first, second] = $$(el, '[role="tab"]') as [HTMLElement, HTMLElement];
    expect(drag(first, "dragenter", [])).toBe(true);
    expect(first.classList.contains("is-drop-target")).toBe(true);
    drag(second, "dragleave");
    expect(first.classList.contains("is-drop-target")).toBe(true);
    drag(first, "dragleave");
    expect(first.classList.contains("is-drop-target")).toBe(false);

    expect(drag(second, "dragover")).toBe(true);
    expect(second.classList.contains("is-drop-target")).toBe(true);
    expect(drag(second, "drop")).toBe(true);
    expect(second.classList.contains("is-drop-target")).toBe(false);
    expect(props.onDropFilesOnAgent).not.toHaveBeenCalled();

    const file = new File(["x"], "notes.txt", { type: "text/plain" });
    drag(second, "drop", [file]);
    expect(props.onDropFilesOnAgent).toHaveBeenCalledTimes(1);
    expect(props.onDropFilesOnAgent).toHaveBeenCalledWith("a2", [expect.objectContaining({ file, name: "notes.txt" })]);
  });

  it("selects on click and calls the footer actions", () => {
    const { el, props } = rail();
    click($$(el, '[role="tab"]')[1]!);
    expect(props.onSelectAgent).toHaveBeenCalledWith("a2");
    click($(el, '[aria-label="Подключить агента"]'));
    click($(el, '[aria-label="Внешние каналы"]'));
    click($(el, '[aria-label="Настройки"]'));
    expect([props.onOpenPairing, props.onOpenChannels, props.onOpenSettings].map((f) => vi.mocked(f).mock.calls.length)).toEqual([1, 1, 1]);
  });
});

const session = (id: string, title: string, updatedAt: number, extra: Partial<SessionView> = {}): SessionView => ({
  id,
  title,
  agentId: "a1",
  preview: "",
  updatedAt,
  ...extra,
});

function sidebar(overrides: Partial<SessionSidebarProps> = {}) {
  const props: SessionSidebarProps = {
    agent: agent(1),
    sessions: [session("s1", "Первый", Date.now() - 1000), session("s2", "Второй", Date.now() - 5000, { pinned: true, preview: "итоги" })],
    activeSessionId: "s1",
    iconStyle: "icons3d",
    onSelectSession: vi.fn(),
    onNewSession: vi.fn(),
    onTogglePinSession: vi.fn(),
    ...overrides,
  };
  mounted = mount(<SessionSidebar {...props} />);
  return { props, el: mounted.container };
}

describe("SessionSidebar", () => {
  it("draws a preview's stacked accents thinned out, as a bubble draws them", () => {
    const { el } = sidebar({ sessions: [session("s1", "Первый", Date.now(), { preview: `a${"\u0301".repeat(159)}` })] });
    expect($(el, ".orv-session-preview").textContent).toBe(`a${"\u0301".repeat(MARKS_PER_CHARACTER)}`);
  });

  it("lists pinned sessions first under their labels and opens rows by click, Enter and Space", () => {
    const { el, props } = sidebar();
    expect($$(el, ".orv-sidebar-section-label, .orv-session-title").map((e) => e.textContent)).toEqual(["Закреплённые", "Второй", "Диалоги", "Первый"]);
    const rows = $$(el, ".orv-session-item");
    expect(rows.map((r) => r.className)).toEqual(["orv-session-item", "orv-session-item is-active"]);
    expect(rows.map((r) => $(r, ".orv-session-preview").textContent)).toEqual(["итоги", "Пустой диалог"]);
    click(rows[0]!);
    expect(press(rows[1]!, "Enter")).toBe(true);
    expect(press(rows[1]!, " ")).toBe(true);
    expect(press(rows[1]!, "a")).toBe(false);
    expect(vi.mocked(props.onSelectSession).mock.calls).toEqual([["s2"], ["s1"], ["s1"]]);
  });

  it("toggles a pin without opening the row", () => {
    const { el, props } = sidebar();
    const pin = $(el, ".orv-session-pin-btn.is-pinned");
    expect(pin.getAttribute("aria-label")).toBe("Открепить диалог");
    click(pin);
    press(pin, "Enter");
    expect(props.onTogglePinSession).toHaveBeenCalledWith("s2");
    expect(props.onSelectSession).not.toHaveBeenCalled();
  });

  it("has no pin buttons without the callback and no section labels without pinned sessions", () => {
    const { el } = sidebar({ onTogglePinSession: undefined, sessions: [session("s1", "Один", 0, { unreadCount: 4 })] });
    expect(el.querySelector(".orv-session-pin-btn")).toBeNull();
    expect(el.querySelector(".orv-sidebar-section-label")).toBeNull();
    expect($(el, ".orv-session-unread").textContent).toBe("4");
  });

  it("filters by the typed text, clears it, and names the empty states", () => {
    const { el } = sidebar();
    const field = $(el, 'input[aria-label="Поиск по истории диалогов"]') as HTMLInputElement;
    typeInto(field, "ИТОГ");
    expect($$(el, ".orv-session-title").map((e) => e.textContent)).toEqual(["Второй"]);
    typeInto(field, "нет такого");
    expect($(el, ".orv-sidebar-empty").textContent).toBe("Совпадений не найдено");
    click($(el, '[aria-label="Очистить поиск"]'));
    expect(field.value).toBe("");
    expect(el.querySelector('[aria-label="Очистить поиск"]')).toBeNull();
    expect($$(el, ".orv-session-item")).toHaveLength(2);
  });

  it("without agent or sessions shows the placeholders; blank filter text still says no match", () => {
    const { el, props } = sidebar({ agent: null, sessions: [] });
    expect($(el, ".orv-sidebar-agent-name").textContent).toBe("Агент не выбран");
    expect($(el, ".orv-sidebar-empty").textContent).toBe("Нет диалогов. Нажмите «Новый диалог».");
    typeInto($(el, "input") as HTMLInputElement, "  ");
    expect($(el, ".orv-sidebar-empty").textContent).toBe("Совпадений не найдено");
    click($(el, ".orv-btn-new-chat"));
    expect(props.onNewSession).toHaveBeenCalledTimes(1);
  });
});
