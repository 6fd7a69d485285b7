// How a conversation's array grows: in place until it is handed out, then by one copy; which array
// it was made from (one step back only, so no chain of earlier arrays stays alive); and its index
// kept up either way.
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { MessageLog } from "../../../ui/state/history/messageLog";

const message = (id: string): ChatMessage => ({ id, role: "assistant", kind: "text", content: id, createdAt: "" });
const ids = (messages: readonly ChatMessage[]) => messages.map((m) => m.id);

describe("the array appended to", () => {
  it("grows in place until handed out, then copies; the array it was made from is known for the newest copy only", () => {
    const log = new MessageLog();
    const first = [message("m1")];
    const second = log.appended(first, message("m2"));
    expect([ids(first), ids(second)]).toEqual([["m1"], ["m1", "m2"]]);
    expect(log.appendedTo(second)).toBe(first);
    // No one holds `second` yet: the next append adds to it, and it still starts with `first`.
    const third = log.appended(second, message("m3"));
    expect(third).toBe(second);
    expect(log.appendedTo(third)).toBe(first);
    // Handed out (drawn): it never changes again.
    log.handOut(third);
    const fourth = log.appended(third, message("m4"));
    expect([ids(third), ids(fourth)]).toEqual([
      ["m1", "m2", "m3"],
      ["m1", "m2", "m3", "m4"],
    ]);
    expect(log.appendedTo(fourth)).toBe(third);
    expect(log.appendedTo(third)).toBeUndefined();
    expect(log.appendedTo(first)).toBeUndefined();
    expect(log.appendedTo([...fourth])).toBeUndefined();
  });

  it("keeps the index true through appends in place and copies", () => {
    const log = new MessageLog();
    const start = [message("m1")];
    expect(log.positionOfId(start, "m1")).toBe(0);
    let messages = log.appended(start, message("m2"));
    messages = log.appended(messages, message("m3"));
    expect(log.positionOfId(messages, "m3")).toBe(2);
    messages = log.appended(log.handOut(messages), message("m4"));
    messages = log.appended(messages, message("m5"));
    expect(["m1", "m2", "m3", "m4", "m5", "m6"].map((id) => log.positionOfId(messages, id))).toEqual([0, 1, 2, 3, 4, -1]);
  });

  it("finds stored assistant replies by their text once asked, and keeps finding those appended or replaced after", () => {
    const log = new MessageLog();
    const stored = (id: string, content: string, ts: number | null = 1_000): ChatMessage => {
      const m: ChatMessage = { ...message(id), content };
      if (ts !== null) m.ts = ts;
      return m;
    };
    let messages = log.appended([stored("db-1", "Done."), stored("live-1", "Done."), stored("db-2", "Other")], stored("db-3", "Done."));
    expect(log.storedAssistantPositions(messages, "Done.")).toEqual([0, 3]);
    // kept up from then on: by appends in place and by copies
    messages = log.appended(messages, stored("db-4", "Done."));
    messages = log.appended(log.handOut(messages), stored("db-5", "Other"));
    messages = log.appended(messages, stored("db-6", "Done.", null));
    expect([log.storedAssistantPositions(messages, "Done."), log.storedAssistantPositions(messages, "Other")]).toEqual([
      [0, 3, 4],
      [2, 5],
    ]);
    // a replacement that leaves the index's entries as they were keeps it; one that changes them is indexed anew
    const same = log.replaced(messages, 4, stored("db-4", "Done."));
    expect(log.storedAssistantPositions(same, "Done.")).toEqual([0, 3, 4]);
    const changed = log.replaced(same, 3, stored("db-3", "Other"));
    expect([log.storedAssistantPositions(changed, "Done."), log.storedAssistantPositions(changed, "Other")]).toEqual([
      [0, 4],
      [2, 3, 5],
    ]);
    expect(log.storedAssistantPositions(changed, "None")).toEqual([]);
  });

  it("forgets an appended array once the agent holds another one: appends copy, links and index follow the new array", () => {
    const log = new MessageLog();
    const grown = log.appended([message("m1")], message("m2"));
    expect(log.positionOfId(grown, "m2")).toBe(1);
    // the agent's array replaced by an edit (a card answered, a draft dropped), then drawn
    const replaced = grown.filter((m) => m.id !== "m1");
    log.handOut(replaced);
    expect(log.appendedTo(grown)).toBeUndefined();
    const next = log.appended(grown, message("m3"));
    expect(next).not.toBe(grown);
    expect(ids(grown)).toEqual(["m1", "m2"]);
    expect(log.appendedTo(next)).toBe(grown);
    const after = log.appended(replaced, message("m4"));
    expect(ids(after)).toEqual(["m2", "m4"]);
    expect(["m2", "m4", "m1"].map((id) => log.positionOfId(after, id))).toEqual([0, 1, -1]);
  });
});

describe("a message replaced in place", () => {
  const draft = (content: string): ChatMessage => ({ id: "draft-1", role: "assistant", kind: "text", content, draft: true, createdAt: "", ts: 5 });
  const stored = (content: string): ChatMessage => ({ id: "db-s-2", role: "assistant", kind: "text", content, createdAt: "", ts: 5 });
  const withFile = (fileId: string): ChatMessage => ({
    id: "db-s-2",
    role: "assistant",
    kind: "voice",
    content: "a",
    attachments: [{ id: fileId, kind: "document", archived: true, name: "f", mime: "text/plain", size: 1 }],
    createdAt: "",
    ts: 5,
  });
  const voiceOnly = (id: string, ts: number): ChatMessage => ({
    id,
    role: "assistant",
    kind: "voice",
    content: "",
    audioUri: `orv://${id}`,
    createdAt: "",
    ts,
  });
  const conversation = (at: ChatMessage): ChatMessage[] => [{ ...message("u1"), role: "user" }, { ...message("db-s-1"), ts: 1 }, at, voiceOnly("v1", 6)];

  // [case, the message at position 2, its replacement, whether the index goes with the new array]
  const cases: [string, ChatMessage, ChatMessage, boolean][] = [
    ["a draft growing", draft("Hel"), draft("Hello"), true],
    ["a draft that stops being blank", draft(" "), draft("Hello"), true],
    ["a stored reply's text", stored("old"), stored("new"), false],
    ["a replay id taken", draft("a"), { ...draft("a"), replayId: "r1" }, false],
    ["an id absorbed", stored("a"), { ...stored("a"), absorbedIds: ["x"] }, false],
    ["a reply that becomes the user's", stored("a"), { ...stored("a"), role: "user" }, false],
    ["a text reply that becomes voice only", stored("a"), voiceOnly("db-s-2", 5), false],
    ["a stored reply's file", stored("a"), withFile("f1"), false],
    ["a stored reply's file changed", withFile("f1"), withFile("f2"), false],
  ];

  it.each(cases)("%s: the index after it is the one built afresh", (_, before, after, carried) => {
    const log = new MessageLog();
    const messages = conversation(before);
    const index = log.indexOf(messages);
    const next = log.replaced(messages, 2, after);
    expect(ids(messages)).toEqual(ids(conversation(before)));
    expect(next[2]).toBe(after);
    expect(log.indexOf(next)).toEqual(new MessageLog().indexOf(next));
    expect(log.indexOf(next) === index).toBe(carried);
  });
});
