import { describe, expect, it } from "vitest";
import type { HistoryAttachment, HistoryRow } from "../../../ui/connection/protocol/frames";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { MEDIA_MATCH_WINDOW_MS, MEDIA_PAGE_MARGIN_MS, mergeHistory, preservePendingActionMessages } from "../../../ui/state/history/historyMerge";

const T = 1_700_000_000_000;
const sec = (ms: number) => ms / 1000;

function msg(fields: Partial<ChatMessage> & { id: string }): ChatMessage {
  return { role: "assistant", kind: "text", content: "", createdAt: "", ts: T, ...fields } as ChatMessage;
}

function row(fields: Partial<HistoryRow> & { id: string }): HistoryRow {
  return { role: "assistant", text: "", ts: sec(T), attachments: [], ...fields };
}

const ids = (list: readonly ChatMessage[]) => list.map((m) => m.id);

describe("mergeHistory: identity", () => {
  it.each([
    ["client_id names the local id", { id: "client-1" }],
    ["client_id names the outbox id", { id: "local-9", outboxId: "client-1" }],
  ] as [string, { id: string; outboxId?: string }][])("%s", (_name, identity) => {
    const local = [msg({ ...identity, role: "user", content: "hi", status: "sending", replyTo: "db-s-3", outboxId: identity.outboxId ?? "ob-1" })];
    const [merged, ...rest] = mergeHistory([row({ id: "db-s-7", role: "user", text: "hi", client_id: "client-1" })], local, { nowMs: T });
    expect(rest).toEqual([]);
    expect(merged).toMatchObject({ id: "db-s-7", status: "sent", outboxId: local[0]!.outboxId, replyTo: "db-s-3" });
  });

  it("takes the first unmatched local in list order, one local per row", () => {
    const local = [msg({ id: "db-s-1", content: "first" }), msg({ id: "db-s-1", content: "second" })];
    const merged = mergeHistory([row({ id: "db-s-1", text: "x" }), row({ id: "db-s-2", text: "y", ts: sec(T) + 1 })], local, { nowMs: T });
    expect(ids(merged)).toEqual(["db-s-1", "db-s-2"]);
  });
});

describe("mergeHistory: text matching", () => {
  const twoLocals = (role: "user" | "assistant") => [
    msg({ id: "m-far", role, content: "same", ts: T - 20_000, replyTo: "far" }),
    msg({ id: "m-near", role, content: "same", ts: T + 10_000, replyTo: "near" }),
  ];
  it("an ambiguous user text matches neither; an assistant text takes the nearer", () => {
    const user = mergeHistory([row({ id: "db-s-1", role: "user", text: "same" })], twoLocals("user"), { nowMs: T + 60_000_000 });
    expect(user.find((m) => m.id === "db-s-1")!.replyTo).toBeUndefined();
    const assistant = mergeHistory([row({ id: "db-s-1", text: "same" })], twoLocals("assistant"), { nowMs: T });
    expect(assistant.find((m) => m.id === "db-s-1")!.replyTo).toBe("near");
  });

  it("on equal distance the first in list order; two transcripts match neither", () => {
    const tie = [
      msg({ id: "m-late", content: "same", ts: T + 10_000, replyTo: "late" }),
      msg({ id: "m-early", content: "same", ts: T - 10_000, replyTo: "early" }),
    ];
    expect(mergeHistory([row({ id: "db-s-1", text: "same" })], tie, { nowMs: T })[0]!.replyTo).toBe("late");
    const voices = ["v-1", "v-2"].map((id, k) => msg({ id, role: "user", kind: "voice", transcript: "said", ts: T + k * 1_000, replyTo: id }));
    const row1 = row({ id: "db-s-1", role: "user", text: "said" });
    expect(mergeHistory([row1], voices, { nowMs: T }).find((m) => m.id === "db-s-1")!.replyTo).toBeUndefined();
    expect(mergeHistory([row1], voices.slice(1), { nowMs: T }).find((m) => m.id === "db-s-1")!.replyTo).toBe("v-2");
  });

  it.each([
    ["text just inside the 60 s window", { content: "t" }, 59_999, true],
    ["text at 60 s", { content: "t" }, 60_000, false],
    ["sentAt counts as the message time", { content: "t", sentAt: T + 1_000 }, 70_000, true],
    ["transcript just inside 15 s", { kind: "voice", content: "", transcript: "t" }, 14_999, true],
    ["transcript at 15 s", { kind: "voice", content: "", transcript: "t" }, 15_000, false],
  ] as const)("%s", (_name, fields, offsetMs, matches) => {
    const local = [msg({ id: "m-1", role: "user", ts: T + offsetMs, replyTo: "mark", ...fields })];
    const merged = mergeHistory([row({ id: "db-s-1", role: "user", text: "t" })], local, { nowMs: T + 60_000_000 });
    expect(merged.find((m) => m.id === "db-s-1")!.replyTo === "mark").toBe(matches);
  });
});

