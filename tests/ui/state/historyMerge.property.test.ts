// Seeded property tests of the history merge over generated conversations: the indexed merge
// against the direct transcription, and the guarantees every merge must keep.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { HistoryRow } from "../../../ui/connection/protocol/frames";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { mergeHistory } from "../../../ui/state/history/historyMerge";
import { isActionCard, isDbId, readRow } from "../../../ui/state/history/historyTerms";
import { alignMediaRows } from "../../../ui/state/history/mediaAlignment";
import { T0_MS, deepFreeze, historyPage, localList, nowMs } from "./conversationArbitraries";
import { referenceAlignMediaRows, referenceMergeHistory } from "./historyMergeReference";

const RUNS = 1500;
/** Generous: the whole suite runs these beside every other file on a busy machine. */
const TIMEOUT_MS = 90_000;
const conversation = fc.record({
  rows: historyPage,
  local: localList,
  archiveGet: fc.boolean(),
  sameSession: fc.boolean(),
  now: nowMs,
});

describe("mergeHistory on generated conversations", () => {
  it(
    "equals the direct transcription of the rules",
    () => {
      fc.assert(
        fc.property(conversation, ({ rows, local, archiveGet, sameSession, now }) => {
          expect(mergeHistory(rows, local, { archiveGet, sameSession, nowMs: now })).toEqual(referenceMergeHistory(rows, local, archiveGet, sameSession, now));
        }),
        { seed: 20_105, numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    "leaves its inputs alone and gives unique ids, every row once unless it held only directives",
    () => {
      fc.assert(
        fc.property(conversation, ({ rows, local, archiveGet, sameSession, now }) => {
          const rowsCopy = structuredClone(rows);
          const localCopy = structuredClone(local);
          const result = mergeHistory(deepFreeze(rows), deepFreeze(local), { archiveGet, sameSession, nowMs: now });
          expect(rows).toEqual(rowsCopy);
          expect(local).toEqual(localCopy);

          const ids = result.map((m) => m.id);
          expect(new Set(ids).size).toBe(ids.length);
          rows.forEach((row, index) => {
            const read = readRow(row, index);
            const present = ids.filter((id) => id === read.id).length;
            const directivesOnly = read.live === undefined && read.role === "assistant" && read.text.trim() === "" && read.rawText.trim() !== "";
            if (!directivesOnly) expect(present).toBe(1);
            else expect(present).toBeLessThanOrEqual(1);
          });
          // Every local record that survives is the very same record.
          for (const m of result) {
            const same = local.find((l) => l.id === m.id);
            if (same !== undefined && !rows.some((r) => r.id === m.id)) expect(m).toBe(same);
          }
        }),
        { seed: 20_121, numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    "never loses a draft or a user message still sending or failed in a same-session merge",
    () => {
      const files = (m: ChatMessage) => [m.imageUri, m.documentUri, m.audioUri, ...(m.attachments ?? []).map((a) => a.uri)].filter((u) => u !== undefined);
      // The record itself, or the row message it was merged into (same id, outbox id, text or file).
      const represented = (m: ChatMessage, rows: readonly HistoryRow[], result: readonly ChatMessage[]) =>
        result.includes(m) ||
        result.some(
          (r) =>
            r.role === m.role &&
            (r.id === m.id ||
              (m.outboxId !== undefined && r.outboxId === m.outboxId) ||
              r.content === m.content ||
              files(m).some((uri) => files(r).includes(uri)) ||
              rows.some(
                (row) =>
                  row.id === r.id && (row.text === m.content || row.transcript === m.transcript || row.client_id === m.id || row.client_id === m.outboxId),
              )),
        );
      fc.assert(
        fc.property(conversation, ({ rows, local, archiveGet, now }) => {
          const result = mergeHistory(rows, local, { archiveGet, nowMs: now });
          for (const m of local) {
            // Live messages follow the page's live events, and action cards the card rules, instead;
            // a message under a server id is the server's copy.
            if (m.live !== undefined || isActionCard(m) || isDbId(m.id)) continue;
            if (m.draft || (m.role === "user" && (m.status === "sending" || m.status === "failed"))) {
              expect(represented(m, rows, result), m.id).toBe(true);
            }
          }
        }),
        { seed: 20_107, numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );
});

describe("alignMediaRows on generated rows and locals", () => {
  const rowTimes = fc.array(fc.integer({ min: 0, max: 30 }), { maxLength: 12 });
  const locals = fc.array(fc.record({ k: fc.integer({ min: 0, max: 30 }), sent: fc.option(fc.integer({ min: -3, max: 3 }), { nil: undefined }) }), {
    maxLength: 12,
  });
  const rules = fc.func(fc.boolean());

  it(
    "equals the full table of states, ties and all",
    () => {
      fc.assert(
        fc.property(rowTimes, locals, rules, fc.boolean(), (times, localSpecs, rule, restrict) => {
          const rows = [...times].sort((a, b) => a - b).map((k, i) => ({ index: (i * 7) % 13, timeMs: T0_MS + k * 5000 }));
          const messages = localSpecs
            .map(({ k, sent }, i): ChatMessage => {
              const ts = T0_MS + k * 5000;
              const m: ChatMessage = { id: `m${i}`, role: "user", kind: "image", content: "", ts, createdAt: "", imageUri: "/x" };
              if (sent !== undefined) m.sentAt = ts + sent * 5000;
              return m;
            })
            .sort((a, b) => a.ts! - b.ts!);
          const allowed = (row: { index: number }, m: ChatMessage) => !restrict || rule(row.index, m.id);
          const fast = alignMediaRows(rows, messages, allowed);
          const reference = referenceAlignMediaRows(rows, messages, allowed);
          expect([...fast].sort((a, b) => a[0] - b[0])).toEqual([...reference].sort((a, b) => a[0] - b[0]));
        }),
        { seed: 20_130, numRuns: 3000 },
      );
    },
    TIMEOUT_MS,
  );
});
