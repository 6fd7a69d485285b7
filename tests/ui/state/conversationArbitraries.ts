// Generated conversations for the merge's property tests: one page of history rows and a local
// list that overlap the way real ones do (ids, client ids, outbox ids, texts, archive ids, times
// on a 5 s grid so that window bounds are hit exactly), with drafts, cards, live events and media.
import fc from "fast-check";
import type { HistoryRow } from "../../../ui/connection/protocol/frames";
import type { ChatMessage, MessageAttachment } from "../../../ui/state/chatMessage";

export const T0_MS = 1_700_000_000_000;
const STEP_MS = 5_000;

const texts = ["hi", "ok", "", "MEDIA:/tmp/a.png", "see MEDIA:/x/y.ogg"];
const archiveIds = ["a1", "a2", "a3"];
const gridMs = fc.integer({ min: 0, max: 24 }).map((k) => T0_MS + k * STEP_MS);
/** `arb` one time in `oneIn`, else undefined. */
const sometimes = <T>(arb: fc.Arbitrary<T>, oneIn = 3) => fc.oneof({ weight: oneIn - 1, arbitrary: fc.constant(undefined) }, { weight: 1, arbitrary: arb });
/** `arb` except one time in eight. */
const mostly = <T>(arb: fc.Arbitrary<T>) => fc.oneof({ weight: 7, arbitrary: arb }, { weight: 1, arbitrary: fc.constant(undefined) });

const archivedAttachment = fc
  .record({
    id: fc.constantFrom(...archiveIds),
    kind: fc.constantFrom("image" as const, "audio" as const, "document" as const),
    name: fc.constantFrom("", "voice-1.ogg", "x.png", "doc.pdf"),
    mime: fc.constantFrom("image/png", "audio/ogg", "application/pdf"),
    size: fc.nat(100),
    available: fc.boolean(),
    voice: sometimes(fc.boolean()),
    durationMs: sometimes(fc.nat(5000)),
    caption: sometimes(fc.constantFrom("", "cap", " ")),
  })
  .map((a) => strip({ ...a, archived: true as const }));

const liveRef = fc.record({
  conversation_id: fc.constantFrom("conv1", "conv2"),
  event_id: fc.constantFrom("e1", "e2", "e3", "e4"),
  event_kind: fc.constantFrom("observed_evidence", "utterance"),
});

/** Drops members that are undefined, as a decoded frame or a stored record would not have them. */
function strip<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

const rowArb = fc.record({
  session: fc.constantFrom("db-s1", "db-s2"),
  role: fc.constantFrom("user", "assistant"),
  text: fc.constantFrom(...texts, "Observed evidence: x"),
  tsMs: mostly(gridMs),
  clientId: sometimes(fc.constantFrom("c1", "c2", "c3", "o-c1", "o-c2")),
  attachments: fc.array(archivedAttachment, { maxLength: 2 }),
  live: sometimes(liveRef, 6),
  executionState: sometimes(fc.constantFrom("uncertain", "done", "")),
  transcript: sometimes(fc.constantFrom("hi", "ok")),
});

/**
 * A page of rows with unique ids ("db-", a session, "-" and a number; live events have a session of
 * their own); client ids only on user rows; one row per live event.
 */
export const historyPage = fc.array(rowArb, { minLength: 1, maxLength: 12 }).map((rows) => {
  const liveKeys = new Set<string>();
  return rows.flatMap((r, i): HistoryRow[] => {
    if (r.live !== undefined) {
      const k = `${r.live.conversation_id}/${r.live.event_id}`;
      if (liveKeys.has(k)) return [];
      liveKeys.add(k);
    }
    return [
      strip({
        id: r.live === undefined ? `${r.session}-${i + 1}` : `db-live-${i + 1}`,
        role: r.role,
        text: r.text,
        ts: r.tsMs === undefined ? undefined : r.tsMs / 1000,
        client_id: r.role === "user" ? r.clientId : undefined,
        attachments: r.attachments as HistoryRow["attachments"],
        live: r.live,
        execution_state: r.executionState,
        transcript: r.transcript,
      }),
    ];
  });
});