describe("mergeHistory: media alignment", () => {
  const image = (id: string, ts: number) => msg({ id, role: "user", kind: "image", content: "look", imageUri: `/img/${id}`, ts });
  it.each([
    ["one image inside the window pairs", [image("a", T + MEDIA_MATCH_WINDOW_MS)], { "db-s-1": "/img/a" }],
    ["an image 31 s from every row never pairs", [image("a", T + 31_000)], {}],
    ["two images at the same distance: neither pairs", [image("a", T - 10_000), image("b", T + 10_000)], {}],
    ["the nearer of two images pairs", [image("a", T - 10_000), image("b", T + 5_000)], { "db-s-1": "/img/b" }],
  ])("%s", (_name, local, expected) => {
    const merged = mergeHistory([row({ id: "db-s-1", role: "user", text: "pic" })], local, { nowMs: T });
    const paired = Object.fromEntries(merged.filter((m) => m.id.startsWith("db-") && m.imageUri).map((m) => [m.id, m.imageUri]));
    expect(paired).toEqual(expected);
  });

  it("never pairs across a pair already matched", () => {
    // The text row at T+10 s is matched to a local text at T+10 s; the image row is newer (T+20 s)
    // but the only local image is older than that text (T+5 s): pairing them would cross.
    const rows = [
      row({ id: "db-s-1", role: "user", text: "caption", ts: sec(T + 10_000) }),
      row({ id: "db-s-2", role: "user", text: "", ts: sec(T + 20_000) }),
    ];
    const local = [image("old", T + 5_000), msg({ id: "client-t", role: "user", content: "caption", ts: T + 10_000 })];
    const merged = mergeHistory([rows[0]!, { ...rows[1]!, client_id: undefined }], local, { nowMs: T + 20_000 });
    expect(merged.find((m) => m.id === "db-s-2")!.imageUri).toBeUndefined();
    // Without the matched text in between, the image pairs.
    const alone = mergeHistory([rows[1]!], [image("old", T + 5_000)], { nowMs: T + 20_000 });
    expect(alone.find((m) => m.id === "db-s-2")!.imageUri).toBe("/img/old");
  });

  it("with archive ids, an archived audio row becomes a voice message with the local file", () => {
    const audio: HistoryAttachment = { id: "att-1", kind: "audio", name: "reply.ogg", mime: "audio/ogg", size: 10, archived: true, available: true };
    const local = [msg({ id: "voice-1", kind: "voice", audioUri: "orv-agents/a/orv-files/v.ogg", durationMs: 1200 })];
    const [merged] = mergeHistory([row({ id: "db-s-1", text: "", attachments: [audio] })], local, { archiveGet: true, nowMs: T });
    expect(merged).toMatchObject({
      id: "db-s-1",
      kind: "voice",
      audioUri: "orv-agents/a/orv-files/v.ogg",
      durationMs: 1200,
      attachments: [{ ...audio, voice: true, uri: "orv-agents/a/orv-files/v.ogg" }],
    });
  });
});

