// The workspace's actions in one table: each has one id, what runs it, the label and key hint the
// palette shows, the Cmd/Ctrl letter the keyboard map binds and the command that, typed into the
// composer, runs it. Every entry point (keys, palette, its slash commands, header, sidebar, rail,
// composer) runs an action by its id through this table.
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

/**
 * What the actions run: the application's callbacks (any may be absent) and the shell's own panels.
 */
export interface WorkspaceActionContext {
  onNewSession: () => void;
  onToggleLiveVoice?: () => void;
  onOpenPairing?: () => void;
  onOpenChannels?: () => void;
  onOpenSettings?: () => void;
  onOpenModelPicker?: () => void;
  onStopStreaming?: () => void;
  toggleSidebar: () => void;
  toggleInspector: () => void;
  togglePalette: () => void;
  openSearch: () => void;
}

interface ActionEntry {
  id: WorkspaceActionId;
  /** What runs the action; none while the application gives nothing to run it. */
  run: (context: WorkspaceActionContext) => (() => void) | undefined;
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

// In the palette's order; the letters in the order the keyboard map tries them.
const ACTION_TABLE: readonly ActionEntry[] = [
  {
    id: "new-session",
    run: (c) => c.onNewSession,
    label: () => "Новый диалог",
    subtitle: "Создать чистую сессию с активным агентом",
    hint: "⌘N",
    letter: "n",
    typed: "/new",
  },
  {
    id: "toggle-sidebar",
    run: (c) => c.toggleSidebar,
    label: (f) => (f.sidebarOpen ? "Скрыть панель сессий" : "Показать панель сессий"),
    hint: "⌘B",
    letter: "b",
  },
  {
    id: "toggle-inspector",
    run: (c) => c.toggleInspector,
    label: (f) => (f.inspectorOpen ? "Скрыть Инспектор" : "Открыть Инспектор"),
    hint: "⌘I",
    letter: "i",
  },
  { id: "toggle-palette", run: (c) => c.togglePalette, letter: "k" },
  { id: "open-search", run: (c) => c.openSearch, label: () => "Поиск по текущему диалогу", hint: "⌘F", letter: "f" },
  {
    id: "toggle-voice",
    run: (c) => c.onToggleLiveVoice,
    label: (f) => (f.liveVoiceActive ? "Завершить Живой голос" : "Начать Живой голос"),
    subtitle: "Дуплексный голосовой звонок",
  },
  { id: "open-pairing", run: (c) => c.onOpenPairing, label: () => "Подключить нового агента", subtitle: "Локальный автопоиск, QR-код или ссылка" },
  { id: "open-channels", run: (c) => c.onOpenChannels, label: () => "Внешние каналы", subtitle: "Почта, Telegram, WhatsApp" },
  { id: "open-settings", run: (c) => c.onOpenSettings, label: () => "Настройки Orv Desktop", subtitle: "Темы, шрифты, горячие клавиши, безопасность" },
  { id: "open-model-picker", run: (c) => c.onOpenModelPicker, typed: "/model" },
  { id: "stop-reply", run: (c) => c.onStopStreaming, typed: "/stop" },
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

/** One action as the shell offers it: `enabled` is false while nothing is given to run it. */
export interface WorkspaceAction {
  id: WorkspaceActionId;
  label?: string;
  subtitle?: string;
  hint?: string;
  enabled: boolean;
  run(): void;
}

/** The shell's actions, in the table's order; a disabled action's `run` does nothing. */
export function buildWorkspaceActions(flags: WorkspaceActionFlags, context: WorkspaceActionContext): WorkspaceAction[] {
  return ACTION_TABLE.map((entry) => {
    const runner = entry.run(context);
    return {
      id: entry.id,
      label: entry.label?.(flags),
      subtitle: entry.subtitle,
      hint: entry.hint,
      enabled: runner !== undefined,
      run: () => runner?.(),
    };
  });
}

/** The actions the palette lists, as its entries, titled for these flags. */
export function paletteActionsOf(flags: WorkspaceActionFlags): PaletteAction[] {
  return ACTION_TABLE.flatMap((a) => (a.label === undefined ? [] : [{ id: a.id, title: a.label(flags), subtitle: a.subtitle, shortcut: a.hint }]));
}

/** The action a palette entry's id names; ids the palette does not list give none. */
export function paletteActionById(actions: readonly WorkspaceAction[], id: string): WorkspaceAction | undefined {
  return actions.find((a) => a.id === id && a.label !== undefined);
}
