// A direct, unoptimised transcription of the history merge rules: every pass scans the whole
// local list for every row, and the media alignment fills the full table of states with copied
// pair sets. The indexed implementation must give exactly the same lists.
import type { HistoryRow } from "../../../ui/connection/protocol/frames";
import { clockText, type ChatMessage, type MessageAttachment } from "../../../ui/state/chatMessage";
import {
  MEDIA_MATCH_WINDOW_MS,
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
  isMediaMessage,
  isNonEmpty,
  isPlainAssistantText,
  messageTime,
  readRow,
  type ReadRow,
} from "../../../ui/state/history/historyTerms";

type Pair = [rowIndex: number, local: ChatMessage];
interface State {
  count: number;
  dist: number;
  pairs: Pair[];
}
interface RefRow {
  index: number;
  timeMs: number;
}

export function referenceAlignMediaRows<R extends RefRow>(
  rows: readonly R[],
  locals: readonly ChatMessage[],
  allowed: (row: R, local: ChatMessage) => boolean,
): Map<number, ChatMessage> {
  const empty = (): State => ({ count: 0, dist: 0, pairs: [] });
  let next: State[] = locals.map(empty).concat([empty()]);
  for (let i = rows.length - 1; i >= 0; i--) {
    const cur: State[] = new Array<State>(locals.length + 1);
    cur[locals.length] = empty();
    for (let j = locals.length - 1; j >= 0; j--) {
      const candidates: State[] = [next[j]!, cur[j + 1]!];
      const time = messageTime(locals[j]!);
      const d = time === undefined ? Infinity : Math.abs(rows[i]!.timeMs - time);
      if (d <= MEDIA_MATCH_WINDOW_MS && allowed(rows[i]!, locals[j]!)) {
        const diagonal = next[j + 1]!;
        candidates.push({ count: diagonal.count + 1, dist: diagonal.dist + d, pairs: [...diagonal.pairs, [rows[i]!.index, locals[j]!]] });
      }
      const ranked = [...candidates].sort((a, b) => b.count - a.count || a.dist - b.dist);
      const first = ranked[0]!;
      const equal = ranked.slice(1).filter((c) => c.count === first.count && c.dist === first.dist);
      const pairs = first.pairs.filter(([r, m]) => equal.every((c) => c.pairs.some(([r2, m2]) => r2 === r && m2 === m)));
      cur[j] = { count: first.count, dist: first.dist, pairs };
    }
    next = cur;
  }
  return new Map(rows.length === 0 ? [] : next[0]!.pairs);
}

/** Sorted by `ts`, stable; a message without a time goes with the nearest timed message before it. */
const byTs = (list: readonly ChatMessage[]) => {
  let before = -Number.MAX_VALUE;
  const keyed = list.map((m) => ({ m, key: (before = isFiniteNumber(m.ts) ? m.ts : before) }));
  return keyed.sort((a, b) => a.key - b.key).map(({ m }) => m);
};

const unique = (ids: (string | undefined)[]) => {
  const out: string[] = [];
  for (const id of ids) if (id !== undefined && !out.includes(id)) out.push(id);
  return out;
};

