// The user's preferences of the main window: one record stored whole as JSON text under
// "desktop.settings" in the window's synchronous key-value storage. Fields the window does not know
// stay in the record.

export const SETTINGS_KEY = "desktop.settings";

export type LiveVoiceMode = "hands-free" | "push-to-talk";

export interface DesktopSettings {
  theme: string;
  font: string;
  iconStyle: string;
  enterToSend: boolean;
  quickLauncherHotkey: string;
  pttHotkey: string;
  liveVoiceMode: LiveVoiceMode;
  appLockEnabled: boolean;
  /** Minutes without input before the window locks; under 1 counts as 1. */
  appLockTimeoutMin: number;
  autoUpdateEnabled: boolean;
  notificationsEnabled: boolean;
  /** The stored PIN hash; absent until a PIN is set. */
  appLockPinHash?: string;
}

/** The window's synchronous storage (its `localStorage` in the program). */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const DEFAULT_DESKTOP_SETTINGS: Readonly<DesktopSettings> = Object.freeze({
  theme: "warm-dark",
  font: "inter",
  iconStyle: "icons3d",
  enterToSend: true,
  quickLauncherHotkey: "CommandOrControl+Space",
  pttHotkey: "Space",
  liveVoiceMode: "hands-free",
  appLockEnabled: false,
  appLockTimeoutMin: 5,
  autoUpdateEnabled: true,
  notificationsEnabled: true,
});

/**
 * The stored record laid over the defaults, one level deep: a stored field wins (even a stored
 * null), an absent one keeps its default. Anything unreadable gives the defaults and leaves the
 * stored text alone until the next save.
 */
export function loadDesktopSettings(storage: SettingsStorage): DesktopSettings {
  try {
    const stored: unknown = JSON.parse(storage.getItem(SETTINGS_KEY) ?? "{}");
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_DESKTOP_SETTINGS };
    return { ...DEFAULT_DESKTOP_SETTINGS, ...(stored as Partial<DesktopSettings>) };
  } catch {
    return { ...DEFAULT_DESKTOP_SETTINGS };
  }
}

/** Writes the whole record; a refused write (a full store, say) throws to the caller. */
export function saveDesktopSettings(settings: DesktopSettings, storage: SettingsStorage): void {
  storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
}
