// The workspace's actions in one table: each has one id, what it does, the label and key hint the
// palette shows, the Cmd/Ctrl letter the keyboard map binds and the command that, typed into the
// composer, runs it. Keys, the palette and its slash commands, header, sidebar, rail and composer run
// an action by its id through this table, and the entry itself does the work: on the controller for
// the active agent, on the window's dialogs and call, or on the shell's own panels.
//
// The controller's commands are not guarded: an agent that is not connected fails them with
// "Агент не подключён", which is logged and not shown. Where an action needs a connected agent,
// it opens the pairing dialog instead while the agent is offline.
import type { DesktopController } from "../state/desktopController";
import { quietly } from "../kit/quietly";
import type { PaletteAction } from "./chrome/paletteItems";

export type WorkspaceActionId =
  | "new-session"
  | "toggle-sidebar"
  | "toggle-inspector"
  | "toggle-palette"
  | "open-search"
  | "toggle-voice"
  | "open-pairing"
  | "open-channels"
  | "open-settings"
  | "open-model-picker"
  | "stop-reply";

/** What the labels follow. */
export interface WorkspaceActionFlags {
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  liveVoiceActive: boolean;
}

/** The window's dialogs the actions open. */
export type WorkspaceDialog = "pair" | "settings" | "models" | "channels";

/** What the actions act on outside the shell; the application gives it. */
export interface ActionDeps {
  /** The controller's commands the actions send, always for `agent`. */
  controller: Pick<DesktopController, "newSession" | "stopReply" | "requestModels" | "requestChannels" | "refreshDevices">;
  /** The active agent (the empty id while there is none) and whether it is connected. */
  agent: { readonly id: string; readonly online: boolean };
  showDialog(kind: WorkspaceDialog): void;
  /** Starts the live call with the active agent, or ends the one running. */
  toggleCall(): void;
}

/** The shell's own panels, which it adds to the deps. */
interface ShellPanels {
  toggleSidebar(): void;
  toggleInspector(): void;
  togglePalette(): void;
  openSearch(): void;
}

export type ActionContext = ActionDeps & ShellPanels;

interface ActionEntry {
  id: WorkspaceActionId;
  /** What the action does. */
  run: (context: ActionContext) => void;
  /** The palette's title; absent for actions the palette does not list. */
  label?: (flags: WorkspaceActionFlags) => string;
  subtitle?: string;
  /** The key hint the palette shows. */
  hint?: string;
  /** With Cmd/Ctrl this letter runs the action. */
  letter?: string;
  /** Sent from the composer alone (trimmed, without attachments), this text runs the action instead of going out. */
  typed?: string;
}

/** Connected: the action; offline: the pairing dialog. */
function whenOnline(c: ActionContext, action: () => void): void {
  if (c.agent.online) action();
  else c.showDialog("pair");
}

// In the palette's order; the letters in the order the keyboard map tries them. A drawer opens
// first; a request its link can no longer carry is logged, and the drawer shows the link's state.
const ACTION_TABLE: readonly ActionEntry[] = [
  {
    id: "new-session",
    run: (c) => whenOnline(c, () => quietly("a new session", () => c.controller.newSession(c.agent.id))),
    label: () => "Новый диалог",
    subtitle: "Создать чистую сессию с активным агентом",
    hint: "⌘N",
    letter: "n",
    typed: "/new",
  },
  {
    id: "toggle-sidebar",
    run: (c) => c.toggleSidebar(),
    label: (f) => (f.sidebarOpen ? "Скрыть панель сессий" : "Показать панель сессий"),
    hint: "⌘B",
    letter: "b",
  },
  {
    id: "toggle-inspector",
    run: (c) => c.toggleInspector(),
    label: (f) => (f.inspectorOpen ? "Скрыть Инспектор" : "Открыть Инспектор"),
    hint: "⌘I",
    letter: "i",
  },
  { id: "toggle-palette", run: (c) => c.togglePalette(), letter: "k" },
  { id: "open-search", run: (c) => c.openSearch(), label: () => "Поиск по текущему диалогу", hint: "⌘F", letter: "f" },
  {
    id: "toggle-voice",
    run: (c) => c.toggleCall(),
    label: (f) => (f.liveVoiceActive ? "Завершить Живой голос" : "Начать Живой голос"),
    subtitle: "Дуплексный голосовой звонок",
  },
  {
    id: "open-pairing",
    run: (c) => c.showDialog("pair"),
    label: () => "Подключить нового агента",
    subtitle: "Локальный автопоиск, QR-код или ссылка",
  },
  {
    id: "open-channels",
    run: (c) =>
      whenOnline(c, () => {
        c.showDialog("channels");
        quietly("asking for the channels", () => c.controller.requestChannels(c.agent.id));
      }),
    label: () => "Внешние каналы",
    subtitle: "Почта, Telegram, WhatsApp",
  },
  {
    id: "open-settings",
    run: (c) => {
      c.showDialog("settings");
      if (c.agent.online) quietly("asking for the devices", () => c.controller.refreshDevices(c.agent.id));
    },
    label: () => "Настройки Orv Desktop",
    subtitle: "Темы, шрифты, горячие клавиши, безопасность",
  },
  {
    id: "open-model-picker",
    run: (c) =>
      whenOnline(c, () => {
        quietly("asking for the models", () => c.controller.requestModels(c.agent.id));
        c.showDialog("models");
      }),
    typed: "/model",
  },
  { id: "stop-reply", run: (c) => quietly("stopping the reply", () => c.controller.stopReply(c.agent.id)), typed: "/stop" },
];

/** The Cmd/Ctrl letters and the action each runs, in the order the keyboard map tries them. */
export const LETTER_SHORTCUTS: readonly { key: string; id: WorkspaceActionId }[] = ACTION_TABLE.flatMap((a) => (a.letter ? [{ key: a.letter, id: a.id }] : []));

/**
 * The action a text sent from the composer runs instead of going out, when it is exactly one of the
 * commands the workspace's own buttons send ("/new", "/model", "/stop") and carries no attachment:
 * as text the agent would act on it while the window knew nothing of it (a new session it never shows).
 */
export function typedCommandAction(text: string, attachmentCount: number): WorkspaceActionId | undefined {
  if (attachmentCount > 0) return undefined;
  return ACTION_TABLE.find((a) => a.typed !== undefined && a.typed === text.trim())?.id;
}

/** Runs the action `id`: its entry does the work. */
export function runWorkspaceAction(id: WorkspaceActionId, context: ActionContext): void {
  ACTION_TABLE.find((a) => a.id === id)?.run(context);
}

/** The actions the palette lists, as its entries, titled for these flags. */
export function paletteActionsOf(flags: WorkspaceActionFlags): PaletteAction[] {
  return ACTION_TABLE.flatMap((a) => (a.label === undefined ? [] : [{ id: a.id, title: a.label(flags), subtitle: a.subtitle, shortcut: a.hint }]));
}

/** The action a palette entry's id names; ids the palette does not list give none. */
export function paletteActionById(id: string): WorkspaceActionId | undefined {
  return ACTION_TABLE.find((a) => a.id === id && a.label !== undefined)?.id;
}
