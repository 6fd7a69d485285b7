import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { MessageLog } from "../../../ui/state/history/messageLog";
import { foldTwin, mergeQueuedReply, TWIN_FOLD } from "../../../ui/state/history/queuedReply";
import { referenceMergeQueuedReply } from "./queuedReplyReference";

const T = 1_700_000_000_000;

function msg(fields: Partial<ChatMessage> & { id: string }): ChatMessage {
  return { role: "assistant", kind: "text", content: "", createdAt: "", ts: T, ...fields } as ChatMessage;
}

/** `arb` one time in `oneIn`, else undefined. */
const sometimes = <V>(arb: fc.Arbitrary<V>, oneIn: number) => fc.oneof({ weight: oneIn - 1, arbitrary: fc.constant(undefined) }, { weight: 1, arbitrary: arb });

describe("mergeQueuedReply", () => {
  it("strips media directives from assistant text only", () => {
    expect(mergeQueuedReply(new MessageLog(), [], msg({ id: "a", content: "Here MEDIA:/tmp/x.png" }))[0]!.content).toBe("Here");
    expect(mergeQueuedReply(new MessageLog(), [], msg({ id: "u", role: "user", content: "MEDIA:/tmp/x.png" }))[0]!.content).toBe("MEDIA:/tmp/x.png");
  });

  describe("same identity", () => {
    const list = [msg({ id: "u1", role: "user", content: "q" }), msg({ id: "a1", content: "old", replayId: "r1" }), msg({ id: "a2", absorbedIds: ["x"] })];
    it.each([
      ["by id: replaced in place under the old id and replayId", "a1", 1, { id: "a1", content: "new", replayId: "r1" }],
      ["by replayId", "r1", 1, { id: "a1", content: "new", replayId: "r1" }],
    ])("%s", (_name, id, at, expected) => {
      const next = mergeQueuedReply(new MessageLog(), list, msg({ id, content: "new", replayId: "mine" }));
      expect(next).toHaveLength(3);
      expect(next[at]).toEqual(expect.objectContaining(expected));
      expect(list[1]!.content).toBe("old");
    });
    it("an absorbed id or the very same record leaves the list unchanged", () => {
      expect(mergeQueuedReply(new MessageLog(), list, msg({ id: "x", content: "again" }))).toBe(list);
      expect(mergeQueuedReply(new MessageLog(), list, list[0]!)).toBe(list);
    });
  });

  describe("voice and text twins", () => {
    const text = msg({ id: "t1", content: "Hello", ts: T });
    const voice = (id: string, offset: number) => msg({ id, kind: "voice", audioUri: `/${id}.ogg`, durationMs: 900, ts: T + offset });
    it.each([
      ["10 s apart: one voice message", 10_000, true],
      ["15 s apart: still one", 15_000, true],
      ["16 s apart: both stay", 16_000, false],
    ])("%s", (_name, offset, folds) => {
      const next = mergeQueuedReply(new MessageLog(), [msg({ id: "u", role: "user", ts: T - 1 }), text], voice("v1", offset));
      if (!folds) {
        expect(next.map((m) => m.id)).toEqual(["u", "t1", "v1"]);
        return;
      }
      expect(next).toHaveLength(2);
      expect(next[1]).toEqual(
        expect.objectContaining({
          id: "t1",
          kind: "voice",
          content: "Hello",
          audioUri: "/v1.ogg",
          durationMs: 900,
          replayId: "v1",
          absorbedIds: ["t1", "v1"],
        }),
      );
    });
    it("only looks after the last user message", () => {
      const next = mergeQueuedReply(new MessageLog(), [text, msg({ id: "u", role: "user", ts: T + 1 })], voice("v1", 2_000));
      expect(next.map((m) => m.id)).toEqual(["t1", "u", "v1"]);
    });
    it("on equal distance takes the later one", () => {
      const next = mergeQueuedReply(new MessageLog(), [voice("v1", -5_000), voice("v2", 5_000)], text);
      expect(next.map((m) => m.id)).toEqual(["v1", "v2"]);
      expect(next[1]).toEqual(expect.objectContaining({ kind: "voice", content: "Hello", audioUri: "/v2.ogg", replayId: "t1" }));
    });
    it("a stored reply holding the same archive id is the twin wherever it stands", () => {
      const stored = msg({
        id: "db-s-4",
        kind: "voice",
        content: "Hi",
        ts: T - 3_600_000,
        attachments: [{ kind: "audio", id: "att", archived: true, name: "", mime: "", size: 1 }],
      });
      const incoming = msg({
        id: "v9",
        kind: "voice",
        audioUri: "/v9.ogg",
        attachments: [{ kind: "audio", id: "att", archived: true, name: "v.ogg", mime: "audio/ogg", size: 5, uri: "/v9.ogg" }],
      });
      const next = mergeQueuedReply(new MessageLog(), [stored, msg({ id: "u", role: "user" })], incoming);
      expect(next).toHaveLength(2);
      expect(next[0]).toEqual(expect.objectContaining({ id: "db-s-4", audioUri: "/v9.ogg", content: "Hi" }));
      expect(next[0]!.attachments).toEqual([{ kind: "audio", id: "att", archived: true, name: "v.ogg", mime: "audio/ogg", size: 5, uri: "/v9.ogg" }]);
    });
  });

  describe("queued replays", () => {
    const stored = msg({ id: "db-s-1", content: "Done." });
    it.each([
      ["20 s away: absorbed", 20_000, true],
      ["29.999 s away: absorbed", 29_999, true],
      ["30 s away: appended", 30_000, false],
    ])("%s", (_name, offset, absorbed) => {
      const next = mergeQueuedReply(new MessageLog(), [stored], msg({ id: "q1", content: "Done.", queuedReplay: true, ts: T + offset }));
      if (absorbed) expect(next).toEqual([{ ...stored, replayId: "q1", absorbedIds: ["q1"] }]);
      else expect(next.map((m) => m.id)).toEqual(["db-s-1", "q1"]);
    });
    it("a message that already folded this replay is not a candidate", () => {
      const once = mergeQueuedReply(new MessageLog(), [stored], msg({ id: "q1", content: "Done.", queuedReplay: true }));
      expect(mergeQueuedReply(new MessageLog(), once, msg({ id: "q1", content: "Done.", queuedReplay: true }))).toBe(once);
    });
  });

  it("a conversation grown one message at a time equals the whole-list scans of the rules, step by step", () => {
    // few ids, texts and times on a 5 s grid, so that repeats, twins, replays and window bounds meet
    const incomingArb = fc
      .record({
        id: fc.oneof(
          fc.constantFrom("db-s-1", "c1", "q1", "q2"),
          fc.nat(999).map((n) => `db-s-${n + 10}`),
          fc.nat(999).map((n) => `m${n}`),
        ),
        role: fc.constantFrom("assistant", "assistant", "assistant", "user"),
        kind: fc.constantFrom("text" as const, "voice" as const),
        content: fc.constantFrom("", "Done.", "ok"),
        ts: fc.oneof({ weight: 7, arbitrary: fc.integer({ min: 0, max: 10 }).map((k) => T + k * 5_000) }, { weight: 1, arbitrary: fc.constant(Number.NaN) }),
        audioUri: sometimes(fc.constant("/aud/1"), 2),
        attachments: sometimes(
          fc
            .constantFrom(["a1"], ["a2"], ["a1", "a2"])
            .map((ids) => ids.map((id) => ({ kind: "audio" as const, id, archived: true, name: "", mime: "audio/ogg", size: 1 }))),
          4,
        ),
        queuedReplay: sometimes(fc.constant(true as const), 2),
        replayId: sometimes(fc.constantFrom("q1", "c1"), 6),
        absorbedIds: sometimes(fc.constantFrom(["q2"], ["c2", "q1"]), 6),
      })
      .map((fields) => msg(Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as unknown as ChatMessage));
    const stream = fc.array(incomingArb, { minLength: 10, maxLength: 50 });
    fc.assert(
      fc.property(stream, (incoming) => {
        const log = new MessageLog();
        let indexed: ChatMessage[] = [];
        let reference: ChatMessage[] = [];
        for (const message of incoming) {
          indexed = mergeQueuedReply(log, indexed, message);
          reference = referenceMergeQueuedReply(reference, message);
          expect(indexed).toEqual(reference);
        }
      }),
      { numRuns: 300 },
    );
  });
});

describe("folding a reply into its twin", () => {
  // Every member set, on both sides, to a value telling which side it came from.
  const sided = (side: string, kind: "text" | "voice"): ChatMessage => {
    const message: Record<string, unknown> = {};
    for (const member of Object.keys(TWIN_FOLD)) message[member] = `${side}:${member}`;
    return { ...message, kind, ts: side === "twin" ? 1 : 2, absorbedIds: [], attachments: [] } as unknown as ChatMessage;
  };

  it("keeps every member the table gives the twin and drops what a voice reply never carries", () => {
    const folded = foldTwin(sided("twin", "text"), sided("new", "voice")) as unknown as Record<string, unknown>;
    for (const [member, rule] of Object.entries(TWIN_FOLD)) {
      if (rule === "twin" && member !== "ts") expect(folded[member], member).toBe(`twin:${member}`);
      if (rule === "not voice") expect(member in folded, member).toBe(false);
    }
    expect(folded.kind).toBe("voice");
    expect(folded.replayId).toBe("new:id");
  });
});
