import { describe, expect, it } from "vitest";
import { isBackgroundProcessNotice, isToolProgressMessage } from "../../../ui/connection/protocol/toolProgress";

describe("isToolProgressMessage", () => {
  it.each([
    ["\u{1F4DA}Reading file.ts", true],
    ["  \u{1F4D6} Reading notes  ", true],
    ["\u{1F50D} search", true],
    ["\u{1F50D}search", false],
    ["\u{1F4BB} terminal: ls", true],
    ["\u{270F}\u{FE0F} edit", true],
    ["\u{270F} edit", false],
    ["\u{1F4DD} note", true],
    ["\u{1F310} web", true],
    ["\u{23F3} Working \u{2014} step 2", true],
    ["\u{23F3}Working\u{2014}", true],
    ["\u{23F3} Working - step", false],
    ["\u{1F527} tool", true],
    ["\u{1F9E0} think", true],
    ["\u{1F4DA} reading", false],
    ["Hello \u{1F50D} x", false],
    ["[IMPORTANT: Background process finished]", true],
    ["[important:background PROCESS ended]", true],
    ["[IMPORTANT: Background processes]", false],
    ["plain reply", false],
  ])("%j → %s", (text, expected) => {
    expect(isToolProgressMessage(text)).toBe(expected);
  });

  it("background notices need the word boundary", () => {
    expect(isBackgroundProcessNotice("  [IMPORTANT:Background process")).toBe(true);
    expect(isBackgroundProcessNotice("[IMPORTANT: Background processing")).toBe(false);
  });
});
