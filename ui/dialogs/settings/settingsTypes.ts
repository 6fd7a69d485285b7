// What the settings drawer is given: how a change of the settings record is handed over, its tabs,
// and the answer of an update check.
import type { DesktopSettings } from "../../state/settings/desktopSettings";

export type SettingsUpdate = Partial<DesktopSettings>;
export type UpdateSettings = (partial: SettingsUpdate) => void;

/**
 * Hands one change to the owner. The owner throws (or rejects) when the storage refuses the write;
 * the record and so every control then stay as they were, and a synchronous refusal is told by the
 * false.
 */
export function tryUpdateSettings<P>(onUpdateSettings: (partial: P) => void | Promise<void>, partial: P): boolean {
  try {
    void Promise.resolve(onUpdateSettings(partial)).catch(() => undefined);
    return true;
  } catch {
    return false;
  }
}

export type SettingsTabId = "appearance" | "devices" | "input" | "security";

export type { UpdateCheckResult } from "./updateCheck";
