import { describe, expect, it } from "vitest";
import { searchChatMessages, stepSearchIndex } from "../../../ui/workspace/stream/chatSearch";

const ids = (hits: { messageId: string }[]) => hits.map((h) => h.messageId);

describe("searchChatMessages", () => {
  const messages = [
    { id: "m1", text: "aaaa" },
    { id: "m2", text: "abab ab" },
    { id: "m3", text: "Запустить СБОРКУ", approval: { title: "Разрешить?", command: "make deploy" } },
    { id: "m4", text: "", clarify: { question: "Какую ветку собрать?" } },
  ];

  it.each([
    ["aa", ["m1", "m1"]],
    ["ab", ["m2", "m2", "m2"]],
    ["  ", []],
    ["deploy", ["m3"]],
    ["ВЕТКУ", ["m4"]],
    ["сборк", ["m3"]],
    ["нигде", []],
  ])("%j → %j", (query, expected) => {
    expect(ids(searchChatMessages(messages, query))).toEqual(expected);
  });

  it("does not match across the joints of the searchable parts", () => {
    expect(searchChatMessages([{ id: "x", text: "end", approval: { title: "start" } }], "endstart")).toEqual([]);
  });
});

describe("stepSearchIndex", () => {
  it.each([
    [5, 3, "next", 0],
    [-1, 3, "prev", 2],
    [-1, 3, "next", 0],
    [0, 0, "next", -1],
    [0, 3, "next", 1],
    [2, 3, "next", 0],
    [0, 3, "prev", 2],
    [1, 3, "prev", 0],
  ] as const)("(%s, %s, %s) → %s", (current, total, direction, expected) => {
    expect(stepSearchIndex(current, total, direction)).toBe(expected);
  });

  it("walks three hits round in both directions", () => {
    const counter = (i: number) => `${i + 1} / 3`;
    const seen = [0];
    for (let k = 0; k < 3; k++) seen.push(stepSearchIndex(seen.at(-1) ?? 0, 3, "next"));
    expect(seen.map(counter)).toEqual(["1 / 3", "2 / 3", "3 / 3", "1 / 3"]);
    expect(counter(stepSearchIndex(0, 3, "prev"))).toBe("3 / 3");
  });
});
