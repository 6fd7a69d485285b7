// One page of server history joined with the local conversation: every row becomes one message,
// local messages it repeats are folded in (keeping their local files, outbox identity and
// replies), and what only this device knows survives (drafts, messages still sending, recent sent
// texts, unanswered action cards, fresh local media).
//
// Locals are indexed by id, outbox id, text, transcript and attachment id, so a page of thousands
// of rows costs about as much per row as a page of fifty.
import type { HistoryAttachment, HistoryRow } from "../../connection/protocol/frames";
import { clockText, documentAttachmentOf, type ChatMessage, type MessageAttachment, type MessageMember } from "../chatMessage";
import {
  MEDIA_PAGE_MARGIN_MS,
  OBSERVED_EVIDENCE_MARK,
  OBSERVED_EVIDENCE_PREFIX,
  dbSession,
  hasLive,
  inSessionOf,
  isActionCard,
  isBlank,
  isDbId,
  isDraft,
  isFiniteNumber,
  isLocalMedia,
  isMediaMessage,
  isNonEmpty,
  isPlainAssistantText,
  lowerBound,
  messageTime,
  NO_ATTACHMENTS,
  readRow,
  sortByTsInPlace,
  uniqueIds,
  type ReadRow,
} from "./historyTerms";
import { PositionIndex, TimedIndex } from "./localIndex";
import { alignMediaPositions, type MediaRow } from "./mediaAlignment";

export { MEDIA_MATCH_WINDOW_MS, MEDIA_PAGE_MARGIN_MS } from "./historyTerms";
export { alignMediaRows } from "./mediaAlignment";

/** Less than this far from a row, a local with the row's text is the same message. */
const TEXT_MATCH_WINDOW_MS = 60_000;
/** Less than this far from a row, a voice message whose transcript is the row's text is the same. */
const TRANSCRIPT_MATCH_WINDOW_MS = 15_000;
/** A text sent less than this long ago may not be in the history yet. */
const RECENT_SENT_MS = 90_000;
/** …unless it is older than the newest row by more than this. */
const RECENT_SENT_SLACK_MS = 5_000;
/** An assistant task message younger than this is kept. */
const TASK_KEEP_MS = 2 * 60 * 60 * 1000;

const UNSETTLED_KINDS = new Set(["progress", "progressSummary", "evidence"]);

const roleOf = (m: ChatMessage): string => m.role;

/**
 * What a merged row takes of each member: "row" from the history row, "local" the local twin's
 * when it has one, "local file" the local twin's while the row names no archived file, "decided"
 * worked out from both below, "dropped" neither (what only a live message or a card carries).
 */
type RowMergeRule = "row" | "local" | "local file" | "decided" | "dropped";

const ROW_MERGE: { readonly [K in MessageMember]-?: RowMergeRule } = {
  id: "row",
  role: "row",
  kind: "decided",
  content: "decided",
  ts: "row",
  createdAt: "row",
  status: "decided",
  outboxId: "local",
  sentAt: "dropped",
  deliveryError: "dropped",
  replyTo: "local",
  queuedReplay: "dropped",
  replayId: "local",
  absorbedIds: "decided",
  live: "dropped",
  serverText: "decided",
  executionUncertain: "decided",
  task: "dropped",
  slashConfirm: "dropped",
  serviceReply: "dropped",
  attachments: "decided",
  imageUri: "local file",
  audioUri: "decided",
  documentUri: "local file",
  documentName: "local file",
  documentMime: "local file",
  documentSize: "local file",
  durationMs: "decided",
  transcript: "decided",
  draft: "dropped",
  tool: "dropped",
  actionFrame: "dropped",
  slashResult: "dropped",
  sentChoice: "dropped",
};

const membersBy = (rule: RowMergeRule) => (Object.keys(ROW_MERGE) as MessageMember[]).filter((member) => ROW_MERGE[member] === rule);
const LOCAL_MEMBERS = membersBy("local");
const LOCAL_FILE_MEMBERS = membersBy("local file");

/** Copies the members `from` has of those named onto `to`. */
function copyMembers(to: ChatMessage, from: ChatMessage, members: readonly MessageMember[]): void {
  const source = from as Partial<Record<MessageMember, unknown>>;
  const target = to as Partial<Record<MessageMember, unknown>>;
  for (const member of members) if (source[member] !== undefined) target[member] = source[member];
}

