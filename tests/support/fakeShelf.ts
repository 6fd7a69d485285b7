// A session storage for tests: a map that shows what was kept, and one that refuses every call.
import type { WindowShelf } from "../../ui/state/windowShelf";

export function fakeShelf(initial: Record<string, string> = {}): WindowShelf & { items: Map<string, string> } {
  const items = new Map<string, string>(Object.entries(initial));
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

export const refusingShelf: WindowShelf = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
  removeItem: () => {
    throw new Error("SecurityError");
  },
};
