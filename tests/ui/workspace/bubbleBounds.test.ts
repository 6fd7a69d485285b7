import { describe, expect, it } from "vitest";
import {
  BUBBLE_BLOCK_LIMIT,
  BUBBLE_CARD_LIMIT,
  BUBBLE_MARKUP_LIMIT,
  BUBBLE_TEXT_LIMIT,
  boundBlocks,
  cutText,
  displayText,
  LIST_ITEM_LIMIT,
  MARKS_PER_CHARACTER,
  TABLE_ROW_LIMIT,
  WORD_LIMIT,
} from "../../../ui/workspace/stream/bubbleBounds";
import { parseMarkdownBlocks, type MarkdownBlock } from "../../../ui/workspace/text/markdownBlocks";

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
    ["paragraphs past the text bound", "pp ".repeat(0.25 * BUBBLE_TEXT_LIMIT) + "\n\n" + "qq ".repeat(0.25 * BUBBLE_TEXT_LIMIT) + "\n\n" + "r", 2, true],
    ["a list past the text bound", Array.from({ length: 30 }, () => `- ${"i".repeat(1000)}`).join("\n"), 1, true],
    ["50,000 one-letter list items", "- a\n".repeat(50_000), 1, true],
    ["a list of exactly the item bound, then a paragraph", `${"- a\n".repeat(LIST_ITEM_LIMIT)}\nконец`, 2, false],
    ["700 KB of emphasis", "*a* **b** ".repeat(70_000), 1, true],
    ["emphasis past the markup bound over several paragraphs", "*a* **b**\n\n".repeat(BUBBLE_MARKUP_LIMIT), Math.ceil(BUBBLE_MARKUP_LIMIT / 6), true],
    ["a letter under 20,000 combining marks (drawn thinned)", `a${"\u0301".repeat(20_000)}`, 1, true],
    ["a 1 MB word (drawn ended)", "w".repeat(1_048_576), 1, true],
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

  it("draws at most the item bound of a list, the markup bound of inline markup, and counts nothing twice", () => {
    const [list] = boundBlocks(parseMarkdownBlocks("- a\n".repeat(50_000))).shown;
    expect([list!.block.type === "list" && list!.block.items.length, list!.shown.type === "list" && list!.shown.items.length]).toEqual([
      50_000,
      LIST_ITEM_LIMIT,
    ]);
    const [emphasis] = boundBlocks(parseMarkdownBlocks("*a* **b** ".repeat(70_000))).shown;
    const drawn = emphasis!.shown.type === "paragraph" ? emphasis!.shown.text : "";
    expect(drawn.split("").filter((c) => c === "*").length).toBe(BUBBLE_MARKUP_LIMIT);
  });

  it.each([
    // name, text, drawn
    ["plain text", "Привет, мир", "Привет, мир"],
    ["accents of real scripts", "Tiếng Việt, ё, e\u0301\u0302", "Tiếng Việt, ё, e\u0301\u0302"],
    ["a stack of marks", `a${"\u0301".repeat(20_000)}b`, `a${"\u0301".repeat(MARKS_PER_CHARACTER)}b`],
    ["zalgo", `z${"\u0300\u0316\u0338".repeat(4)}a${"\u0301".repeat(5)}`, `z${"\u0300\u0316\u0338\u0300"}a${"\u0301".repeat(MARKS_PER_CHARACTER)}`],
    ["a word at the bound", "w".repeat(WORD_LIMIT), "w".repeat(WORD_LIMIT)],
    [
      "a word past the bound, then words",
      `${"w".repeat(WORD_LIMIT + 5)} and ${"v".repeat(WORD_LIMIT * 3)}\nend`,
      `${"w".repeat(WORD_LIMIT)}… and ${"v".repeat(WORD_LIMIT)}…\nend`,
    ],
    ["a word of emoji ends between pairs, not within one", "😀".repeat(WORD_LIMIT), `${"😀".repeat(WORD_LIMIT / 2)}…`],
  ])("draws %s cleaned for display", (_name, text, drawn) => {
    expect(displayText(text)).toBe(drawn);
  });

  it("keeps the whole text in the parsed block while it draws a cleaned one, and says so", () => {
    const text = `a${"\u0301".repeat(50)} ${"w".repeat(WORD_LIMIT * 2)}`;
    const bounded = boundBlocks(parseMarkdownBlocks(text));
    const { block, shown } = bounded.shown[0]!;
    expect([block.type === "paragraph" && block.text, shown.type === "paragraph" && shown.text.length, bounded.cut]).toEqual([
      text,
      1 + MARKS_PER_CHARACTER + 1 + WORD_LIMIT + 1,
      true,
    ]);
  });

  it("never splits a surrogate pair", () => {
    expect(cutText("ab😀", 3)).toBe("ab");
    expect(cutText("ab😀", 4)).toBe("ab😀");
    expect(cutText("abc", 5)).toBe("abc");
  });
});