/** The scope of a role and a db session (none for messages without one). */
function sessionScope(role: string, session: string | undefined): string {
  return session === undefined ? role : `${role}\u0000${session}`;
}

/** The scopes of the messages of a row's role that are of its db session. */
function rowScopes(row: ReadRow): string[] {
  const session = dbSession(row.id);
  return session === undefined ? [row.role] : [row.role, sessionScope(row.role, session)];
}

function group<T>(into: Map<string, T[]>, k: string, value: T): void {
  const list = into.get(k);
  if (list === undefined) into.set(k, [value]);
  else list.push(value);
}

/** The time-order bounds a row's media pair must keep with the pairs already matched. */
interface BoundedRow extends MediaRow {
  tsSec: number;
  minLocalTs: number;
  maxLocalTs: number;
}

/** Attachments of one local, by archive id, the history rows of a session may adopt. */
interface AttachmentRef {
  position: number;
  order: number;
  attachment: MessageAttachment;
}

class PageAlignment {
  private readonly taken: Uint8Array;
  private readonly rowMatch: number[];
  /** Ids of the taken locals other than their row's id or client id (those are known by the rows). */
  private readonly takenIds = new Set<string>();
  /** Of the ids asked about, those that are a row's id or client id (made on the first question). */
  private rowIds: Set<string> | null = null;
  private attachmentRefs: Map<string, AttachmentRef[]> | null = null;

  /** `rows`: the page's rows without live ones, each read at its position among them. */
  constructor(
    private readonly rows: readonly ReadRow[],
    private readonly local: readonly ChatMessage[],
    private readonly archiveGet: boolean,
    private readonly sameSession: boolean,
    private readonly nowMs: number,
  ) {
    this.taken = new Uint8Array(local.length);
    this.rowMatch = new Array<number>(rows.length).fill(-1);
  }

  private readonly isTaken = (position: number): boolean => this.taken[position] === 1;

  /** The positions of the locals no row has taken yet; after the identity matches, a few of them. */
  private untakenPositions(): number[] {
    const positions: number[] = [];
    for (let position = 0; position < this.local.length; position++) if (this.taken[position] === 0) positions.push(position);
    return positions;
  }

  /** The row takes the local; `sameId`: the local's id is the row's id or client id. */
  private match(row: ReadRow, position: number, sameId = false): void {
    this.rowMatch[row.index] = position;
    this.taken[position] = 1;
    if (sameId) return;
    const id = this.local[position]!.id;
    if (id === "" || (id !== row.id && id !== row.clientId)) this.takenIds.add(id);
  }

  /** Whether a row has this id or client id, or a taken local this id (asked of untaken locals only). */
  private isKnown(id: string): boolean {
    if (this.takenIds.has(id)) return true;
    this.rowIds ??= this.rowIdsOfUntaken();
    return this.rowIds.has(id);
  }

  /**
   * The ids and outbox ids of the untaken locals that are a row's id or client id. Locals are only
   * ever taken, so the locals asked about later are among these.
   */
  private rowIdsOfUntaken(): Set<string> {
    const asked = new Set<string>();
    for (let position = 0; position < this.local.length; position++) {
      if (this.taken[position] === 1) continue;
      const m = this.local[position]!;
      if (isNonEmpty(m.id)) asked.add(m.id);
      if (isNonEmpty(m.outboxId)) asked.add(m.outboxId);
    }
    const named = new Set<string>();
    for (const row of this.rows) {
      if (asked.has(row.id)) named.add(row.id);
      if (row.clientId !== undefined && asked.has(row.clientId)) named.add(row.clientId);
    }
    return named;
  }

  private unmatchedRows(): ReadRow[] {
    const rows: ReadRow[] = [];
    for (let index = 0; index < this.rows.length; index++) if (this.rowMatch[index]! < 0) rows.push(this.rows[index]!);
    return rows;
  }

  /** The archived attachments a row brings when archive ids count. */
  private archivedOf(row: ReadRow): readonly HistoryAttachment[] {
    return this.archiveGet ? row.archived : NO_ATTACHMENTS;
  }

