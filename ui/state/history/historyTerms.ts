// The terms the history merge and the queued-reply merge decide by: which messages are drafts,
// media, action cards or plain assistant texts, how db ids name their session, and how a history
// row is read. Records may be incomplete: a missing field counts as empty and never matches.
import type { HistoryAttachment, HistoryRow } from "../../connection/protocol/frames";
import type { ChatMessage, LiveReference } from "../chatMessage";
import { stripAssistantMediaDirectives } from "../media/mediaDirectives";

/** At most this far apart, a history row and a local media message may be paired. */
export const MEDIA_MATCH_WINDOW_MS = 30_000;
/** Unmatched local media older than the page's oldest row minus this margin are dropped. */
export const MEDIA_PAGE_MARGIN_MS = 60_000;

export const OBSERVED_EVIDENCE_PREFIX = "Observed evidence (not a final human utterance): ";
export const OBSERVED_EVIDENCE_MARK = "Observed evidence";

const DB_ID = /^db-.+-[0-9]+$/;

export function isFiniteNumber(value: number | undefined): value is number {
  return value !== undefined && Number.isFinite(value);
}

/** A string with at least one character; empty and absent values never match anything. */
export function isNonEmpty(value: string | undefined): value is string {
  return value !== undefined && value !== "";
}

export function isBlank(value: string | undefined): boolean {
  return value === undefined || value.trim() === "";
}

export function isDbId(id: string | undefined): boolean {
  return id !== undefined && DB_ID.test(id);
}

/** "db-" and the session key of a db id (everything before its last "-" and digits); else undefined. */
export function dbSession(id: string | undefined): string | undefined {
  if (id === undefined || !isDbId(id)) return undefined;
  return id.slice(0, id.lastIndexOf("-"));
}

/** Whether the message has no db session or the row id's one. */
export function inSessionOf(message: ChatMessage, rowId: string): boolean {
  const own = dbSession(message.id);
  return own === undefined || own === dbSession(rowId);
}

export function isDraft(message: ChatMessage): boolean {
  return Boolean(message.draft) || message.id.startsWith("draft-");
}

export function isMediaMessage(message: ChatMessage): boolean {
  if (message.kind === "voice") return false;
  if (isNonEmpty(message.imageUri) || isNonEmpty(message.documentUri)) return true;
  const attachments = message.attachments;
  if (attachments == null) return false;
  for (const a of attachments) if (isNonEmpty(a.uri)) return true;
  return false;
}

/** A media message, or a voice message with a local recording. */
export function isLocalMedia(message: ChatMessage): boolean {
  return isMediaMessage(message) || (message.kind === "voice" && isNonEmpty(message.audioUri));
}

export function isActionCard(message: ChatMessage): boolean {
  return message.actionFrame != null || Boolean(message.slashConfirm);
}

/** Whether a message or a history row carries a live-conversation reference. */
export function hasLive(record: ChatMessage | HistoryRow): boolean {
  return record.live !== undefined;
}

export function isPlainAssistantText(message: ChatMessage): boolean {
  return (
    message.role === "assistant" &&
    !isDbId(message.id) &&
    !isDraft(message) &&
    message.kind === "text" &&
    !isMediaMessage(message) &&
    !isNonEmpty(message.audioUri) &&
    !message.task &&
    !isActionCard(message) &&
    !isBlank(message.content) &&
    isFiniteNumber(message.ts)
  );
}

export function isPlainAssistantReply(message: ChatMessage): boolean {
  return (
    message.role === "assistant" &&
    !hasLive(message) &&
    !isDraft(message) &&
    !message.task &&
    !message.tool &&
    !isActionCard(message) &&
    (message.kind === "text" || message.kind === "voice")
  );
}

/** The time distances compare: `sentAt` when the message has one, else `ts`. */
export function messageTime(message: ChatMessage): number | undefined {
  if (isFiniteNumber(message.sentAt)) return message.sentAt;
  return isFiniteNumber(message.ts) ? message.ts : undefined;
}

/** The first index of ascending `sorted` whose value is at least `value`. */
export function lowerBound(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid]! < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Ids without repeats, in first-seen order. */
export function uniqueIds(ids: readonly (string | undefined)[]): string[] {
  return [...new Set(ids.filter((id): id is string => id !== undefined))];
}

/** What a message without a time sorts by before any timed one: below every time there is. */
const EARLIEST = -Number.MAX_VALUE;

/** The time a message sorts by: its `ts`, else that of the nearest timed message before it. */
function sortTime(message: ChatMessage, before: number): number {
  return isFiniteNumber(message.ts) ? message.ts : before;
}

/**
 * The list, sorted in place by `ts` ascending and returned; equal times keep their order. A message
 * without a time keeps its place after the message before it (it is not moved to the start as if
 * sent in 1970). Its first `sortedCount` messages are known to be in order.
 */
export function sortByTsInPlace(messages: ChatMessage[], sortedCount = 0): ChatMessage[] {
  let at = Math.min(Math.max(1, sortedCount), messages.length);
  let time = EARLIEST;
  for (let i = at - 1; i >= 0; i--) {
    if (isFiniteNumber(messages[i]!.ts)) {
      time = messages[i]!.ts!;
      break;
    }
  }
  // Merged pages mostly come in order already; a stable sort would leave them as they are.
  for (; at < messages.length; at++) {
    const next = sortTime(messages[at]!, time);
    if (next < time) break;
    time = next;
  }
  if (at >= messages.length) return messages;
  const keys: number[] = [];
  time = EARLIEST;
  for (const message of messages) keys.push((time = sortTime(message, time)));
  const order = keys.map((_, i) => i).sort((a, b) => keys[a]! - keys[b]! || a - b);
  const sorted = order.map((i) => messages[i]!);
  for (let i = 0; i < sorted.length; i++) messages[i] = sorted[i]!;
  return messages;
}

/** A history row with its members read (the decoder has left out members of another type). */
export interface ReadRow {
  /** Position in the page. */
  index: number;
  id: string;
  role: string;
  /** The text as received. */
  rawText: string;
  /** The text the merge compares: assistant rows without media directives. */
  text: string;
  /** Seconds. */
  tsSec: number | undefined;
  /** Ms: `tsSec` × 1000. */
  timeMs: number | undefined;
  clientId: string | undefined;
  /** Archived attachments with an id. */
  archived: readonly HistoryAttachment[];
  executionState: string | undefined;
  transcript: string | undefined;
  live: LiveReference | undefined;
}

/** The archived attachments of the many rows that have none: one shared empty list. */
export const NO_ATTACHMENTS: readonly HistoryAttachment[] = Object.freeze([]);

export function readRow(row: HistoryRow, index: number): ReadRow {
  const role = row.role ?? "";
  const rawText = row.text ?? "";
  const tsSec = row.ts;
  return {
    index,
    id: row.id ?? "",
    role,
    rawText,
    text: role === "assistant" ? stripAssistantMediaDirectives(rawText) : rawText,
    tsSec,
    timeMs: tsSec === undefined ? undefined : tsSec * 1000,
    clientId: row.client_id || undefined,
    archived: row.attachments.length > 0 ? row.attachments.filter((a) => a.archived && isNonEmpty(a.id)) : NO_ATTACHMENTS,
    executionState: row.execution_state,
    transcript: row.transcript,
    live: row.live,
  };
}
