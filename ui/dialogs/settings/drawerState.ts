// State that belongs to the settings drawer but is used by one tab: it lives in the drawer, so it
// survives switching tabs and closing the drawer while the tab itself is not drawn, and goes with
// the drawer (a lock discards the drawer and with it every tab's state).
import { createContext, createElement, useCallback, useContext, useState, useSyncExternalStore, type ReactNode } from "react";

export class DrawerStateStore {
  private readonly values = new Map<string, unknown>();
  private readonly listeners = new Set<() => void>();

  get<T>(key: string, initial: T): T {
    return this.values.has(key) ? (this.values.get(key) as T) : initial;
  }

  set(key: string, value: unknown): void {
    if (this.values.has(key) && Object.is(this.values.get(key), value)) return;
    this.values.set(key, value);
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

const DrawerStateContext = createContext<DrawerStateStore | null>(null);

/** Gives the drawer's tabs one store that lasts as long as the drawer component. */
export function DrawerStateProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new DrawerStateStore());
  return createElement(DrawerStateContext.Provider, { value: store }, children);
}

export type StateUpdate<T> = T | ((current: T) => T);

/**
 * A piece of drawer state named by key, like useState; `initial` must be a primitive or a constant. An updater function sees the value current
 * when it runs, so a continuation after an await works on fresh state.
 */
export function useDrawerState<T>(key: string, initial: T): [T, (next: StateUpdate<T>) => void] {
  const store = useContext(DrawerStateContext);
  if (!store) throw new Error("useDrawerState needs a DrawerStateProvider");
  const value = useSyncExternalStore(store.subscribe, () => store.get(key, initial));
  const set = useCallback(
    (next: StateUpdate<T>) => {
      const current = store.get(key, initial);
      store.set(key, typeof next === "function" ? (next as (current: T) => T)(current) : next);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the initial value only matters before the first write
    [store, key],
  );
  return [value, set];
}