const localAttachment = fc
  .record({
    kind: fc.constantFrom("image" as const, "audio" as const, "document" as const),
    id: sometimes(fc.constantFrom(...archiveIds)),
    archived: fc.boolean(),
    name: fc.constantFrom("", "voice-1.ogg", "x.png"),
    mime: fc.constant("application/octet-stream"),
    size: fc.nat(10),
    uri: sometimes(fc.constantFrom("/f/1", "/f/2", "data:x")),
    durationMs: sometimes(fc.nat(5000)),
  })
  .map((a): MessageAttachment => strip(a));

const localArb = fc.record({
  idKind: fc.constantFrom("row", "client", "client", "own", "own", "own", "draft"),
  idNumber: fc.integer({ min: 1, max: 10 }),
  session: fc.constantFrom("db-s1", "db-s2"),
  role: fc.constantFrom("user", "assistant"),
  kind: fc.constantFrom("text", "text", "voice", "voice", "image", "document", "progress"),
  content: fc.constantFrom(...texts),
  ts: mostly(gridMs),
  sentAt: sometimes(gridMs),
  status: fc.constantFrom(undefined, "sending" as const, "sent" as const, "sent" as const, "failed" as const),
  withOutbox: fc.boolean(),
  attachments: sometimes(fc.array(localAttachment, { maxLength: 2 })),
  imageUri: sometimes(fc.constantFrom("/img/1", "/img/2")),
  audioUri: sometimes(fc.constantFrom("/aud/1")),
  documentUri: sometimes(fc.constantFrom("/doc/1"), 4),
  transcript: sometimes(fc.constantFrom("hi", "ok"), 2),
  draft: sometimes(fc.constant(true as const), 2),
  task: sometimes(fc.constant(true), 4),
  card: fc.constantFrom("none", "none", "none", "pending", "answered", "slash"),
  serviceReply: sometimes(fc.constant(true), 5),
  live: sometimes(liveRef, 6),
  replayId: sometimes(fc.constantFrom("r1", "r2")),
  absorbedIds: sometimes(fc.constantFrom(["x1"], ["x1", "x2"])),
  executionUncertain: sometimes(fc.boolean()),
  replyTo: sometimes(fc.constant("db-s1-1")),
});

/**
 * A local list with unique ids: ids of rows of the page's sessions, client ids ("c" and a number,
 * outbox id "o-" and the id), ids of this device's own, drafts and live events.
 */
export const localList = fc.array(localArb, { minLength: 1, maxLength: 14 }).map((locals) => {
  const seen = new Set<string>();
  return locals.flatMap((l, i): ChatMessage[] => {
    let id: string;
    if (l.live !== undefined) id = `live-${i}`;
    else if (l.idKind === "row") id = `${l.session}-${l.idNumber}`;
    else if (l.idKind === "client") id = `c${l.idNumber % 4}`;
    else if (l.idKind === "draft") id = `draft-${i}`;
    else id = `m${i}`;
    if (seen.has(id)) return [];
    seen.add(id);
    const actionFrame = l.card === "pending" || l.card === "answered" ? { id, description: "run?", choices: [{ label: "Yes", data: "y" }] } : undefined;
    return [
      strip({
        id,
        role: l.role,
        kind: l.kind,
        content: l.content,
        ts: l.ts,
        sentAt: l.sentAt,
        createdAt: "",
        status: l.role === "user" ? l.status : undefined,
        outboxId: l.idKind === "client" && l.withOutbox ? `o-${id}` : undefined,
        attachments: l.attachments,
        imageUri: l.imageUri,
        audioUri: l.audioUri,
        documentUri: l.documentUri,
        transcript: l.transcript,
        draft: l.idKind === "draft" ? l.draft : undefined,
        task: l.task,
        actionFrame,
        slashConfirm: l.card === "slash" ? true : undefined,
        slashResult: l.card === "answered" ? "y" : undefined,
        serviceReply: l.serviceReply,
        live: l.live,
        replayId: l.replayId,
        absorbedIds: l.absorbedIds,
        executionUncertain: l.executionUncertain,
        replyTo: l.replyTo,
      } as ChatMessage),
    ];
  });
});

export const nowMs = fc.integer({ min: 0, max: 44 }).map((k) => T0_MS + k * STEP_MS);

export function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
}
