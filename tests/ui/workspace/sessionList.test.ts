import { describe, expect, it } from "vitest";
import type { SessionView } from "../../../ui/state/viewRecords";
import { agentInitials, filterSessions, formatRelativeTime } from "../../../ui/workspace/chrome/sessionList";

describe("agentInitials", () => {
  it.each([
    ["", "OV"],
    ["   ", "OV"],
    ["· _ -", "OV"],
    // A single word gives its first two letters: "daruva" is "DA".
    ["daruva", "DA"],
    ["my-agent", "MA"],
    ["Agent · Office", "AO"],
    ["x", "X"],
    ["  домашний   сервер  ", "ДС"],
    ["build_bot_three", "BB"],
  ])("%j → %s", (name, initials) => {
    expect(agentInitials(name)).toBe(initials);
  });
});

const session = (id: string, title: string, updatedAt: number, extra: Partial<SessionView> = {}): SessionView => ({
  id,
  title,
  agentId: "a",
  preview: "",
  updatedAt,
  ...extra,
});

describe("filterSessions", () => {
  const sessions = [
    session("old-pinned", "Старый", 100, { pinned: true }),
    session("mid", "Обсуждение ДИАЛОГА", 500),
    session("new", "План релиза", 900, { preview: "Диалог о сроках" }),
    session("tie-a", "Равный А", 700),
    session("tie-b", "Равный Б", 700),
  ];

  it("puts sessions without a time after those with one, keeping their given order", () => {
    const untimed = (id: string): SessionView => ({ id, title: id, agentId: "a", preview: "" });
    const list = [untimed("u1"), session("t1", "Старая", 100), untimed("u2"), session("t2", "Новая", 900)];
    expect(filterSessions(list, "").map((s) => s.id)).toEqual(["t2", "t1", "u1", "u2"]);
  });

  it("puts pinned first, then newest first, keeping the given order of equal keys", () => {
    expect(filterSessions(sessions, "").map((s) => s.id)).toEqual(["old-pinned", "new", "tie-a", "tie-b", "mid"]);
    expect(filterSessions(sessions, "   ").map((s) => s.id)).toEqual(["old-pinned", "new", "tie-a", "tie-b", "mid"]);
  });

  it("matches title or preview in any case, Cyrillic included, without changing the input", () => {
    const before = sessions.map((s) => s.id);
    expect(filterSessions(sessions, "  диалог ").map((s) => s.id)).toEqual(["new", "mid"]);
    expect(filterSessions(sessions, "ДИАЛОГ").map((s) => s.id)).toEqual(["new", "mid"]);
    expect(filterSessions(sessions, "нет такого")).toEqual([]);
    expect(sessions.map((s) => s.id)).toEqual(before);
  });
});

describe("formatRelativeTime", () => {
  const now = new Date(2026, 2, 15, 12, 0, 0).getTime();
  it.each([
    [59_000, "только что"],
    [90_000, "1 мин"],
    [61 * 60_000, "1 ч"],
  ])("%s ms ago → %s", (ago, text) => {
    expect(formatRelativeTime(now - ago, now)).toBe(text);
  });

  // Local dates at noon, so that no time zone moves them to another day.
  it.each<[string, number, string]>([
    ["an hour ahead, later today", now + 3_600_000, "15.03"],
    ["a second ahead", now + 1000, "15.03"],
    ["in 2200", new Date(2200, 0, 5, 12).getTime(), "05.01.2200"],
    ["in 1971", new Date(1971, 0, 6, 12).getTime(), "06.01.1971"],
    ["last year", new Date(2025, 11, 30, 12).getTime(), "30.12.2025"],
    ["earlier this year", new Date(2026, 0, 2, 12).getTime(), "02.01"],
  ])("shows a time %s as its date, with the year when it is not this year's", (_name, time, text) => {
    expect(formatRelativeTime(time, new Date(2026, 2, 15, 12).getTime())).toBe(text);
  });

  it.each([undefined, Infinity, -Infinity, Number.NaN, 1e16, -1e16])("is blank for %s, a time no calendar shows", (time) => {
    expect(formatRelativeTime(time, now)).toBe("");
  });

  it("gives the day and month after a day", () => {
    const then = now - 25 * 3_600_000;
    const d = new Date(then);
    const expected = `${String(d.getDate()).padStart(2, "0")}.${String(d.getMonth() + 1).padStart(2, "0")}`;
    expect(formatRelativeTime(then, now)).toBe(expected);
  });
});
