// The main window's settings record and app lock, held by one settings store for the window's life,
// and what locking does to the rest of the window: it ends the live call and closes any dialog; a
// running call keeps the inactivity timer waiting.
import { useEffect, useState, useSyncExternalStore } from "react";
import { SettingsStore, type SettingsState } from "../state/settings/settingsStore";
import type { AppEnvironment } from "./appEnvironment";
import type { WindowCall } from "./windowCall";

export function useWindowSettings(env: Pick<AppEnvironment, "settingsStorage" | "activity" | "clock">): [SettingsStore, SettingsState] {
  const [store] = useState(() => new SettingsStore({ storage: env.settingsStorage, activity: env.activity, clock: env.clock }));
  useEffect(() => store.start(), [store]);
  const state = useSyncExternalStore(
    (listener) => store.subscribe(listener),
    () => store.getState(),
  );
  return [store, state];
}

export function useLockRules(store: SettingsStore, call: WindowCall, closeDialogs: () => void): void {
  const { end } = call;
  useEffect(
    () =>
      store.onLock(() => {
        end();
        closeDialogs();
      }),
    [store, end, closeDialogs],
  );
  useEffect(() => store.setCallActive(call.active), [store, call.active]);
}
