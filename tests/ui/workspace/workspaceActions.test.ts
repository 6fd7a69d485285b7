import { describe, expect, it, vi } from "vitest";
import {
  buildWorkspaceActions,
  LETTER_SHORTCUTS,
  paletteActionById,
  paletteActionsOf,
  typedCommandAction,
  type WorkspaceActionContext,
} from "../../../ui/workspace/workspaceActions";

const CLOSED = { sidebarOpen: false, inspectorOpen: false, liveVoiceActive: false };
const OPEN = { sidebarOpen: true, inspectorOpen: true, liveVoiceActive: true };

describe("workspace actions", () => {
  it("lists the palette's eight actions in order, titled by the flags", () => {
    expect(paletteActionsOf(OPEN).map((a) => [a.id, a.title, a.shortcut])).toEqual([
      ["new-session", "Новый диалог", "⌘N"],
      ["toggle-sidebar", "Скрыть панель сессий", "⌘B"],
      ["toggle-inspector", "Скрыть Инспектор", "⌘I"],
      ["open-search", "Поиск по текущему диалогу", "⌘F"],
      ["toggle-voice", "Завершить Живой голос", undefined],
      ["open-pairing", "Подключить нового агента", undefined],
      ["open-channels", "Внешние каналы", undefined],
      ["open-settings", "Настройки Orv Desktop", undefined],
    ]);
    expect(
      paletteActionsOf(CLOSED)
        .slice(1, 3)
        .map((a) => a.title),
    ).toEqual(["Показать панель сессий", "Открыть Инспектор"]);
    expect(paletteActionsOf(CLOSED)[4]?.title).toBe("Начать Живой голос");
  });

  it("binds the five Cmd/Ctrl letters in the keyboard map's order", () => {
    expect(LETTER_SHORTCUTS.map((l) => `${l.key}:${l.id}`)).toEqual([
      "n:new-session",
      "b:toggle-sidebar",
      "i:toggle-inspector",
      "k:toggle-palette",
      "f:open-search",
    ]);
  });

  it("runs the given runner; an action without one is disabled and does nothing; only palette ids resolve", () => {
    const onNew = vi.fn();
    const panel = () => undefined;
    const context: WorkspaceActionContext = { onNewSession: onNew, toggleSidebar: panel, toggleInspector: panel, togglePalette: panel, openSearch: panel };
    const actions = buildWorkspaceActions(CLOSED, context);
    const byId = (id: string) => actions.find((a) => a.id === id);
    byId("new-session")?.run();
    expect(onNew).toHaveBeenCalledTimes(1);
    expect(byId("new-session")?.enabled).toBe(true);
    expect(byId("open-settings")?.enabled).toBe(false);
    expect(() => byId("open-settings")?.run()).not.toThrow();
    expect(paletteActionById(actions, "open-search")?.id).toBe("open-search");
    expect(paletteActionById(actions, "toggle-palette")).toBeUndefined();
    expect(paletteActionById(actions, "custom")).toBeUndefined();
  });
});

describe("a command typed into the composer", () => {
  it.each([
    ["/new", 0, "new-session"],
    [" /model\n", 0, "open-model-picker"],
    ["/stop", 0, "stop-reply"],
    ["/new", 1, undefined],
    ["/new please", 0, undefined],
    ["/model gpt", 0, undefined],
    ["/NEW", 0, undefined],
    ["/status", 0, undefined],
  ] as const)("%j with %i attachments runs %s", (text, attachments, id) => {
    expect(typedCommandAction(text, attachments)).toBe(id);
  });
});
