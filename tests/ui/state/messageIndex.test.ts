// How a conversation's array grows: in place until it is handed out, then by one copy; which array
// it was made from (one step back only, so no chain of earlier arrays stays alive); and its index
// kept up either way.
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { appended, appendedTo, handOut, positionOfId } from "../../../ui/state/history/messageIndex";

const message = (id: string): ChatMessage => ({ id, role: "assistant", kind: "text", content: id, createdAt: "" });
const ids = (messages: readonly ChatMessage[]) => messages.map((m) => m.id);

describe("the array appended to", () => {
  it("grows in place until handed out, then copies; the array it was made from is known for the newest copy only", () => {
    const first = [message("m1")];
    const second = appended(first, message("m2"));
    expect([ids(first), ids(second)]).toEqual([["m1"], ["m1", "m2"]]);
    expect(appendedTo(second)).toBe(first);
    // No one holds `second` yet: the next append adds to it, and it still starts with `first`.
    const third = appended(second, message("m3"));
    expect(third).toBe(second);
    expect(appendedTo(third)).toBe(first);
    // Handed out (drawn): it never changes again.
    handOut(third);
    const fourth = appended(third, message("m4"));
    expect([ids(third), ids(fourth)]).toEqual([
      ["m1", "m2", "m3"],
      ["m1", "m2", "m3", "m4"],
    ]);
    expect(appendedTo(fourth)).toBe(third);
    expect(appendedTo(third)).toBeUndefined();
    expect(appendedTo(first)).toBeUndefined();
    expect(appendedTo([...fourth])).toBeUndefined();
  });

  it("keeps the index true through appends in place and copies", () => {
    const start = [message("m1")];
    expect(positionOfId(start, "m1")).toBe(0);
    let messages = appended(start, message("m2"));
    messages = appended(messages, message("m3"));
    expect(positionOfId(messages, "m3")).toBe(2);
    messages = appended(handOut(messages), message("m4"));
    messages = appended(messages, message("m5"));
    expect(["m1", "m2", "m3", "m4", "m5", "m6"].map((id) => positionOfId(messages, id))).toEqual([0, 1, 2, 3, 4, -1]);
  });
});