  run(): ChatMessage[] {
    this.matchIdentity();
    if (this.archiveGet) this.matchArchiveIds();
    this.matchText();
    const mediaRows = this.mediaRows();
    this.matchMedia("user", mediaRows.user);
    this.matchMedia("assistant", mediaRows.assistant);
    const merged: ChatMessage[] = [];
    const shown: ChatMessage[] = [];
    for (const row of this.rows) {
      const m = this.mergedMessage(row);
      merged.push(m);
      if (!isEmptiedReply(m, row)) shown.push(m);
    }
    for (const m of this.keptLocals(merged)) shown.push(m);
    return sortByTsInPlace(shown);
  }

  private matchIdentity(): void {
    const [ids, outboxIds] = PositionIndex.build(2, this.local.length, (position, add) => {
      const m = this.local[position]!;
      if (isNonEmpty(m.id)) add(0, m.role, m.id);
      if (isNonEmpty(m.outboxId)) add(1, m.role, m.outboxId);
    }) as [PositionIndex, PositionIndex];
    const first = (index: PositionIndex, role: string, id: string): number => {
      const position = index.first(role, id, this.isTaken);
      return position < 0 ? Infinity : position;
    };
    for (const row of this.rows) {
      let best = isNonEmpty(row.id) ? first(ids, row.role, row.id) : Infinity;
      let byOutbox = Infinity;
      if (row.clientId !== undefined) {
        best = Math.min(best, first(ids, row.role, row.clientId));
        byOutbox = first(outboxIds, row.role, row.clientId);
      }
      if (byOutbox < best) this.match(row, byOutbox);
      else if (best !== Infinity) this.match(row, best, true);
    }
  }

  private matchArchiveIds(): void {
    const [index] = PositionIndex.build(1, this.local.length, (position, add) => {
      const m = this.local[position]!;
      if (isDraft(m)) return;
      const scope = sessionScope(m.role, dbSession(m.id));
      for (const id of new Set((m.attachments ?? []).map((a) => a.id).filter(isNonEmpty))) add(0, scope, id);
    }) as [PositionIndex];
    for (const row of this.unmatchedRows()) {
      if (row.archived.length === 0) continue;
      const found = new Set<number>();
      for (const id of new Set(row.archived.map((a) => a.id))) {
        for (const scope of rowScopes(row)) {
          index.visit(scope, id, this.isTaken, (position) => {
            found.add(position);
            return found.size < 2;
          });
        }
      }
      if (found.size === 1) this.match(row, [...found][0]!);
    }
  }

  private matchText(): void {
    const rows = this.unmatchedRows();
    if (rows.length === 0) return;
    // Taken locals never match again, so only the others are indexed.
    const untaken = this.untakenPositions();
    const timed = (m: ChatMessage) => (isFiniteNumber(m.ts) ? messageTime(m) : undefined);
    const texts = new TimedIndex(this.local, roleOf, (m) => (isDraft(m) ? undefined : m.content), timed, untaken);
    // Asked only of rows whose text matched no single local.
    let transcripts: TimedIndex | undefined;
    for (const row of rows) {
      const t = row.timeMs;
      if (t === undefined) continue;
      let count = 0;
      const best = texts.nearest(row.role, row.text, t, TEXT_MATCH_WINDOW_MS, (position) => {
        const m = this.local[position]!;
        const usable = !this.isTaken(position) && (!isMediaMessage(m) || inSessionOf(m, row.id));
        if (usable) count++;
        return usable;
      });
      if (best >= 0 && (row.role === "assistant" || count === 1)) {
        this.match(row, best);
        continue;
      }
      let single = -1;
      let singles = 0;
      transcripts ??= new TimedIndex(this.local, roleOf, (m) => (m.kind === "voice" && isNonEmpty(m.transcript) ? m.transcript : undefined), timed, untaken);
      transcripts.within(row.role, row.text, t, TRANSCRIPT_MATCH_WINDOW_MS, (position) => {
        if (this.isTaken(position)) return;
        singles++;
        single = position;
      });
      if (singles === 1) this.match(row, single);
    }
  }

