// The page store's refused writes: told to the listeners and still thrown to the writer, and worded
// for the user in Russian whatever the engine said.
import { describe, expect, it } from "vitest";
import type { PageStringStore } from "../../../ui/connection/platform/nativePorts";
import { createPrefixedKeyValuePort } from "../../../ui/connection/platform/nativePorts";
import { failureText, isStoreFull, storeAwareMessage, STORE_FULL_TEXT } from "../../../ui/state/failureText";
import { StoreWriteWatch } from "../../../ui/state/storeWriteWatch";

const quota = () => new DOMException("The quota has been exceeded.", "QuotaExceededError");

/** A store that holds at most `limitChars` characters of values, refusing a write past them as the engine does. */
function boundedStore(limitChars: number): PageStringStore {
  const map = new Map<string, string>();
  const used = () => [...map.values()].reduce((sum, value) => sum + value.length, 0);
  return {
    get length() {
      return map.size;
    },
    key: (index) => [...map.keys()][index] ?? null,
    getItem: (key) => map.get(key) ?? null,
    setItem(key, value) {
      if (used() - (map.get(key)?.length ?? 0) + value.length > limitChars) throw quota();
      map.set(key, value);
    },
    removeItem: (key) => void map.delete(key),
  };
}

describe("StoreWriteWatch", () => {
  it("tells a refused write to every listener and throws it to the writer; kept writes, reads and removals pass silently", async () => {
    const watch = new StoreWriteWatch();
    const told: unknown[] = [];
    const alsoTold: unknown[] = [];
    watch.subscribe((error) => told.push(error));
    const unsubscribe = watch.subscribe((error) => alsoTold.push(error));
    const store = watch.watch(boundedStore(10));
    const kv = createPrefixedKeyValuePort(() => store);

    await kv.setItem("a", "12345");
    expect(await kv.getItem("a")).toBe("12345");
    await expect(kv.setItem("b", "123456")).rejects.toThrow("The quota has been exceeded.");
    expect(told).toHaveLength(1);
    expect(isStoreFull(told[0])).toBe(true);
    expect(alsoTold).toHaveLength(1);

    unsubscribe();
    expect(() => store.setItem("c", "x".repeat(11))).toThrow();
    expect(told).toHaveLength(2);
    expect(alsoTold).toHaveLength(1);
    await kv.removeItem("a");
    expect(store.length).toBe(0);
    expect(told).toHaveLength(2);
  });
});

describe("the wording of a failure", () => {
  it.each<[string, unknown, string, string]>([
    ["the engine's quota error", quota(), STORE_FULL_TEXT, STORE_FULL_TEXT],
    ["an error of another name that mentions a quota", new Error("quota_exceeded"), "Error: quota_exceeded", "quota_exceeded"],
    ["a plain error", new TypeError("bad"), "TypeError: bad", "bad"],
    ["an error without a message", new Error(""), "Error: ", "запасной текст"],
    ["a value that is not an error", "boom", "boom", "запасной текст"],
  ])("%s", (_name, error, text, message) => {
    expect(failureText(error)).toBe(text);
    expect(storeAwareMessage(error, "запасной текст")).toBe(message);
  });

  it("never shows the engine's English words for a full store", () => {
    expect(STORE_FULL_TEXT).not.toMatch(/[A-Za-z]/);
  });
});
