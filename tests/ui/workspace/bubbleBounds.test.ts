import { describe, expect, it } from "vitest";
import { BUBBLE_BLOCK_LIMIT, BUBBLE_CARD_LIMIT, BUBBLE_TEXT_LIMIT, boundBlocks, cutText, TABLE_ROW_LIMIT } from "../../../ui/workspace/bubbleBounds";
import { parseMarkdownBlocks, type MarkdownBlock } from "../../../ui/workspace/markdownBlocks";

const drawnChars = (blocks: readonly MarkdownBlock[]): number =>
  blocks.reduce((sum, block) => {
    switch (block.type) {
      case "code":
        return sum + block.code.length;
      case "list":
        return sum + block.items.join("").length;
      case "table":
        return sum + [block.headers, ...block.rows.slice(0, TABLE_ROW_LIMIT)].flat().join("").length;
      default:
        return sum + block.text.length;
    }
  }, 0);

describe("what a bubble draws of a message", () => {
  it.each([
    // name, text, blocks drawn, cut
    ["a short message", "Привет\n\n```\nx\n```\n\n- a\n- b", 3, false],
    ["one 5 MB paragraph", "word ".repeat(1_048_576), 1, true],
    ["25,600 empty code fences", "```\n```\n".repeat(25_600), BUBBLE_CARD_LIMIT, true],
    ["exactly the card bound", "```\nx\n```\n".repeat(BUBBLE_CARD_LIMIT), BUBBLE_CARD_LIMIT, false],
    ["a 30,700-row table (the card bounds its rows itself)", `| a | b |\n|--|--|\n${"| 1 | 2 |\n".repeat(30_700)}`, 1, false],
    ["a table over the text bound", `| a | b |\n|--|--|\n${`| ${"x".repeat(400)} | y |\n`.repeat(80)}`, 1, true],
    ["3,000 one-letter paragraphs", "x\n\n".repeat(3000), BUBBLE_BLOCK_LIMIT, true],
    ["paragraphs past the text bound", "p".repeat(0.75 * BUBBLE_TEXT_LIMIT) + "\n\n" + "q".repeat(0.75 * BUBBLE_TEXT_LIMIT) + "\n\n" + "r", 2, true],
    ["a list past the text bound", Array.from({ length: 30 }, () => `- ${"i".repeat(1000)}`).join("\n"), 1, true],
  ])("%s", (_name, text, drawn, cut) => {
    const blocks = parseMarkdownBlocks(text);
    const bounded = boundBlocks(blocks);
    expect([bounded.shown.length, bounded.cut]).toEqual([drawn, cut]);
    expect(drawnChars(bounded.shown.map((s) => s.shown))).toBeLessThanOrEqual(BUBBLE_TEXT_LIMIT);
    // Every drawn block is the parsed one at its own position, cut only when it is the last drawn.
    bounded.shown.forEach(({ index, block, shown }, at) => {
      expect(block).toBe(blocks[index]);
      expect(index).toBe(at);
      if (at < bounded.shown.length - 1) expect(shown).toBe(block);
    });
  });

  it("cuts the last drawn block at the bound and keeps the parsed block whole", () => {
    const { block, shown } = boundBlocks(parseMarkdownBlocks(`\`\`\`\n${"c".repeat(BUBBLE_TEXT_LIMIT + 5)}\n\`\`\``)).shown[0]!;
    expect(block.type === "code" && block.code.length).toBe(BUBBLE_TEXT_LIMIT + 5);
    expect(shown.type === "code" && shown.code.length).toBe(BUBBLE_TEXT_LIMIT);
  });

  it("never splits a surrogate pair", () => {
    expect(cutText("ab😀", 3)).toBe("ab");
    expect(cutText("ab😀", 4)).toBe("ab😀");
    expect(cutText("abc", 5)).toBe("abc");
  });
});
