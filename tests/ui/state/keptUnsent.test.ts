import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import {
  KEPT_ADDRESS_MAX_CHARS,
  KEPT_UNSENT_KEY,
  KEPT_UNSENT_MAX_CHARS,
  keptUnsentText,
  readKeptUnsent,
  UnsentShelf,
} from "../../../ui/state/agents/keptUnsent";
import { fakeShelf, refusingShelf } from "../../support/fakeShelf";

const sent = (id: string, fields: Partial<ChatMessage> = {}): ChatMessage =>
  ({ id, kind: "text", role: "user", content: `text ${id}`, createdAt: "", ts: 1, status: "sending", ...fields }) as ChatMessage;

const kept = (value: unknown) => readKeptUnsent(fakeShelf({ [KEPT_UNSENT_KEY]: JSON.stringify(value) }));

describe("the shelf of unacknowledged messages", () => {
  it("gives back each kept message as not delivered, with its reply target and attachments", () => {
    const attachments = [{ kind: "document", archived: false, name: "v.mp4", mime: "video/mp4", size: 900, uri: "/home/u/v.mp4" }];
    const text = keptUnsentText(new Map([["a", [sent("m1", { replyTo: "r1", attachments, status: "failed", ts: 5 } as Partial<ChatMessage>)]]]));
    expect(readKeptUnsent(fakeShelf({ [KEPT_UNSENT_KEY]: text! }))).toEqual(
      new Map([["a", [{ id: "m1", kind: "text", role: "user", content: "text m1", createdAt: "", ts: 5, status: "failed", replyTo: "r1", attachments }]]]),
    );
  });

  it.each([
    ["nothing kept", undefined],
    ["not JSON", "{"],
    ["a list", "[]"],
    ["null", "null"],
  ])("reads none from %s", (_name, text) => {
    expect(readKeptUnsent(fakeShelf(text === undefined ? {} : { [KEPT_UNSENT_KEY]: text })).size).toBe(0);
  });

  it.each<[string, unknown]>([
    ["no id", { content: "x", createdAt: "" }],
    ["an empty id", { id: "", content: "x", createdAt: "" }],
    ["a content that is no text", { id: "m", content: 1, createdAt: "" }],
    ["attachments that are no list", { id: "m", content: "x", createdAt: "", attachments: {} }],
    ["an attachment of an unknown kind", { id: "m", content: "x", createdAt: "", attachments: [{ kind: "exe", name: "a", mime: "b", size: 1 }] }],
    ["an attachment of a negative size", { id: "m", content: "x", createdAt: "", attachments: [{ kind: "image", name: "a", mime: "b", size: -1 }] }],
  ])("skips a message with %s and keeps its neighbours", (_name, bad) => {
    expect(kept({ a: [bad, { id: "ok", content: "x", createdAt: "" }], b: "no list" })).toEqual(
      new Map([["a", [{ id: "ok", kind: "text", role: "user", content: "x", createdAt: "", status: "failed" }]]]),
    );
  });

  it("keeps a large attachment by name only, and over its size the newest messages that fit", () => {
    const big = "data:image/png;base64," + "A".repeat(KEPT_ADDRESS_MAX_CHARS);
    const withPicture = sent("p", {
      attachments: [{ kind: "image", archived: false, name: "p.png", mime: "image/png", size: 9, uri: big }],
    } as Partial<ChatMessage>);
    expect(readKeptUnsent(fakeShelf({ [KEPT_UNSENT_KEY]: keptUnsentText(new Map([["a", [withPicture]]]))! })).get("a")![0]!.attachments).toEqual([
      { kind: "image", archived: false, name: "p.png", mime: "image/png", size: 9 },
    ]);

    const long = "я".repeat(KEPT_UNSENT_MAX_CHARS / 4);
    const many = Array.from({ length: 6 }, (_, i) => sent(`m${i}`, { content: long, ts: 100 - (i % 2) * 50 + i }));
    const text = keptUnsentText(
      new Map([
        ["a", many.slice(0, 3)],
        ["b", many.slice(3)],
      ]),
    )!;
    expect(text.length).toBeLessThanOrEqual(KEPT_UNSENT_MAX_CHARS);
    const ids = [...readKeptUnsent(fakeShelf({ [KEPT_UNSENT_KEY]: text })).values()].flat().map((m) => m.id);
    expect(ids).toEqual(["m0", "m2", "m4"]);
  });

  it("lets go of what was acknowledged, what the conversation no longer holds and an agent that is gone", () => {
    const store = fakeShelf();
    const shelf = new UnsentShelf(store);
    const conversations = new Map<string, ChatMessage[]>([
      ["a", [sent("m1"), sent("m2")]],
      ["b", [sent("m3")]],
    ]);
    shelf.add("a", sent("m1"));
    shelf.add("a", sent("m2"));
    shelf.add("b", sent("m3"));
    const ids = () => [...readKeptUnsent(store)].map(([agent, messages]) => [agent, messages.map((m) => m.id)]);
    shelf.settle((agent) => conversations.get(agent));
    expect(ids()).toEqual([
      ["a", ["m1", "m2"]],
      ["b", ["m3"]],
    ]);
    conversations.set("a", [sent("m1", { status: "sent" }), sent("m2", { status: "failed" })]);
    conversations.delete("b");
    shelf.settle((agent) => conversations.get(agent));
    expect(ids()).toEqual([["a", ["m2"]]]);
    conversations.set("a", [sent("db-s1-9", { status: "sent" })]);
    shelf.settle((agent) => conversations.get(agent));
    expect(store.items.has(KEPT_UNSENT_KEY)).toBe(false);
  });

  it("survives a missing or refusing storage", () => {
    for (const store of [undefined, refusingShelf]) {
      const shelf = new UnsentShelf(store);
      expect(shelf.takeEarlier().size).toBe(0);
      expect(() => shelf.add("a", sent("m1"))).not.toThrow();
      expect(() => shelf.settle(() => [])).not.toThrow();
    }
  });
});
