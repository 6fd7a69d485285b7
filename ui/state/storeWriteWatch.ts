// Every write the page makes to its string store (the agents' index, the outboxes, the media ledgers,
// the settings) passes through one watch: a refused write, a full store mostly, is told to whoever
// listens (the main window's alert strip) as well as thrown to the writer, so a write made in the
// background, whose caller only logs or retries, is never silent.
import type { PageStringStore } from "../connection/platform/nativePorts";
import type { Unsubscribe } from "../connection/socketTypes";

export type StoreWriteFailureListener = (error: unknown) => void;

export class StoreWriteWatch {
  private readonly listeners = new Set<StoreWriteFailureListener>();

  subscribe(listener: StoreWriteFailureListener): Unsubscribe {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** The store with its writes watched; reads and removals pass through unchanged. */
  watch(store: PageStringStore): PageStringStore {
    const report = (error: unknown) => {
      for (const listener of [...this.listeners]) listener(error);
    };
    return {
      get length() {
        return store.length;
      },
      key: (index) => store.key(index),
      getItem: (key) => store.getItem(key),
      setItem(key, value) {
        try {
          store.setItem(key, value);
        } catch (error) {
          report(error);
          throw error;
        }
      },
      removeItem: (key) => store.removeItem(key),
    };
  }
}