  /**
   * The rows still unmatched and timed, by role, in page order. The user role's media pairs match
   * only user rows, so the assistant's list is the same before and after them.
   */
  private mediaRows(): { user: ReadRow[]; assistant: ReadRow[] } {
    const rows = { user: [] as ReadRow[], assistant: [] as ReadRow[] };
    for (let index = 0; index < this.rows.length; index++) {
      if (this.rowMatch[index]! >= 0) continue;
      const row = this.rows[index]!;
      if (row.tsSec === undefined) continue;
      if (row.role === "user" || row.role === "assistant") rows[row.role].push(row);
    }
    return rows;
  }

  private matchMedia(role: "user" | "assistant", unmatched: readonly ReadRow[]): void {
    if (unmatched.length === 0) return;
    const positions = this.untakenPositions()
      .filter((position) => {
        const m = this.local[position]!;
        if (m.role !== role || this.isKnown(m.id)) return false;
        const media = isMediaMessage(m) || (role === "assistant" && !this.archiveGet && m.kind === "voice" && isNonEmpty(m.audioUri));
        return media && !isDraft(m) && isFiniteNumber(m.ts) && !isDbId(m.id);
      })
      .sort((a, b) => this.local[a]!.ts! - this.local[b]!.ts!);
    if (positions.length === 0) return;

    // The pairs already matched for this role, ascending by row time, bound every new pair.
    const matchedPairs: { rowTs: number; localTs: number }[] = [];
    for (const row of this.rows) {
      const position = this.rowMatch[row.index]!;
      const localTs = position >= 0 ? this.local[position]!.ts : undefined;
      if (row.role === role && row.tsSec !== undefined && isFiniteNumber(localTs)) matchedPairs.push({ rowTs: row.tsSec, localTs });
    }
    matchedPairs.sort((a, b) => a.rowTs - b.rowTs);
    const rowTimes = matchedPairs.map((p) => p.rowTs);
    const maxBefore = [-Infinity];
    for (const p of matchedPairs) maxBefore.push(Math.max(maxBefore[maxBefore.length - 1]!, p.localTs));
    const minAfter = new Array<number>(matchedPairs.length + 1).fill(Infinity);
    for (let k = matchedPairs.length - 1; k >= 0; k--) minAfter[k] = Math.min(minAfter[k + 1]!, matchedPairs[k]!.localTs);

    const rows: BoundedRow[] = [...unmatched]
      .sort((a, b) => a.tsSec! - b.tsSec!)
      .map((row) => {
        const tsSec = row.tsSec!;
        const after = lowerBound(rowTimes, tsSec);
        let past = after;
        while (past < rowTimes.length && rowTimes[past] === tsSec) past++;
        return { index: row.index, timeMs: row.timeMs!, tsSec, minLocalTs: maxBefore[after]!, maxLocalTs: minAfter[past]! };
      });
    const locals = positions.map((p) => this.local[p]!);
    const pairs = alignMediaPositions(rows, locals, (row, m) => m.ts! >= row.minLocalTs && m.ts! <= row.maxLocalTs);
    for (const [index, k] of pairs) this.match(this.rows[index]!, positions[k]!);
  }

  /** Attachments of locals by scope (role and db session) and archive id, in list order. */
  private attachmentsById(): Map<string, AttachmentRef[]> {
    if (this.attachmentRefs !== null) return this.attachmentRefs;
    const refs = new Map<string, AttachmentRef[]>();
    this.local.forEach((m, position) => {
      const scope = sessionScope(m.role, dbSession(m.id));
      (m.attachments ?? []).forEach((attachment, order) => {
        if (isNonEmpty(attachment.id)) group(refs, `${scope}\u0001${attachment.id}`, { position, order, attachment });
      });
    });
    this.attachmentRefs = refs;
    return refs;
  }

  private plainTexts: TimedIndex | null = null;

  /** The plain assistant text a media reply absorbs: same text, nearest in time, unmatched. */
  private absorbTwin(row: ReadRow): ChatMessage | undefined {
    if (row.timeMs === undefined) return undefined;
    this.plainTexts ??= new TimedIndex(this.local, roleOf, (m) => (isPlainAssistantText(m) ? m.content : undefined), messageTime);
    const best = this.plainTexts.nearest("assistant", row.text, row.timeMs, TEXT_MATCH_WINDOW_MS, (position) => !this.isTaken(position));
    if (best < 0) return undefined;
    this.taken[best] = 1;
    return this.local[best];
  }

