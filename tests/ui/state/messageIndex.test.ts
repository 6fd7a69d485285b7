// Which array an appended conversation was made from: one step back only, so no chain of earlier
// arrays stays alive.
import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { appended, appendedTo } from "../../../ui/state/messageIndex";

const message = (id: string): ChatMessage => ({ id, role: "assistant", kind: "text", content: id, createdAt: "" });

describe("the array appended to", () => {
  it("is known for the newest append only; arrays made otherwise have none", () => {
    const first = [message("m1")];
    const second = appended(first, message("m2"));
    expect(second.map((m) => m.id)).toEqual(["m1", "m2"]);
    expect(first).toHaveLength(1);
    expect(appendedTo(second)).toBe(first);
    const third = appended(second, message("m3"));
    expect(appendedTo(third)).toBe(second);
    expect(appendedTo(second)).toBeUndefined();
    expect(appendedTo(first)).toBeUndefined();
    expect(appendedTo([...third])).toBeUndefined();
  });
});
