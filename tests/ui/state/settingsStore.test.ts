import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../../../ui/connection/platform/clock";
import { DEFAULT_DESKTOP_SETTINGS, loadDesktopSettings, SETTINGS_KEY, type SettingsStorage } from "../../../ui/state/settings/desktopSettings";
import { createHash } from "node:crypto";
import { isStoredPinHash, PIN_HASH_PREFIX, PIN_HASH_V2_PATTERN, PIN_PBKDF2_ITERATIONS, checkPinHash } from "../../../ui/state/settings/pinHash";
import { SettingsStore } from "../../../ui/state/settings/settingsStore";
import { loadScaledMs } from "../../support/loadFactor";

const PIN = `v1:${"ab".repeat(16)}:${"0f".repeat(32)}`;
const MINUTE = 60_000;

class MemoryStorage implements SettingsStorage {
  readonly items = new Map<string, string>();
  refuse = false;
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (this.refuse) throw new Error("QuotaExceededError");
    this.items.set(key, value);
  }
}

function storageWith(stored?: object | string): MemoryStorage {
  const storage = new MemoryStorage();
  if (stored !== undefined) storage.items.set(SETTINGS_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
  return storage;
}

describe("loading", () => {
  it.each<[string, string | undefined, object]>([
    ["nothing stored", undefined, {}],
    ["one field", '{"theme":"light"}', { theme: "light" }],
    ["a stored null and an unknown field stay", '{"font":null,"extra":[1]}', { font: null, extra: [1] }],
    ["not JSON", "{theme", {}],
    ["JSON that is not an object", "[1,2]", {}],
    ["a JSON number", "7", {}],
  ])("%s", (_name, text, over) => {
    expect(loadDesktopSettings(storageWith(text))).toEqual({ ...DEFAULT_DESKTOP_SETTINGS, ...over });
  });

  it("an unreadable storage gives the defaults, a fresh copy each time", () => {
    const broken: SettingsStorage = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => undefined,
    };
    const first = loadDesktopSettings(broken);
    first.theme = "changed";
    expect(loadDesktopSettings(broken)).toEqual(DEFAULT_DESKTOP_SETTINGS);
  });
});

describe("the stored PIN hash form", () => {
  it.each<[unknown, boolean]>([
    [PIN, true],
    [`v1:${"a".repeat(16)}:${"0".repeat(64)}`, true],
    [`v1:${"a".repeat(64)}:${"0".repeat(64)}`, true],
    [`v1:${"a".repeat(15)}:${"0".repeat(64)}`, false],
    [`v1:${"a".repeat(65)}:${"0".repeat(64)}`, false],
    [`v1:${"A".repeat(32)}:${"0".repeat(64)}`, false],
    [`v1:${"a".repeat(32)}:${"0".repeat(63)}`, false],
    [`v2:${"a".repeat(32)}:${"0".repeat(64)}`, false],
    [`v2:600000:${"a".repeat(32)}:${"0".repeat(64)}`, true],
    [`v2:600000:${"a".repeat(15)}:${"0".repeat(64)}`, false],
    [` ${PIN}\n`, true],
    [`${PIN}x`, false],
    ["", false],
    [null, false],
    [undefined, false],
  ])("%j → %s", (value, ok) => {
    expect(isStoredPinHash(value)).toBe(ok);
  });
});

