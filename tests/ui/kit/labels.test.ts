import { describe, expect, it } from "vitest";
import { dayMonthLabel, formatFileSize, shownDate } from "../../../ui/kit/labels";
import { messageTime } from "../../../ui/workspace/stream/MessageBubble";

describe("shownDate", () => {
  it.each([0, 1_700_000_000_000, 8.64e15, -8.64e15])("is the date of %s ms", (ms) => {
    expect(shownDate(ms)?.getTime()).toBe(ms);
  });
  it.each([undefined, null, Number.NaN, Infinity, -Infinity, 8.64e15 + 1, 1e16])("is none for %s", (ms) => {
    expect(shownDate(ms)).toBeUndefined();
  });
});

// Local times, so that no time zone moves them to another day.
const NOW = new Date(2026, 5, 10, 12, 0).getTime();

describe("dayMonthLabel", () => {
  it.each<[string, Date, string]>([
    ["this year", new Date(2026, 0, 6, 12), "06.01"],
    ["the last day of last year", new Date(2025, 11, 31, 23, 59), "31.12.2025"],
    ["1971", new Date(1971, 0, 6, 8, 53), "06.01.1971"],
    ["2200", new Date(2200, 0, 6, 12), "06.01.2200"],
  ])("gives the year only outside the current one: %s", (_name, date, text) => {
    expect(dayMonthLabel(date, NOW)).toBe(text);
  });
});

describe("messageTime", () => {
  it.each<[string, number | undefined, string]>([
    ["earlier today", new Date(2026, 5, 10, 8, 53).getTime(), "08:53"],
    ["later today", new Date(2026, 5, 10, 23, 59).getTime(), "23:59"],
    ["yesterday", new Date(2026, 5, 9, 8, 53).getTime(), "09.06, 08:53"],
    ["tomorrow", new Date(2026, 5, 11, 0, 0).getTime(), "11.06, 00:00"],
    ["the same day and month of 1971", new Date(1971, 5, 10, 8, 53).getTime(), "10.06.1971, 08:53"],
    ["2200", new Date(2200, 0, 6, 8, 53).getTime(), "06.01.2200, 08:53"],
    ["no time", undefined, ""],
    ["a time no calendar shows", 1e16, ""],
  ])("a bubble's clock of another day carries its date: %s", (_name, time, text) => {
    expect(messageTime(time, NOW)).toBe(text);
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