  private mergedMessage(row: ReadRow): ChatMessage {
    const position = this.rowMatch[row.index]!;
    const L = position >= 0 ? this.local[position] : undefined;
    const A = this.archivedOf(row);
    const t = row.timeMs;

    let twin: ChatMessage | undefined;
    if (L !== undefined && row.role === "assistant" && !isBlank(row.text) && (L.kind !== "text" || isMediaMessage(L) || A.length > 0)) {
      twin = this.absorbTwin(row);
    }

    // Without archived attachments the row keeps L's own attachments and files as they are.
    const taken = A.length === 0 ? null : takeAttachments(row, L, A, this.workingAttachments(row, L, A));
    const voiceAttachment = taken?.results.find((a) => a.voice === true);

    const merged: ChatMessage = {
      id: row.id,
      role: row.role,
      kind: voiceAttachment !== undefined || L?.kind === "voice" || row.transcript !== undefined ? "voice" : "text",
      content: mergedContent(row, L, A),
      createdAt: clockText(t),
    };
    if (t !== undefined) merged.ts = t;
    if (L !== undefined) copyMembers(merged, L, LOCAL_MEMBERS);
    if (twin !== undefined) {
      merged.absorbedIds = uniqueIds([...(L!.absorbedIds ?? []), L!.id, twin.id, ...(twin.absorbedIds ?? [])]);
    } else if (L?.absorbedIds !== undefined) {
      merged.absorbedIds = L.absorbedIds;
    }
    if (row.role === "assistant" || A.length > 0) merged.serverText = row.rawText;
    if (row.role === "user") merged.status = "sent";
    if (isNonEmpty(row.executionState)) merged.executionUncertain = row.executionState === "uncertain";
    else if (L?.executionUncertain === true) merged.executionUncertain = true;
    if (taken !== null) merged.attachments = [...taken.results, ...taken.rest];
    else if (L?.attachments !== undefined) merged.attachments = L.attachments;
    if (A.length === 0 && L !== undefined) copyMembers(merged, L, LOCAL_FILE_MEMBERS);
    if (isNonEmpty(L?.audioUri) || voiceAttachment !== undefined) {
      const audioUri = isNonEmpty(L?.audioUri) ? L.audioUri : voiceAttachment?.uri;
      const durationMs = L?.durationMs ?? voiceAttachment?.durationMs;
      if (audioUri !== undefined) merged.audioUri = audioUri;
      if (durationMs !== undefined) merged.durationMs = durationMs;
    }
    if (row.transcript !== undefined) merged.transcript = row.transcript;
    else if (L?.transcript !== undefined) merged.transcript = L.transcript;
    return merged;
  }

  /** L's attachments, those of the row's session that the row's archive ids name, and L's single files. */
  private workingAttachments(row: ReadRow, L: ChatMessage | undefined, A: readonly HistoryAttachment[]): MessageAttachment[] {
    const working = [...(L?.attachments ?? [])];
    if (A.length > 0) {
      const refs = this.attachmentsById();
      const found: AttachmentRef[] = [];
      for (const id of new Set(A.map((a) => a.id))) {
        for (const scope of rowScopes(row)) found.push(...(refs.get(`${scope}\u0001${id}`) ?? []));
      }
      found.sort((a, b) => a.position - b.position || a.order - b.order);
      for (const { attachment } of found) {
        const at = working.findIndex((w) => w.id === attachment.id);
        if (at < 0) {
          working.push(attachment);
          continue;
        }
        const w = working[at]!;
        const uri = isNonEmpty(w.uri) ? w.uri : attachment.uri;
        const durationMs = isFiniteNumber(w.durationMs) ? w.durationMs : attachment.durationMs;
        if (uri !== w.uri || durationMs !== w.durationMs) {
          const filled: MessageAttachment = { ...w };
          if (uri !== undefined) filled.uri = uri;
          if (durationMs !== undefined) filled.durationMs = durationMs;
          working[at] = filled;
        }
      }
    }
    if (L === undefined) return working;
    const hasUri = (uri: string) => working.some((w) => w.uri === uri);
    if (isNonEmpty(L.audioUri) && A.filter((a) => a.kind === "audio").length === 1 && !hasUri(L.audioUri)) {
      working.push({ kind: "audio", archived: false, name: "", mime: "audio/mp4", size: 0, uri: L.audioUri });
    }
    if (A.length > 0 && isNonEmpty(L.imageUri) && !hasUri(L.imageUri)) {
      working.push({ kind: "image", archived: false, name: "", mime: "image/jpeg", size: 0, uri: L.imageUri });
    }
    const ownDocument = A.length > 0 ? documentAttachmentOf(L) : undefined;
    if (ownDocument !== undefined && !hasUri(ownDocument.uri)) working.push(ownDocument);
    return working;
  }

