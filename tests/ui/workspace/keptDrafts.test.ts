import { describe, expect, it } from "vitest";
import { KEPT_DRAFTS_KEY, keepDrafts, readKeptDrafts } from "../../../ui/workspace/composer/keptDrafts";
import { fakeShelf, refusingShelf as refusing } from "../../support/fakeShelf";

function shelf(initial?: string) {
  return fakeShelf(initial === undefined ? {} : { [KEPT_DRAFTS_KEY]: initial });
}

describe("the composer's kept drafts", () => {
  it("give back what was kept, agent by agent, and keep only non-empty drafts", () => {
    const store = shelf();
    keepDrafts(
      store,
      new Map([
        ["a", "половина мысли"],
        ["b", ""],
        ["c", "  "],
      ]),
    );
    expect([...readKeptDrafts(store)]).toEqual([
      ["a", "половина мысли"],
      ["c", "  "],
    ]);
    keepDrafts(store, new Map([["a", ""]]));
    expect(store.items.has(KEPT_DRAFTS_KEY)).toBe(false);
  });

  it.each([
    ["nothing kept", undefined],
    ["not JSON", "{draft"],
    ["a list", '["a"]'],
    ["null", "null"],
    ["a text", '"a"'],
  ])("read as none from %s", (_name, text) => {
    expect(readKeptDrafts(shelf(text)).size).toBe(0);
  });

  it("skip members that are not texts", () => {
    expect([...readKeptDrafts(shelf('{"a":"x","b":1,"c":null,"d":{"e":"f"},"g":""}'))]).toEqual([["a", "x"]]);
  });

  it("survive a missing or refusing storage", () => {
    expect(readKeptDrafts(undefined).size).toBe(0);
    expect(readKeptDrafts(refusing).size).toBe(0);
    expect(() => keepDrafts(refusing, new Map([["a", "x"]]))).not.toThrow();
    expect(() => keepDrafts(refusing, new Map())).not.toThrow();
    expect(() => keepDrafts(undefined, new Map([["a", "x"]]))).not.toThrow();
  });
});