describe("settings store", () => {
  let activity: EventTarget;
  beforeEach(() => {
    vi.useFakeTimers();
    activity = new EventTarget();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function storeOver(storage: MemoryStorage) {
    const store = new SettingsStore({ storage, activity, clock: systemClock });
    const stop = store.start();
    const locks = vi.fn();
    store.onLock(locks);
    const changes = vi.fn();
    store.subscribe(changes);
    return { store, stop, locks, changes };
  }
  const input = (type = "pointermove") => activity.dispatchEvent(new Event(type));

  it("an update stores the whole record and makes it current; a refused write throws and changes nothing", () => {
    const storage = storageWith({ theme: "light", unknown: 1 });
    const { store, changes } = storeOver(storage);
    store.updateSettings({ font: "literata" });
    expect(JSON.parse(storage.items.get(SETTINGS_KEY)!)).toEqual({ ...DEFAULT_DESKTOP_SETTINGS, theme: "light", unknown: 1, font: "literata" });
    const before = store.getState();
    storage.refuse = true;
    changes.mockClear();
    expect(() => store.updateSettings({ theme: "dark", appLockEnabled: true, appLockPinHash: PIN })).toThrow("QuotaExceededError");
    expect(store.getState()).toBe(before);
    expect(store.getState().locked).toBe(false);
    expect(changes).not.toHaveBeenCalled();
  });

  it.each<[string, object | undefined, boolean]>([
    ["lock enabled with a PIN hash", { appLockEnabled: true, appLockPinHash: PIN }, true],
    ["lock disabled with a PIN hash", { appLockEnabled: false, appLockPinHash: PIN }, false],
    ["lock enabled without a PIN hash", { appLockEnabled: true }, false],
    ["lock enabled with a malformed PIN hash", { appLockEnabled: true, appLockPinHash: "1234" }, false],
    ["nothing stored", undefined, false],
  ])("start: %s", (_name, stored, locked) => {
    const storage = storageWith(stored);
    const { store } = storeOver(storage);
    expect(store.getState().locked).toBe(locked);
    // the record stays as stored
    expect(storage.items.get(SETTINGS_KEY)).toBe(stored === undefined ? undefined : JSON.stringify(stored));
  });

  it.each<[string, object, object, boolean]>([
    ["setting the first PIN locks at once", {}, { appLockPinHash: PIN, appLockEnabled: true }, true],
    ["switching the lock on with a PIN locks", { appLockPinHash: PIN }, { appLockEnabled: true }, true],
    ["switching the lock on without a PIN does not", {}, { appLockEnabled: true }, false],
    ["changing the PIN while enabled does not", { appLockEnabled: true, appLockPinHash: PIN }, { appLockPinHash: PIN.replace("ab", "cd") }, false],
    ["enabling while already enabled does not", { appLockEnabled: true, appLockPinHash: PIN }, { appLockEnabled: true }, false],
  ])("update: %s", (_name, stored, partial, locks) => {
    const { store, locks: lockHook } = storeOver(storageWith(stored));
    void store.unlock(); // without a PIN it is done at once and cannot fail
    store.updateSettings(partial);
    expect(store.getState().locked).toBe(locks);
    expect(lockHook).toHaveBeenCalledTimes(locks ? 1 : 0);
  });

  it(
    "a correct unlock rewrites a v1 record as v2; a wrong PIN, the system's check and a v2 record leave the record",
    async () => {
      const salt = "00112233445566778899aabbccddeeff";
      const v1 = `v1:${salt}:${createHash("sha256").update(`${PIN_HASH_PREFIX}${salt}:1234`).digest("hex")}`;
      const storage = storageWith({ appLockEnabled: true, appLockPinHash: v1, theme: "light" });
      const { store } = storeOver(storage);
      const storedHash = () => (JSON.parse(storage.items.get(SETTINGS_KEY)!) as { appLockPinHash: string }).appLockPinHash;
      await store.unlock("9999");
      store.lockNow();
      await store.unlock();
      expect(storedHash()).toBe(v1);

      store.lockNow();
      await store.unlock("1234");
      const upgraded = store.getState().settings.appLockPinHash!;
      expect(store.getState().locked).toBe(false);
      expect(upgraded).toMatch(PIN_HASH_V2_PATTERN);
      expect(upgraded.split(":")[1]).toBe(String(PIN_PBKDF2_ITERATIONS));
      expect(storedHash()).toBe(upgraded);
      expect(JSON.parse(storage.items.get(SETTINGS_KEY)!)).toMatchObject({ appLockEnabled: true, theme: "light" });
      expect(await checkPinHash("1234", upgraded)).toBe(true);

      store.lockNow();
      expect(store.getState().locked).toBe(true);
      await store.unlock("1234");
      expect(storedHash()).toBe(upgraded);
    },
    loadScaledMs(60_000),
  ); // real PBKDF2 rounds, on a machine that may be busy

  it("a PIN record changed while the v2 hash was being made is kept", { timeout: loadScaledMs(60_000) }, async () => {
    const salt = "ffeeddccbbaa99887766554433221100";
    const v1 = `v1:${salt}:${createHash("sha256").update(`${PIN_HASH_PREFIX}${salt}:5555`).digest("hex")}`;
    const { store } = storeOver(storageWith({ appLockEnabled: true, appLockPinHash: v1 }));
    const rewriting = store.unlock("5555");
    store.updateSettings({ appLockPinHash: PIN });
    await rewriting;
    expect(store.getState().settings.appLockPinHash).toBe(PIN);
  });

  it("lock now: runs the lock hook first, works with the lock disabled, needs a PIN hash, unlock clears", () => {
    const order: string[] = [];
    const { store } = storeOver(storageWith({ appLockPinHash: PIN }));
    store.onLock(() => order.push(`hook locked=${String(store.getState().locked)}`));
    store.lockNow();
    expect(order).toEqual(["hook locked=false"]);
    expect(store.getState().locked).toBe(true);
    store.lockNow();
    expect(order).toHaveLength(1);
    void store.unlock(); // without a PIN it is done at once and cannot fail
    expect(store.getState().locked).toBe(false);

    const bare = storeOver(storageWith({})).store;
    bare.lockNow();
    expect(bare.getState().locked).toBe(false);
  });

  it.each<[string, unknown, number]>([
    ["five minutes", 5, 5 * MINUTE],
    ["zero counts as one", 0, MINUTE],
    ["negative counts as one", -3, MINUTE],
    ["a fraction above one", 1.5, 1.5 * MINUTE],
    ["not a number: the default", "ten", 5 * MINUTE],
  ])("inactivity lock after %s", (_name, minutes, ms) => {
    const { store } = storeOver(storageWith({ appLockEnabled: true, appLockPinHash: PIN, appLockTimeoutMin: minutes }));
    void store.unlock(); // without a PIN it is done at once and cannot fail
    vi.advanceTimersByTime(ms - 1);
    expect(store.getState().locked).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.getState().locked).toBe(true);
  });

  it("input keeps the window open; after unlocking the full timeout runs again", () => {
    const { store, locks } = storeOver(storageWith({ appLockEnabled: true, appLockPinHash: PIN, appLockTimeoutMin: 1 }));
    void store.unlock(); // without a PIN it is done at once and cannot fail
    for (let i = 0; i < 10; i++) {
      vi.advanceTimersByTime(50_000);
      input(["pointerdown", "keydown", "pointermove"][i % 3]);
    }
    expect(store.getState().locked).toBe(false);
    vi.advanceTimersByTime(MINUTE);
    expect(store.getState().locked).toBe(true);
    expect(locks).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * MINUTE);
    void store.unlock(); // without a PIN it is done at once and cannot fail
    vi.advanceTimersByTime(MINUTE - 1);
    expect(store.getState().locked).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.getState().locked).toBe(true);
  });

  it("no inactivity lock without a PIN hash, while disabled, or before start", () => {
    for (const stored of [
      { appLockEnabled: true, appLockTimeoutMin: 1 },
      { appLockEnabled: false, appLockPinHash: PIN, appLockTimeoutMin: 1 },
    ]) {
      const { store } = storeOver(storageWith(stored));
      vi.advanceTimersByTime(10 * MINUTE);
      expect(store.getState().locked).toBe(false);
    }
    const unstarted = new SettingsStore({
      storage: storageWith({ appLockEnabled: true, appLockPinHash: PIN, appLockTimeoutMin: 1 }),
      activity,
      clock: systemClock,
    });
    void unstarted.unlock(); // without a PIN it is done at once and cannot fail
    vi.advanceTimersByTime(10 * MINUTE);
    expect(unstarted.getState().locked).toBe(false);
  });

  it("switching the lock off stops the timer; a new timeout counts from when it is stored; stop ends it all", () => {
    const { store, stop } = storeOver(storageWith({ appLockEnabled: true, appLockPinHash: PIN, appLockTimeoutMin: 1 }));
    void store.unlock(); // without a PIN it is done at once and cannot fail
    vi.advanceTimersByTime(50_000);
    store.updateSettings({ appLockTimeoutMin: 2 });
    vi.advanceTimersByTime(2 * MINUTE - 1);
    expect(store.getState().locked).toBe(false);
    store.updateSettings({ appLockEnabled: false });
    vi.advanceTimersByTime(10 * MINUTE);
    expect(store.getState().locked).toBe(false);
    store.updateSettings({ appLockEnabled: true });
    void store.unlock(); // without a PIN it is done at once and cannot fail
    stop();
    vi.advanceTimersByTime(10 * MINUTE);
    expect(store.getState().locked).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a live call pauses the inactivity timer; it starts afresh when the call ends", () => {
    const { store } = storeOver(storageWith({ appLockEnabled: true, appLockPinHash: PIN, appLockTimeoutMin: 1 }));
    void store.unlock(); // without a PIN it is done at once and cannot fail
    vi.advanceTimersByTime(50_000);
    store.setCallActive(true);
    vi.advanceTimersByTime(30 * MINUTE);
    expect(store.getState().locked).toBe(false);
    store.setCallActive(false);
    vi.advanceTimersByTime(MINUTE - 1);
    expect(store.getState().locked).toBe(false);
    vi.advanceTimersByTime(1);
    expect(store.getState().locked).toBe(true);
  });
});