export function referenceAlignHistoryRows(
  rowsIn: readonly HistoryRow[],
  local: readonly ChatMessage[],
  archiveGet: boolean,
  sameSession: boolean,
  now: number,
): ChatMessage[] {
  const serverText = new Map<string, string>();
  for (const row of rowsIn) serverText.set(row.id as string, typeof row.text === "string" ? row.text : "");
  const rows = rowsIn.map(readRow);
  const known = new Set<string>();
  for (const r of rows) {
    if (isNonEmpty(r.id)) known.add(r.id);
    if (r.clientId !== undefined) known.add(r.clientId);
  }
  const taken = new Set<number>();
  const rowLocal = new Map<number, number>();
  const match = (r: ReadRow, j: number) => {
    rowLocal.set(r.index, j);
    taken.add(j);
    known.add(local[j]!.id);
  };
  const unmatchedRows = () => rows.filter((r) => !rowLocal.has(r.index));
  const free = (j: number) => !taken.has(j);

  // 1. identity
  for (const r of unmatchedRows()) {
    const j = local.findIndex(
      (m, k) =>
        free(k) &&
        m.role === r.role &&
        ((isNonEmpty(r.id) && m.id === r.id) || (r.clientId !== undefined && (m.id === r.clientId || m.outboxId === r.clientId))),
    );
    if (j >= 0) match(r, j);
  }
  // 2. archived attachment ids
  if (archiveGet) {
    for (const r of unmatchedRows()) {
      const ids = r.archived.map((a) => a.id);
      const candidates = local.flatMap((m, k) =>
        free(k) && m.role === r.role && !isDraft(m) && inSessionOf(m, r.id) && (m.attachments ?? []).some((a) => isNonEmpty(a.id) && ids.includes(a.id))
          ? [k]
          : [],
      );
      if (candidates.length === 1) match(r, candidates[0]!);
    }
  }
  // 3. text, then transcript
  for (const r of unmatchedRows()) {
    const t = r.timeMs;
    if (t === undefined) continue;
    const near = (m: ChatMessage, w: number) => isFiniteNumber(m.ts) && messageTime(m) !== undefined && Math.abs(messageTime(m)! - t) < w;
    const text = local.flatMap((m, k) =>
      free(k) && m.role === r.role && m.content === r.text && near(m, 60000) && !isDraft(m) && (!isMediaMessage(m) || inSessionOf(m, r.id)) ? [k] : [],
    );
    if (text.length > 0 && (r.role === "assistant" || text.length === 1)) {
      let best = text[0]!;
      for (const k of text) if (Math.abs(messageTime(local[k]!)! - t) < Math.abs(messageTime(local[best]!)! - t)) best = k;
      match(r, best);
      continue;
    }
    const spoken = local.flatMap((m, k) =>
      free(k) && m.kind === "voice" && m.role === r.role && isNonEmpty(m.transcript) && m.transcript === r.text && near(m, 15000) ? [k] : [],
    );
    if (spoken.length === 1) match(r, spoken[0]!);
  }
  // 4. media
  for (const role of ["user", "assistant"]) {
    const mediaRows = unmatchedRows()
      .filter((r) => r.role === role && r.tsSec !== undefined)
      .sort((a, b) => a.tsSec! - b.tsSec!);
    const mediaLocals = local
      .flatMap((m, k) =>
        free(k) &&
        m.role === role &&
        !known.has(m.id) &&
        (isMediaMessage(m) || (role === "assistant" && !archiveGet && m.kind === "voice" && isNonEmpty(m.audioUri))) &&
        !isDraft(m) &&
        isFiniteNumber(m.ts) &&
        !isDbId(m.id)
          ? [k]
          : [],
      )
      .sort((a, b) => local[a]!.ts! - local[b]!.ts!);
    const soFar = rows
      .filter((r) => r.role === role && rowLocal.has(r.index) && r.tsSec !== undefined && isFiniteNumber(local[rowLocal.get(r.index)!]!.ts))
      .map((r) => [r.tsSec!, local[rowLocal.get(r.index)!]!.ts!] as const);
    const byRowIndex = new Map(rows.map((r) => [r.index, r]));
    const pairs = referenceAlignMediaRows(
      mediaRows.map((r) => ({ index: r.index, timeMs: r.timeMs! })),
      mediaLocals.map((k) => local[k]!),
      (row, m) => soFar.every(([R, M]) => (byRowIndex.get(row.index)!.tsSec! - R) * (m.ts! - M) >= 0),
    );
    for (const [index, m] of pairs)
      match(
        byRowIndex.get(index)!,
        mediaLocals.find((k) => local[k] === m)!,
      );
  }

  // Building the merged messages.
  const merged: ChatMessage[] = [];
  for (const r of rows) {
    const t = r.timeMs;
    const L = rowLocal.has(r.index) ? local[rowLocal.get(r.index)!] : undefined;
    const A = archiveGet ? r.archived : [];
    let twin: ChatMessage | undefined;
    if (L && r.role === "assistant" && !isBlank(r.text) && (L.kind !== "text" || isMediaMessage(L) || A.length > 0) && t !== undefined) {
      let best = -1;
      local.forEach((m, k) => {
        if (!free(k) || !isPlainAssistantText(m) || m.content !== r.text) return;
        const d = Math.abs(messageTime(m)! - t);
        if (d < 60000 && (best < 0 || d < Math.abs(messageTime(local[best]!)! - t))) best = k;
      });
      if (best >= 0) {
        taken.add(best);
        twin = local[best];
      }
    }
    const working: MessageAttachment[] = [...(L?.attachments ?? [])];
    const aIds = A.map((a) => a.id);
    for (const m of local) {
      if (m.role !== r.role || !inSessionOf(m, r.id)) continue;
      for (const att of m.attachments ?? []) {
        if (!isNonEmpty(att.id) || !aIds.includes(att.id)) continue;
        const w = working.findIndex((x) => x.id === att.id);
        if (w < 0) working.push(att);
        else {
          const copy = { ...working[w]! };
          if (!isNonEmpty(copy.uri) && att.uri !== undefined) copy.uri = att.uri;
          if (!isFiniteNumber(copy.durationMs) && att.durationMs !== undefined) copy.durationMs = att.durationMs;
          working[w] = copy;
        }
      }
    }
    if (L && isNonEmpty(L.audioUri) && A.filter((a) => a.kind === "audio").length === 1 && !working.some((w) => w.uri === L.audioUri)) {
      working.push({ kind: "audio", archived: false, name: "", mime: "audio/mp4", size: 0, uri: L.audioUri });
    }
    if (L && A.length > 0 && isNonEmpty(L.imageUri) && !working.some((w) => w.uri === L.imageUri)) {
      working.push({ kind: "image", archived: false, name: "", mime: "image/jpeg", size: 0, uri: L.imageUri });
    }
    if (L && A.length > 0 && isNonEmpty(L.documentUri) && !working.some((w) => w.uri === L.documentUri)) {
      working.push({
        kind: "document",
        archived: false,
        name: L.documentName ?? "",
        mime: L.documentMime ?? "",
        size: L.documentSize ?? 0,
        uri: L.documentUri,
      });
    }
    const used = new Set<number>();
    const results = A.map((a) => {
      let w = working.findIndex((x, k) => !used.has(k) && x.id === a.id);
      if (w < 0)
        w = working.findIndex(
          (x, k) => !used.has(k) && !isNonEmpty(x.id) && (x.kind === a.kind || (a.kind === "audio" && x.kind === "document")) && x.name === a.name,
        );
      if (w < 0) {
        const only = working.map((x, k) => k).filter((k) => !used.has(k) && !isNonEmpty(working[k]!.id) && working[k]!.kind === a.kind);
        if (only.length === 1 && A.filter((b) => b.kind === a.kind).length === 1) w = only[0]!;
      }
      const out: MessageAttachment = { ...a };
      if (w >= 0) {
        used.add(w);
        const dur = a.durationMs ?? working[w]!.durationMs;
        if (dur !== undefined) out.durationMs = dur;
        if (isNonEmpty(working[w]!.uri)) out.uri = working[w]!.uri;
      }
      if (
        a.kind === "audio" &&
        a.voice !== false &&
        (a.voice === true ||
          L?.kind === "voice" ||
          r.transcript !== undefined ||
          r.role === "assistant" ||
          a.name.toLowerCase().startsWith("voice-") ||
          a.name.toLowerCase().startsWith("voice_"))
      )
        out.voice = true;
      return out;
    });
    const voiceAtt = results.find((a) => a.voice === true);

    let content: string;
    if (r.role === "assistant" && A.length > 0) {
      content = !isBlank(r.text) ? r.text : (A.find((a) => !isBlank(a.caption))?.caption ?? A.find((a) => typeof a.caption === "string")?.caption ?? "");
    } else if (A.some((a) => typeof a.caption === "string")) {
      content = A.find((a) => typeof a.caption === "string")!.caption!;
    } else if (L && (isMediaMessage(L) || L.kind === "voice")) {
      content = r.role === "assistant" && isBlank(L.content) ? r.text : L.content;
    } else {
      content = r.text;
    }

    const m: ChatMessage = {
      id: r.id,
      role: r.role,
      kind: voiceAtt || L?.kind === "voice" || r.transcript !== undefined ? "voice" : "text",
      content,
      createdAt: clockText(t),
    };
    if (t !== undefined) m.ts = t;
    if (L?.outboxId !== undefined) m.outboxId = L.outboxId;
    if (L?.replayId !== undefined) m.replayId = L.replayId;
    if (twin) m.absorbedIds = unique([...(L!.absorbedIds ?? []), L!.id, twin.id, ...(twin.absorbedIds ?? [])]);
    else if (L?.absorbedIds !== undefined) m.absorbedIds = L.absorbedIds;
    if (r.role === "assistant" || A.length > 0) m.serverText = serverText.get(r.id);
    if (r.role === "user") m.status = "sent";
    if (isNonEmpty(r.executionState)) m.executionUncertain = r.executionState === "uncertain";
    else if (L?.executionUncertain) m.executionUncertain = true;
    if (A.length > 0) m.attachments = [...results, ...working.filter((_, k) => !used.has(k))];
    else if (L?.attachments !== undefined) m.attachments = L.attachments;
    if (A.length === 0 && L) {
      for (const f of ["imageUri", "documentUri", "documentName", "documentMime", "documentSize"] as const) {
        if (L[f] !== undefined) (m as unknown as Record<string, unknown>)[f] = L[f];
      }
    }
    if (L?.replyTo !== undefined) m.replyTo = L.replyTo;
    if (isNonEmpty(L?.audioUri) || voiceAtt) {
      const uri = isNonEmpty(L?.audioUri) ? L!.audioUri : voiceAtt!.uri;
      const dur = L?.durationMs ?? voiceAtt?.durationMs;
      if (uri !== undefined) m.audioUri = uri;
      if (dur !== undefined) m.durationMs = dur;
    }
    if (r.transcript !== undefined) m.transcript = r.transcript;
    else if (L?.transcript !== undefined) m.transcript = L.transcript;
    merged.push(m);
  }

  // Keeping unmatched locals.
  const mergedAssistant = merged.filter((m) => m.role === "assistant");
  const archivedIds = mergedAssistant.flatMap((m) => (m.attachments ?? []).filter((a) => a.archived && isNonEmpty(a.id)).map((a) => a.id!));
  const finiteRowTimes = rows.map((r) => r.timeMs).filter((t): t is number => t !== undefined);
  const latestUser = Math.max(
    -Infinity,
    ...rows.filter((r) => r.role === "user").map((r) => r.timeMs ?? 0),
    ...local.filter((m) => m.role === "user").map((m) => (isFiniteNumber(m.ts) ? m.ts : 0)),
  );
  const rowSessions = rows.map((r) => dbSession(r.id)).filter((s): s is string => s !== undefined);
  const kept = local.filter((m, k) => {
    if (!free(k) || known.has(m.id) || (isNonEmpty(m.outboxId) && known.has(m.outboxId))) return false;
    const atts = m.attachments ?? [];
    if (
      m.role === "assistant" &&
      ["image", "voice", "document"].includes(m.kind) &&
      isBlank(m.content) &&
      atts.length > 0 &&
      atts.every((a) => a.archived && isNonEmpty(a.id) && archivedIds.includes(a.id))
    )
      return false;
    if (
      isPlainAssistantText(m) &&
      mergedAssistant.some((x) => x.content === m.content && messageTime(x) !== undefined && Math.abs(messageTime(x)! - messageTime(m)!) < 60000)
    )
      return false;
    const ts = isFiniteNumber(m.ts) ? m.ts : undefined;
    const recentSent =
      sameSession &&
      m.role === "user" &&
      m.status === "sent" &&
      !isDbId(m.id) &&
      !isMediaMessage(m) &&
      m.kind !== "voice" &&
      ts !== undefined &&
      now - ts >= 0 &&
      now - ts < 90000 &&
      (finiteRowTimes.length === 0 || ts >= Math.max(...finiteRowTimes) - 5000);
    const service = m.serviceReply === true && (ts ?? 0) >= latestUser;
    const pageMedia =
      (isMediaMessage(m) || (m.kind === "voice" && isNonEmpty(m.audioUri))) &&
      !isDraft(m) &&
      ts !== undefined &&
      finiteRowTimes.length > 0 &&
      ts >= Math.min(...finiteRowTimes) - MEDIA_PAGE_MARGIN_MS &&
      (!isDbId(m.id) || rowSessions.includes(dbSession(m.id)!));
    const sending = m.role === "user" && (m.status === "sending" || m.status === "failed");
    const task = m.role === "assistant" && m.task === true && ts !== undefined && now - ts >= 0 && now - ts < 2 * 3600 * 1000;
    return recentSent || service || pageMedia || Boolean(m.draft) || sending || task;
  });
  const shown = merged.filter(
    (m) =>
      !(
        m.role === "assistant" &&
        m.kind === "text" &&
        isBlank(m.content) &&
        (m.attachments ?? []).length === 0 &&
        !isNonEmpty(m.audioUri) &&
        !isNonEmpty(m.imageUri) &&
        !isNonEmpty(m.documentUri) &&
        !isBlank(serverText.get(m.id))
      ),
  );
  return byTs([...shown, ...kept]);
}

