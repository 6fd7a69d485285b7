// The workspace's actions in one table: each has one id, the label and key hint the palette shows,
// the Cmd/Ctrl letter the keyboard map binds and the keyboard map's name for it. The shell gives
// each id its runner once; the keyboard map, the palette and the header all run the same entry.
import type { PaletteAction } from "./paletteItems";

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
  | "open-model-picker";

/** The keyboard map's names of the actions a Cmd/Ctrl letter runs. */
export type LetterShortcut = "new_session" | "toggle_sidebar" | "toggle_inspector" | "toggle_command_palette" | "open_chat_search";

/** What the labels follow. */
export interface WorkspaceActionFlags {
  sidebarOpen: boolean;
  inspectorOpen: boolean;
  liveVoiceActive: boolean;
}

interface ActionEntry {
  id: WorkspaceActionId;
  /** The palette's title; absent for actions the palette does not list. */
  label?: (flags: WorkspaceActionFlags) => string;
  subtitle?: string;
  /** The key hint the palette shows. */
  hint?: string;
  /** With Cmd/Ctrl this letter runs the action. */
  letter?: { key: string; shortcut: LetterShortcut };
}

// In the palette's order; the letters in the order the keyboard map tries them.
const ACTION_TABLE: readonly ActionEntry[] = [
  {
    id: "new-session",
    label: () => "Новый диалог",
    subtitle: "Создать чистую сессию с активным агентом",
    hint: "⌘N",
    letter: { key: "n", shortcut: "new_session" },
  },
  {
    id: "toggle-sidebar",
    label: (f) => (f.sidebarOpen ? "Скрыть панель сессий" : "Показать панель сессий"),
    hint: "⌘B",
    letter: { key: "b", shortcut: "toggle_sidebar" },
  },
  {
    id: "toggle-inspector",
    label: (f) => (f.inspectorOpen ? "Скрыть Инспектор" : "Открыть Инспектор"),
    hint: "⌘I",
    letter: { key: "i", shortcut: "toggle_inspector" },
  },
  { id: "toggle-palette", letter: { key: "k", shortcut: "toggle_command_palette" } },
  { id: "open-search", label: () => "Поиск по текущему диалогу", hint: "⌘F", letter: { key: "f", shortcut: "open_chat_search" } },
  {
    id: "toggle-voice",
    label: (f) => (f.liveVoiceActive ? "Завершить Живой голос" : "Начать Живой голос"),
    subtitle: "Дуплексный голосовой звонок",
  },
  { id: "open-pairing", label: () => "Подключить нового агента", subtitle: "Локальный автопоиск, QR-код или ссылка" },
  { id: "open-channels", label: () => "Внешние каналы", subtitle: "Почта, Telegram, WhatsApp" },
  { id: "open-settings", label: () => "Настройки Orv Desktop", subtitle: "Темы, шрифты, горячие клавиши, безопасность" },
  { id: "open-model-picker" },
];

/** The Cmd/Ctrl letters and what each runs, in the order the keyboard map tries them. */
export const LETTER_SHORTCUTS: readonly { key: string; shortcut: LetterShortcut }[] = ACTION_TABLE.flatMap((a) => (a.letter ? [a.letter] : []));

/** One action as the shell offers it: `enabled` is false while nothing is given to run it. */
export interface WorkspaceAction {
  id: WorkspaceActionId;
  label?: string;
  subtitle?: string;
  hint?: string;
  enabled: boolean;
  run(): void;
}

export type WorkspaceActionRunners = Readonly<Record<WorkspaceActionId, (() => void) | undefined>>;

/** The shell's actions, in the table's order; a disabled action's `run` does nothing. */
export function buildWorkspaceActions(flags: WorkspaceActionFlags, runners: WorkspaceActionRunners): WorkspaceAction[] {
  return ACTION_TABLE.map((entry) => {
    const runner = runners[entry.id];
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

/** The action a palette entry's id names; ids of other entries (the application's own) give none. */
export function paletteActionById(actions: readonly WorkspaceAction[], id: string): WorkspaceAction | undefined {
  return actions.find((a) => a.id === id && a.label !== undefined);
}

/** The action a Cmd/Ctrl letter of the keyboard map runs. */
export function actionOfShortcut(actions: readonly WorkspaceAction[], shortcut: LetterShortcut): WorkspaceAction | undefined {
  const id = ACTION_TABLE.find((a) => a.letter?.shortcut === shortcut)?.id;
  return actions.find((a) => a.id === id);
}
