import { describe, expect, it, vi } from "vitest";
import { BUBBLE_CARD_LIMIT } from "../../../ui/workspace/stream/bubbleBounds";
import { blockArtifact, createArtifactExtractor, messageArtifacts } from "../../../ui/workspace/inspector/messageArtifacts";
import { parseMarkdownBlocks } from "../../../ui/workspace/text/markdownBlocks";

vi.mock("../../../ui/workspace/text/markdownBlocks", async (original) => {
  const real = await original<typeof import("../../../ui/workspace/text/markdownBlocks")>();
  return { ...real, parseMarkdownBlocks: vi.fn(real.parseMarkdownBlocks) };
});

const message = (id: string, text: string, createdAt = 1000) => ({ id, text, createdAt });

describe("message artifacts", () => {
  const extractMessageArtifacts = createArtifactExtractor();

  it("gives one record per code or table block, keyed as the cards are, in block order", () => {
    const text = [
      "Intro",
      "",
      "```",
      "plain()",
      "```",
      "```diff",
      "-a",
      "+b",
      "```",
      "| | b |",
      "|--|--|",
      "| 1 | 2 |",
      "",
      "```html",
      "<p>x</p>",
      "```",
      "```HTML",
      "<i>",
      "```",
      "```svg",
      "<svg/>",
      "",
      "| a | b |",
      "|--|--|",
    ].join("\n");
    expect(messageArtifacts(message("m1", text, 42))).toEqual([
      { id: "art-code-m1-1", kind: "code", title: "Фрагмент кода", content: "plain()", createdAt: 42 },
      { id: "art-code-m1-2", kind: "diff", title: "diff", language: "diff", content: "-a\n+b", createdAt: 42 },
      { id: "art-table-m1-3", kind: "table", title: "Таблица", content: "| | b |\n|--|--|\n| 1 | 2 |", createdAt: 42 },
      { id: "art-code-m1-4", kind: "html", title: "html", language: "html", content: "<p>x</p>", createdAt: 42 },
      { id: "art-code-m1-5", kind: "code", title: "HTML", language: "HTML", content: "<i>", createdAt: 42 },
      { id: "art-code-m1-6", kind: "svg", title: "svg", language: "svg", content: "<svg/>\n\n| a | b |\n|--|--|", createdAt: 42 },
    ]);
  });

  it("hands a card the same record as the list for its block", () => {
    const msg = message("m2", "text\n\n| k | v |\n|--|--|\n\n```ts\nlet a = 1\n```");
    const blocks = parseMarkdownBlocks(msg.text);
    const cards = blocks.map((block, index) => blockArtifact(msg, block, index)).filter((card) => card !== null);
    expect(cards).toEqual(messageArtifacts(msg));
    expect(cards.map((card) => [card.id, card.title])).toEqual([
      ["art-table-m2-1", "Таблица: k"],
      ["art-code-m2-2", "ts"],
    ]);
  });

  it("concatenates messages in order and never fails on empty or missing text", () => {
    const list = extractMessageArtifacts([
      message("a", "```\nx\n```"),
      message("b", ""),
      { id: "c", text: undefined as unknown as string, createdAt: 0 },
      message("d", "```js\ny"),
    ]);
    expect(list.map((artifact) => artifact.id)).toEqual(["art-code-a-0", "art-code-d-0"]);
  });

  it("reads each message record once, however often the list is asked", () => {
    const parse = vi.mocked(parseMarkdownBlocks);
    const messages = [message("a", "```\nx\n```"), message("b", "| k | v |\n|--|--|")];
    const first = extractMessageArtifacts(messages);
    parse.mockClear();
    expect(extractMessageArtifacts(messages)).toEqual(first);
    expect(extractMessageArtifacts([...messages, message("c", "```\ny\n```")]).map((artifact) => artifact.id)).toEqual([
      "art-code-a-0",
      "art-table-b-0",
      "art-code-c-0",
    ]);
    expect(parse.mock.calls.map(([text]) => text)).toEqual(["```\ny\n```"]);
  });

  it("gives a message at most as many artifacts as its bubble draws cards", () => {
    const artifacts = extractMessageArtifacts([message("f", "```\n```\n".repeat(25_600))]);
    expect(artifacts.map((artifact) => artifact.id)).toEqual(Array.from({ length: BUBBLE_CARD_LIMIT }, (_, i) => `art-code-f-${i}`));
  });
});