describe("mergeHistory: directive-only rows", () => {
  const rows = [row({ id: "db-s-1", text: "MEDIA:/home/agent/cat.png" })];
  it("are left out when no local media matches", () => {
    expect(mergeHistory(rows, [], { nowMs: T })).toEqual([]);
  });
  it("stay, showing the local picture, when one does", () => {
    const local = [msg({ id: "img-1", kind: "image", imageUri: "data:image/png;base64,AA", ts: T + 2_000 })];
    expect(mergeHistory(rows, local, { nowMs: T })).toEqual([
      expect.objectContaining({ id: "db-s-1", content: "", imageUri: "data:image/png;base64,AA", serverText: "MEDIA:/home/agent/cat.png" }),
    ]);
  });
});

describe("mergeHistory: an assistant reply absorbs its plain-text twin", () => {
  it("folds the live text into the voice message the row matched", () => {
    const local = [
      msg({ id: "voice-1", kind: "voice", audioUri: "/v.ogg", ts: T }),
      msg({ id: "msg-2", content: "Hello there", ts: T + 3_000, absorbedIds: ["old"] }),
    ];
    const merged = mergeHistory([row({ id: "db-s-1", text: "Hello there", client_id: undefined })], [{ ...local[0]!, id: "db-s-1" }, local[1]!], { nowMs: T });
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({ id: "db-s-1", kind: "voice", content: "Hello there", absorbedIds: ["db-s-1", "msg-2", "old"] });
  });
});

describe("mergeHistory: keeping unmatched locals on an empty page", () => {
  const now = T + 10 * 60 * 60 * 1000;
  const cases: [name: string, message: ChatMessage, sameSession: boolean[]][] = [
    ["draft", msg({ id: "draft-1", draft: true, ts: now - 999_999 }), [true, false]],
    ["user message sending", msg({ id: "c-1", role: "user", status: "sending", ts: 1 }), [true, false]],
    ["user message failed", msg({ id: "c-2", role: "user", status: "failed" }), [true, false]],
    ["sent text 89.999 s old", msg({ id: "c-3", role: "user", status: "sent", ts: now - 89_999 }), [true]],
    ["sent text 90 s old", msg({ id: "c-4", role: "user", status: "sent", ts: now - 90_000 }), []],
    ["sent text from the future", msg({ id: "c-5", role: "user", status: "sent", ts: now + 1 }), []],
    ["task message just under two hours", msg({ id: "t-1", task: true, ts: now - 7_199_999 }), [true, false]],
    ["task message at two hours", msg({ id: "t-2", task: true, ts: now - 7_200_000 }), []],
    ["service reply", msg({ id: "s-1", serviceReply: true, ts: now - 999_999 }), [true, false]],
    ["unanswered action card", msg({ id: "card-1", actionFrame: { id: "card-1", description: "rm?", choices: [] }, ts: now }), [true]],
    ["answered action card", msg({ id: "card-2", actionFrame: { id: "card-2", choices: [] }, slashResult: "y", ts: now }), []],
    ["local image", msg({ id: "img-1", kind: "image", imageUri: "/i.png", ts: now }), []],
    ["local voice", msg({ id: "v-1", kind: "voice", audioUri: "/v.ogg", ts: now }), []],
    ["live message", msg({ id: "live-1", live: { conversation_id: "c", event_id: "e" }, ts: now }), []],
    ["plain assistant text", msg({ id: "a-1", content: "hello", ts: now }), []],
  ];
  it.each(cases)("%s", (_name, message, keptWhen) => {
    for (const sameSession of [true, false]) {
      expect(ids(mergeHistory([], [message], { sameSession, nowMs: now })).includes(message.id), String(sameSession)).toBe(keptWhen.includes(sameSession));
    }
  });

  it("keeps a sent text only if it is not older than the newest row by more than 5 s", () => {
    const rows = [row({ id: "db-s-1", text: "a", ts: sec(T) })];
    const at = (offset: number) => [msg({ id: "c-1", role: "user", status: "sent", content: "b", ts: T + offset })];
    expect(ids(mergeHistory(rows, at(-5_000), { nowMs: T + 1_000 }))).toContain("c-1");
    expect(ids(mergeHistory(rows, at(-5_001), { nowMs: T + 1_000 }))).not.toContain("c-1");
  });

  it("keeps unmatched local media down to the page margin, of the page's sessions only", () => {
    const rows = [row({ id: "db-s-1", text: "a", ts: sec(T) })];
    const image = (id: string, ts: number) => msg({ id, kind: "image", imageUri: `/${id}`, ts });
    const local = [
      image("edge", T - MEDIA_MATCH_WINDOW_MS - MEDIA_PAGE_MARGIN_MS),
      image("older", T - MEDIA_PAGE_MARGIN_MS - 1),
      image("db-other-5", T + 60_000),
      image("db-s-9", T + 60_000),
    ];
    const kept = ids(mergeHistory(rows, local, { nowMs: T }));
    expect(kept).not.toContain("edge");
    expect(kept).toContain("db-s-9");
    expect(kept).not.toContain("db-other-5");
  });
});

