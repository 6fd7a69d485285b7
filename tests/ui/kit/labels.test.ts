import { describe, expect, it } from "vitest";
import { formatFileSize, shownDate } from "../../../ui/kit/labels";

describe("shownDate", () => {
  it.each([0, 1_700_000_000_000, 8.64e15, -8.64e15])("is the date of %s ms", (ms) => {
    expect(shownDate(ms)?.getTime()).toBe(ms);
  });
  it.each([undefined, null, Number.NaN, Infinity, -Infinity, 8.64e15 + 1, 1e16])("is none for %s", (ms) => {
    expect(shownDate(ms)).toBeUndefined();
  });
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 Б"],
    [1023, "1023 Б"],
    [1536, "1.5 КБ"],
    [1048575, "1024.0 КБ"],
    [5 * 1024 ** 2, "5.0 МБ"],
    [1073741824, "1.00 ГБ"],
    [-5, "0 Б"],
    [Number.NaN, "0 Б"],
    [Number.POSITIVE_INFINITY, "0 Б"],
  ])("%s → %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});
