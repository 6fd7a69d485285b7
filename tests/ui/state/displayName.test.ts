import { describe, expect, it } from "vitest";
import { displayName } from "../../../ui/state/displayName";

describe("names from agents as shown", () => {
  it.each([
    ["a right-to-left override that makes a name read backwards", "\u202Etxt.exe", "txt.exe"],
    ["embeddings, isolates and marks", "a\u202Ab\u202Cc\u2066d\u2069e\u200Ff\u200Eg\u061Ch", "abcdefgh"],
    ["zero-width characters and the byte-order mark", "re\u200Bpo\u200Crt\u200D\u2060\uFEFF.pdf", "report.pdf"],
    ["control characters and line breaks", "a\u0000b\nc\u009Fd", "abcd"],
    ["ordinary names, Cyrillic and emoji", "Отчёт 📄 (1).pdf", "Отчёт 📄 (1).pdf"],
    ["an Arabic name keeps its letters", "تقرير.pdf", "تقرير.pdf"],
  ])("%s", (_case, name, shown) => {
    expect(displayName(name)).toBe(shown);
  });
});
