// What the rail and the session sidebar compute: an agent's initials, the filtered and ordered
// session list, and a row's relative time.
import type { SessionView } from "../../state/viewRecords";
import { ruLower } from "./workspaceFormat";
import { dayMonthLabel, shownDate } from "../../kit/labels";

/** One or two letters for an agent without an avatar ("OV" when the name has none). */
export function agentInitials(name: string): string {
  const pieces = name
    .trim()
    .split(/[\s·_-]+/)
    .filter((piece) => piece !== "");
  const [first, second] = pieces;
  if (first === undefined) return "OV";
  if (second === undefined) return first.slice(0, 2).toUpperCase();
  return (first.charAt(0) + second.charAt(0)).toUpperCase();
}

/** A session without a time sorts after every one with a time. */
const timeKey = (session: SessionView): number => session.updatedAt ?? -Number.MAX_VALUE;

/** The sessions whose title or preview holds the query (any case), pinned first, then newest first, those without a time last. */
export function filterSessions(sessions: readonly SessionView[], query: string): SessionView[] {
  const q = ruLower(query.trim());
  const kept = q === "" ? [...sessions] : sessions.filter((s) => ruLower(s.title).includes(q) || ruLower(s.preview).includes(q));
  // Array sort is stable, so equal keys keep their given order.
  return kept.sort((a, b) => Number(Boolean(b.pinned)) - Number(Boolean(a.pinned)) || timeKey(b) - timeKey(a));
}

/**
 * "только что", "<n> мин", "<n> ч", else the day and month ("05.03", "05.03.2024" in another year).
 * A time in the future is no "только что": it is shown as its date.
 */
export function formatRelativeTime(timestamp: number | undefined, now: number = Date.now()): string {
  const date = shownDate(timestamp);
  if (date === undefined || timestamp === undefined) return "";
  if (timestamp > now) return dayMonthLabel(date, now);
  const s = Math.floor((now - timestamp) / 1000);
  if (s < 60) return "только что";
  if (s < 3600) return `${Math.floor(s / 60)} мин`;
  if (s < 86400) return `${Math.floor(s / 3600)} ч`;
  return dayMonthLabel(date, now);
}