describe("action cards", () => {
  const card = (id: string, ts: number, slashResult?: string) =>
    msg({ id, ts, actionFrame: { id, description: "approve?", choices: [{ label: "OK", data: "ok" }] }, ...(slashResult ? { slashResult } : {}) });

  it("a card newer than every settled message survives; answered or overtaken, it goes", () => {
    const rows = [row({ id: "db-s-1", text: "earlier", ts: sec(T) })];
    expect(ids(mergeHistory(rows, [card("card-1", T + 1_000)], { nowMs: T }))).toEqual(["db-s-1", "card-1"]);
    expect(ids(mergeHistory(rows, [card("card-1", T + 1_000, "ok")], { nowMs: T }))).toEqual(["db-s-1"]);
    const newer = [...rows, row({ id: "db-s-2", text: "later", ts: sec(T + 2_000) })];
    expect(ids(mergeHistory(newer, [card("card-1", T + 1_000)], { nowMs: T }))).toEqual(["db-s-1", "db-s-2"]);
    expect(ids(mergeHistory(rows, [card("card-1", T + 1_000)], { sameSession: false, nowMs: T }))).toEqual(["db-s-1"]);
  });

  it("drafts, messages still sending and evidence do not overtake a card", () => {
    const merged = [
      msg({ id: "draft-1", draft: true, ts: T + 5_000 }),
      msg({ id: "c-1", role: "user", status: "sending", ts: T + 5_000 }),
      msg({ id: "ev", role: "session_meta", kind: "evidence", ts: T + 5_000 }),
    ];
    expect(ids(preservePendingActionMessages([card("card-1", T)], merged))).toContain("card-1");
  });
});

describe("mergeHistory: live rows", () => {
  const live = (event: string, kind = "utterance") => ({ conversation_id: "conv", event_id: event, event_kind: kind });
  it.each([
    ["prefixes observed evidence", "the door is open", "Observed evidence (not a final human utterance): the door is open"],
    ["once only", "Observed evidence: door open", "Observed evidence: door open"],
  ])("%s", (_name, text, content) => {
    const [m] = mergeHistory([row({ id: "db-live-1", text, live: live("e1", "observed_evidence") })], [], { nowMs: T });
    expect(m).toMatchObject({ role: "session_meta", kind: "evidence", content });
  });

  it("a row replaces the local message of its event; events of other conversations go", () => {
    const local = [
      msg({ id: "db-live-1", role: "session_meta", kind: "evidence", live: live("e1", "observed_evidence"), content: "old" }),
      msg({ id: "live-2", live: live("e2"), content: "kept", ts: T + 1 }),
      msg({ id: "live-3", live: { conversation_id: "other", event_id: "e9" }, content: "gone" }),
    ];
    const merged = mergeHistory([row({ id: "db-live-1", text: "new", live: live("e1", "observed_evidence") })], local, { nowMs: T });
    expect(merged.map((m) => [m.id, m.content])).toEqual([
      ["db-live-1", "Observed evidence (not a final human utterance): new"],
      ["live-2", "kept"],
    ]);
  });
});
