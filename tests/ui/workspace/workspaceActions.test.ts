import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LETTER_SHORTCUTS,
  paletteActionById,
  paletteActionsOf,
  runWorkspaceAction,
  typedCommandAction,
  type ActionContext,
  type WorkspaceActionId,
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

  it("resolves only the ids the palette lists", () => {
    expect(paletteActionById("open-search")).toBe("open-search");
    expect(paletteActionById("toggle-palette")).toBeUndefined();
    expect(paletteActionById("custom")).toBeUndefined();
  });
});

/** A context that writes down what each action did: the controller's commands, the dialogs, the call and the panels. */
function recordingContext(online: boolean, failing = false) {
  const done: string[] = [];
  const command = (name: string) => (agentId: string) => {
    done.push(`${name} ${agentId}`);
    if (failing) throw new Error("Агент не подключён");
  };
  const note = (what: string) => () => void done.push(what);
  const context: ActionContext = {
    controller: {
      newSession: command("newSession"),
      stopReply: command("stopReply"),
      requestModels: command("requestModels"),
      requestChannels: command("requestChannels"),
      refreshDevices: command("refreshDevices"),
    },
    agent: { id: "a", online },
    showDialog: (kind) => void done.push(`dialog ${kind}`),
    toggleCall: note("call"),
    toggleSidebar: note("sidebar"),
    toggleInspector: note("inspector"),
    togglePalette: note("palette"),
    openSearch: note("search"),
  };
  return { context, done };
}

describe("each action's entry does its work", () => {
  afterEach(() => vi.restoreAllMocks());

  // every id once: what it does for a connected agent and for one that is not
  const WORK: Record<WorkspaceActionId, { online: string[]; offline: string[] }> = {
    "new-session": { online: ["newSession a"], offline: ["dialog pair"] },
    "toggle-sidebar": { online: ["sidebar"], offline: ["sidebar"] },
    "toggle-inspector": { online: ["inspector"], offline: ["inspector"] },
    "toggle-palette": { online: ["palette"], offline: ["palette"] },
    "open-search": { online: ["search"], offline: ["search"] },
    "toggle-voice": { online: ["call"], offline: ["call"] },
    "open-pairing": { online: ["dialog pair"], offline: ["dialog pair"] },
    "open-channels": { online: ["dialog channels", "requestChannels a"], offline: ["dialog pair"] },
    "open-settings": { online: ["dialog settings", "refreshDevices a"], offline: ["dialog settings"] },
    "open-model-picker": { online: ["requestModels a", "dialog models"], offline: ["dialog pair"] },
    "stop-reply": { online: ["stopReply a"], offline: ["stopReply a"] },
  };

  it.each(Object.entries(WORK))("%s", (id, { online, offline }) => {
    for (const [connected, expected] of [
      [true, online],
      [false, offline],
    ] as const) {
      const { context, done } = recordingContext(connected);
      runWorkspaceAction(id as WorkspaceActionId, context);
      expect(done, connected ? "online" : "offline").toEqual(expected);
    }
  });

  it.each([
    ["new-session", "a new session"],
    ["stop-reply", "stopping the reply"],
    ["open-model-picker", "asking for the models"],
    ["open-channels", "asking for the channels"],
    ["open-settings", "asking for the devices"],
  ] as const)("%s: a command the link refuses is logged, and the rest of the action still happens", (id, what) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { context, done } = recordingContext(true, true);
    expect(() => runWorkspaceAction(id, context)).not.toThrow();
    expect(done).toEqual(WORK[id].online);
    expect(warn).toHaveBeenCalledWith(`${what} failed`, expect.objectContaining({ message: "Агент не подключён" }));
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