  private keptLocals(merged: readonly ChatMessage[]): ChatMessage[] {
    // Each of these is built on the first local that needs it: most pages leave only a few locals
    // untaken, and those mostly drafts, cards or messages still sending.
    let assistantTexts: TimedIndex | undefined;
    let archivedIds: Set<string> | undefined;
    let rowSessions: Set<string> | undefined;
    let latestUserMs: number | undefined;
    let rowSpan: { newestMs: number; oldestMs: number } | undefined;

    const span = (): { newestMs: number; oldestMs: number } => {
      if (rowSpan !== undefined) return rowSpan;
      rowSpan = { newestMs: -Infinity, oldestMs: Infinity };
      for (const row of this.rows) {
        if (row.timeMs === undefined) continue;
        rowSpan.newestMs = Math.max(rowSpan.newestMs, row.timeMs);
        rowSpan.oldestMs = Math.min(rowSpan.oldestMs, row.timeMs);
      }
      return rowSpan;
    };
    const archived = (): Set<string> => {
      if (archivedIds !== undefined) return archivedIds;
      archivedIds = new Set<string>();
      for (const m of merged) {
        if (m.role !== "assistant" || m.attachments == null) continue;
        for (const a of m.attachments) if (a.archived === true && isNonEmpty(a.id)) archivedIds.add(a.id);
      }
      return archivedIds;
    };
    const sessions = (): Set<string> => {
      if (rowSessions !== undefined) return rowSessions;
      rowSessions = new Set<string>();
      for (const row of this.rows) {
        const session = dbSession(row.id);
        if (session !== undefined) rowSessions.add(session);
      }
      return rowSessions;
    };
    const latestUser = (): number => {
      if (latestUserMs !== undefined) return latestUserMs;
      latestUserMs = -Infinity;
      for (const row of this.rows) if (row.role === "user") latestUserMs = Math.max(latestUserMs, row.timeMs ?? 0);
      for (const m of this.local) if (m.role === "user") latestUserMs = Math.max(latestUserMs, isFiniteNumber(m.ts) ? m.ts : 0);
      return latestUserMs;
    };

    const isTextDuplicate = (m: ChatMessage): boolean => {
      if (!isPlainAssistantText(m)) return false;
      let found = false;
      assistantTexts ??= new TimedIndex(merged, roleOf, (m) => (m.role === "assistant" ? m.content : undefined), messageTime);
      assistantTexts.within("assistant", m.content, messageTime(m)!, TEXT_MATCH_WINDOW_MS, () => {
        found = true;
      });
      return found;
    };
    const isArchivedDuplicate = (m: ChatMessage): boolean => {
      const attachments = m.attachments ?? [];
      return (
        m.role === "assistant" &&
        (m.kind === "image" || m.kind === "voice" || m.kind === "document") &&
        isBlank(m.content) &&
        attachments.length > 0 &&
        attachments.every((a) => a.archived === true && isNonEmpty(a.id) && archived().has(a.id))
      );
    };
    const now = this.nowMs;
    const worthKeeping = (m: ChatMessage): boolean => {
      const ts = isFiniteNumber(m.ts) ? m.ts : undefined;
      if (
        this.sameSession &&
        m.role === "user" &&
        m.status === "sent" &&
        !isDbId(m.id) &&
        !isMediaMessage(m) &&
        m.kind !== "voice" &&
        ts !== undefined &&
        now - ts >= 0 &&
        now - ts < RECENT_SENT_MS &&
        (span().newestMs === -Infinity || ts >= span().newestMs - RECENT_SENT_SLACK_MS)
      )
        return true;
      if (m.serviceReply === true && (ts ?? 0) >= latestUser()) return true;
      if (isLocalMedia(m) && !isDraft(m) && ts !== undefined && span().oldestMs !== Infinity && ts >= span().oldestMs - MEDIA_PAGE_MARGIN_MS) {
        const session = dbSession(m.id);
        if (session === undefined || sessions().has(session)) return true;
      }
      if (m.draft) return true;
      if (m.role === "user" && (m.status === "sending" || m.status === "failed")) return true;
      return m.role === "assistant" && m.task === true && ts !== undefined && now - ts >= 0 && now - ts < TASK_KEEP_MS;
    };

    return this.local.filter(
      (m, position) =>
        !this.isTaken(position) &&
        !this.isKnown(m.id) &&
        !(isNonEmpty(m.outboxId) && this.isKnown(m.outboxId)) &&
        worthKeeping(m) &&
        !isArchivedDuplicate(m) &&
        !isTextDuplicate(m),
    );
  }
}

