// The main window's settings record and its app lock: the only way the window changes its
// settings, lock now, unlock, and the inactivity lock. The lock acts only while a PIN hash of the
// stored form exists (else nothing could ever unlock the window); a live call counts as activity, so
// the inactivity timer waits while one runs and starts afresh when it ends.
import type { Clock } from "../../connection/platform/clock";
import type { Unsubscribe } from "../../connection/socketTypes";
import { loadDesktopSettings, saveDesktopSettings, type DesktopSettings, type SettingsStorage } from "./desktopSettings";
import { lockTimeoutMs, startInactivityTimer, type ActivitySource } from "./inactivityLock";
import { isStoredPinHash, upgradedPinHash } from "./pinHash";

export interface SettingsStoreOptions {
  storage: SettingsStorage;
  /** The window's input events. */
  activity: ActivitySource;
  clock: Clock;
}

export interface SettingsState {
  settings: DesktopSettings;
  locked: boolean;
}

/** Whether the record's PIN hash could unlock the window. */
export function lockAvailable(settings: DesktopSettings): boolean {
  return isStoredPinHash(settings.appLockPinHash);
}

export class SettingsStore {
  private state: SettingsState;
  private callActive = false;
  private readonly listeners = new Set<() => void>();
  private readonly lockListeners = new Set<() => void>();
  private stopTimer: (() => void) | null = null;
  private timerKey = "";
  private started = false;

  constructor(private readonly options: SettingsStoreOptions) {
    const settings = loadDesktopSettings(options.storage);
    this.state = { settings, locked: settings.appLockEnabled === true && lockAvailable(settings) };
  }

  /**
   * Starts following the inactivity rule (nothing listens to the window before); the returned
   * function stops it for good, for when the window's root goes away.
   */
  start(): () => void {
    this.started = true;
    this.followRule();
    return () => {
      this.started = false;
      this.followRule();
    };
  }

  /** The same record until the next change. */
  getState(): SettingsState {
    return this.state;
  }

  subscribe(listener: () => void): Unsubscribe {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Runs just before the window locks: the owner ends the live call and closes its dialogs. */
  onLock(listener: () => void): Unsubscribe {
    this.lockListeners.add(listener);
    return () => {
      this.lockListeners.delete(listener);
    };
  }

  /**
   * Lays `partial` over the record, stores it and makes it current; turning the lock on locks the
   * window. A refused write throws and changes nothing.
   */
  updateSettings(partial: Partial<DesktopSettings>): void {
    const before = this.state.settings;
    const next: DesktopSettings = { ...before, ...partial };
    saveDesktopSettings(next, this.options.storage);
    this.set({ ...this.state, settings: next });
    if (before.appLockEnabled !== true && next.appLockEnabled === true) this.lockNow();
  }

  /** Locks the window at once, whether or not the lock is enabled, provided a PIN can unlock it. */
  lockNow(): void {
    if (this.state.locked || !lockAvailable(this.state.settings)) return;
    for (const listener of [...this.lockListeners]) listener();
    this.set({ ...this.state, locked: true });
  }

  /**
   * The lock screen accepted the PIN. Given the PIN, an old "v1" record is rewritten as "v2" once
   * the new hash is ready, unless the record changed meanwhile; a failed rewrite keeps the old one.
   * The returned promise settles when that is done.
   */
  unlock(pin?: string): Promise<void> {
    if (this.state.locked) this.set({ ...this.state, locked: false });
    if (pin === undefined) return Promise.resolve();
    const stored = this.state.settings.appLockPinHash;
    return upgradedPinHash(pin, stored)
      .then((upgraded) => {
        if (upgraded !== null && this.state.settings.appLockPinHash === stored) this.updateSettings({ appLockPinHash: upgraded });
      })
      .catch((failure: unknown) => console.warn("[applock] the PIN record could not be rewritten:", failure));
  }

  /** While a live call runs the inactivity timer waits; it starts afresh when the call ends. */
  setCallActive(active: boolean): void {
    if (this.callActive === active) return;
    this.callActive = active;
    this.followRule();
  }

  private set(state: SettingsState): void {
    this.state = state;
    this.followRule();
    for (const listener of [...this.listeners]) listener();
  }

  /** Starts the inactivity rule afresh whenever what it depends on changed. */
  private followRule(): void {
    const { settings, locked } = this.state;
    const runs = this.started && settings.appLockEnabled === true && !locked && !this.callActive && lockAvailable(settings);
    const key = runs ? `${String(settings.appLockTimeoutMin)}` : "";
    if (key === this.timerKey && (this.stopTimer !== null) === runs) return;
    this.stopTimer?.();
    this.stopTimer = null;
    this.timerKey = key;
    if (runs) this.stopTimer = startInactivityTimer(this.options.activity, this.options.clock, lockTimeoutMs(settings.appLockTimeoutMin), () => this.lockNow());
  }
}