export function referencePreservePending(local: readonly ChatMessage[], merged: readonly ChatMessage[], sameSession: boolean): ChatMessage[] {
  if (!sameSession) return [...merged];
  const settled = merged.filter(
    (m) =>
      (m.role === "user" || m.role === "assistant") &&
      !isActionCard(m) &&
      !isDraft(m) &&
      !["progress", "progressSummary", "evidence"].includes(m.kind) &&
      m.status !== "sending" &&
      m.status !== "failed" &&
      isFiniteNumber(m.ts),
  );
  const carried: ChatMessage[] = [];
  for (const m of local) {
    if (
      isActionCard(m) &&
      m.slashResult == null &&
      !merged.some((x) => x.id === m.id) &&
      !carried.some((x) => x.id === m.id) &&
      isFiniteNumber(m.ts) &&
      !settled.some((s) => s.ts! > m.ts!)
    )
      carried.push(m);
  }
  return byTs([...merged, ...carried]);
}

export function referenceMergeHistory(
  rows: readonly HistoryRow[],
  local: readonly ChatMessage[],
  archiveGet: boolean,
  sameSession: boolean,
  now: number,
): ChatMessage[] {
  const liveMap = new Map<string, ChatMessage>();
  const liveRows = rows.map(readRow).filter((r) => r.live !== undefined);
  for (const r of liveRows) {
    const evidence = r.live!.event_kind === "observed_evidence";
    const m: ChatMessage = {
      id: r.id,
      live: r.live!,
      role: evidence ? "session_meta" : r.role,
      kind: evidence ? "evidence" : "text",
      content: evidence && !r.rawText.startsWith(OBSERVED_EVIDENCE_MARK) ? OBSERVED_EVIDENCE_PREFIX + r.rawText : r.rawText,
      createdAt: clockText(r.timeMs),
    };
    if (r.timeMs !== undefined) m.ts = r.timeMs;
    liveMap.set(JSON.stringify([r.live!.conversation_id ?? null, r.live!.event_id ?? null, m.role]), m);
  }
  const conversations = liveRows.map((r) => JSON.stringify(r.live!.conversation_id ?? null));
  for (const m of local) {
    if (!hasLive(m)) continue;
    const k = JSON.stringify([m.live!.conversation_id ?? null, m.live!.event_id ?? null, m.role]);
    if (conversations.includes(JSON.stringify(m.live!.conversation_id ?? null)) && !liveMap.has(k)) liveMap.set(k, m);
  }
  const aligned = referenceAlignHistoryRows(
    rows.filter((r) => !hasLive(r)),
    local.filter((m) => !hasLive(m) && !isActionCard(m)),
    archiveGet,
    sameSession,
    now,
  );
  return referencePreservePending(local, byTs([...aligned, ...liveMap.values()]), sameSession);
}