/** An assistant reply whose text was all media directives and that brought no media: not shown. */
function isEmptiedReply(m: ChatMessage, row: ReadRow): boolean {
  return (
    m.role === "assistant" &&
    m.kind === "text" &&
    isBlank(m.content) &&
    (m.attachments == null || m.attachments.length === 0) &&
    !isNonEmpty(m.audioUri) &&
    !isNonEmpty(m.imageUri) &&
    !isNonEmpty(m.documentUri) &&
    !isBlank(row.rawText)
  );
}

/** Each archived attachment of the row adopts one working attachment (its local file). */
function takeAttachments(
  row: ReadRow,
  L: ChatMessage | undefined,
  A: readonly HistoryAttachment[],
  working: readonly MessageAttachment[],
): { results: MessageAttachment[]; rest: MessageAttachment[] } {
  const taken = new Uint8Array(working.length);
  const untaken = (test: (w: MessageAttachment) => boolean) => working.findIndex((w, k) => taken[k] === 0 && test(w));
  const results = A.map((a): MessageAttachment => {
    let at = untaken((w) => w.id === a.id);
    if (at < 0) {
      at = untaken((w) => !isNonEmpty(w.id) && (w.kind === a.kind || (a.kind === "audio" && w.kind === "document")) && w.name === a.name);
    }
    if (at < 0 && A.filter((b) => b.kind === a.kind).length === 1) {
      const sameKind = working.flatMap((w, k) => (taken[k] === 0 && !isNonEmpty(w.id) && w.kind === a.kind ? [k] : []));
      if (sameKind.length === 1) at = sameKind[0]!;
    }
    const result: MessageAttachment = { ...a };
    if (at >= 0) {
      taken[at] = 1;
      const w = working[at]!;
      const durationMs = a.durationMs ?? w.durationMs;
      if (durationMs !== undefined) result.durationMs = durationMs;
      if (isNonEmpty(w.uri)) result.uri = w.uri;
    }
    if (
      a.kind === "audio" &&
      a.voice !== false &&
      (a.voice === true || L?.kind === "voice" || row.transcript !== undefined || row.role === "assistant" || /^voice[-_]/i.test(a.name))
    ) {
      result.voice = true;
    }
    return result;
  });
  return { results, rest: working.filter((_, k) => taken[k] === 0) };
}

function mergedContent(row: ReadRow, L: ChatMessage | undefined, A: readonly HistoryAttachment[]): string {
  if (row.role === "assistant" && A.length > 0) {
    if (!isBlank(row.text)) return row.text;
    const caption = A.find((a) => !isBlank(a.caption)) ?? A.find((a) => a.caption !== undefined);
    return caption?.caption ?? "";
  }
  const captioned = A.find((a) => a.caption !== undefined)?.caption;
  if (captioned !== undefined) return captioned;
  if (L !== undefined && (isMediaMessage(L) || L.kind === "voice")) {
    return row.role === "assistant" && isBlank(L.content) ? row.text : L.content;
  }
  return row.text;
}

/** How a page of history is merged. */
export interface MergeHistoryOptions {
  /** The agent serves archived attachments: rows adopt local files by archive id (default false). */
  archiveGet?: boolean;
  /** The page is of the session the local list shows (default true). */
  sameSession?: boolean;
  /** The one clock reading of the merge (default: now). */
  nowMs?: number;
}

/** The merged list followed by the local action cards nobody has answered or overtaken yet. */
export function preservePendingActionMessages(local: readonly ChatMessage[], merged: readonly ChatMessage[], sameSession = true): ChatMessage[] {
  if (!sameSession) return merged as ChatMessage[];
  return withPendingCards(local.filter(isPendingCard), [...merged], 0);
}

/** An action card that may still be answered: no slash result yet, and a time. */
function isPendingCard(m: ChatMessage): boolean {
  return isActionCard(m) && m.slashResult == null && isFiniteNumber(m.ts);
}

/**
 * `merged` (owned by the caller, and changed) with the pending `cards` it should carry, sorted;
 * its first `sortedCount` messages are in order already.
 */
function withPendingCards(cards: readonly ChatMessage[], merged: ChatMessage[], sortedCount: number): ChatMessage[] {
  if (cards.length === 0) return sortByTsInPlace(merged, sortedCount);
  let newestSettled = -Infinity;
  // The cards' ids the merged list holds: a set of a few ids, not one of the whole list.
  const cardIds = new Set(cards.map((m) => m.id));
  const ids = new Set<string>();
  for (const m of merged) {
    if (cardIds.has(m.id)) ids.add(m.id);
    if (
      (m.role === "user" || m.role === "assistant") &&
      !isActionCard(m) &&
      !isDraft(m) &&
      !UNSETTLED_KINDS.has(m.kind) &&
      m.status !== "sending" &&
      m.status !== "failed" &&
      isFiniteNumber(m.ts)
    ) {
      newestSettled = Math.max(newestSettled, m.ts);
    }
  }
  for (const m of cards) {
    if (ids.has(m.id) || newestSettled > m.ts!) continue;
    ids.add(m.id);
    merged.push(m);
  }
  return sortByTsInPlace(merged, sortedCount);
}

function liveKey(live: { conversation_id?: unknown; event_id?: unknown }, role: string): string {
  return JSON.stringify([live.conversation_id ?? null, live.event_id ?? null, role]);
}

function liveMessage(row: ReadRow): ChatMessage {
  const evidence = row.live!.event_kind === "observed_evidence";
  const content = evidence && !row.rawText.startsWith(OBSERVED_EVIDENCE_MARK) ? OBSERVED_EVIDENCE_PREFIX + row.rawText : row.rawText;
  const message: ChatMessage = {
    id: row.id,
    role: evidence ? "session_meta" : row.role,
    kind: evidence ? "evidence" : "text",
    content,
    live: row.live!,
    createdAt: clockText(row.timeMs),
  };
  if (row.timeMs !== undefined) message.ts = row.timeMs;
  return message;
}

/**
 * One page of history reconciled with the local list: live rows by their conversation event, the
 * rest aligned with the local messages that are neither live nor action cards, then the pending
 * action cards.
 */
export function mergeHistory(rows: readonly HistoryRow[], local: readonly ChatMessage[], options: MergeHistoryOptions = {}): ChatMessage[] {
  const { archiveGet = false, sameSession = true, nowMs = Date.now() } = options;
  const live = new Map<string, ChatMessage>();
  const conversations = new Set<string>();
  const plainRows: ReadRow[] = [];
  rows.forEach((row, index) => {
    if (!hasLive(row)) {
      plainRows.push(readRow(row, plainRows.length));
      return;
    }
    const read = readRow(row, index);
    const message = liveMessage(read);
    live.set(liveKey(read.live!, message.role), message);
    conversations.add(JSON.stringify(read.live!.conversation_id ?? null));
  });
  const rest: ChatMessage[] = [];
  const cards: ChatMessage[] = [];
  for (const m of local) {
    const card = isActionCard(m);
    if (card && sameSession && isPendingCard(m)) cards.push(m);
    if (!hasLive(m)) {
      if (!card) rest.push(m);
      continue;
    }
    const k = liveKey(m.live!, m.role);
    if (conversations.has(JSON.stringify(m.live!.conversation_id ?? null)) && !live.has(k)) live.set(k, m);
  }
  // The aligned list comes sorted and is this merge's own: the live messages and cards are added
  // to it in place.
  const all = new PageAlignment(plainRows, rest, archiveGet, sameSession, nowMs).run();
  if (live.size > 0) {
    const aligned = all.length;
    for (const m of live.values()) all.push(m);
    sortByTsInPlace(all, aligned);
  }
  return sameSession ? withPendingCards(cards, all, all.length) : all;
}
