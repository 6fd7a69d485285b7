import { describe, expect, it } from "vitest";
import { isTableStart, parseMarkdownBlocks, parseTableDelimiterRow, splitTableRow } from "../../../ui/workspace/text/markdownBlocks";
import { parseInlineMarkdown } from "../../../ui/workspace/text/markdownInline";

const lines = (...parts: string[]): string => parts.join("\n");

describe("parseMarkdownBlocks", () => {
  it.each([
    ["empty text", "", []],
    ["missing text", undefined, []],
    [
      "unclosed fence keeps the rest as code and drops the info text from view",
      lines("```python", "a = 1", "b = 2"),
      [{ type: "code", code: "a = 1\nb = 2", showLanguageLabel: false, info: "python" }],
    ],
    [
      "four backquotes are not closed by three, but by five",
      lines("````", "```", "x", "`````", "after"),
      [
        { type: "code", code: "```\nx", showLanguageLabel: false },
        { type: "paragraph", text: "after" },
      ],
    ],
    [
      "tildes are not closed by backquotes; a closer with text after it is body",
      lines("~~~", "```", "~~~js", "~~~"),
      [{ type: "code", code: "```\n~~~js", showLanguageLabel: false }],
    ],
    ["fence closed on the next line", lines("```", "```"), [{ type: "code", code: "", showLanguageLabel: false }]],
    [
      "indentation kept, trailing empty lines dropped",
      lines("```", "", "    indented", "", "", "```"),
      [{ type: "code", code: "\n    indented", showLanguageLabel: false }],
    ],
    [
      "headings",
      lines("#### Title", "##### Five", "#Tight", "# Title #"),
      [
        { type: "heading", level: 4, text: "Title" },
        { type: "paragraph", text: "##### Five\n#Tight" },
        { type: "heading", level: 1, text: "Title #" },
      ],
    ],
    [
      "table with alignments, padded and cut rows and an escaped pipe",
      lines("| a | b |", "|:--|--:|", "| 1 |", "| x \\| y | 2 | 3 |", "", "after"),
      [
        {
          type: "table",
          headers: ["a", "b"],
          alignments: ["left", "right"],
          rows: [
            ["1", ""],
            ["x | y", "2"],
          ],
          rowCount: 2,
          rawMarkdown: lines("| a | b |", "|:--|--:|", "| 1 |", "| x \\| y | 2 | 3 |"),
        },
        { type: "paragraph", text: "after" },
      ],
    ],
    ["one column is no table", lines("| a |", "|---|"), [{ type: "paragraph", text: "| a |\n|---|" }]],
    ["single dashes are no delimiter row", lines("a | b", "-|-"), [{ type: "paragraph", text: "a | b\n-|-" }]],
    [
      "a list interrupts a paragraph; numbered then bulleted",
      lines("text", "- item", "1. one", "2. two", "- three"),
      [
        { type: "paragraph", text: "text" },
        { type: "list", ordered: false, items: ["item"] },
        { type: "list", ordered: true, items: ["one", "two"] },
        { type: "list", ordered: false, items: ["three"] },
      ],
    ],
    [
      "quotes",
      lines("> a", ">b", "", ">> a"),
      [
        { type: "blockquote", text: "a\nb" },
        { type: "blockquote", text: "> a" },
      ],
    ],
    ["rules and setext underlines are paragraph text", lines("Title", "---", "***"), [{ type: "paragraph", text: "Title\n---\n***" }]],
  ])("%s", (_name, text, expected) => {
    expect(parseMarkdownBlocks(text)).toEqual(expected);
  });

  it("parses CR LF line ends as LF ones and keeps a lone CR inside its line", () => {
    const text = lines("# T", "", "| a | b |", "|--|--|", "| 1 | 2 |", "", "```js", "x", "```", "p\rq");
    expect(parseMarkdownBlocks(text.replace(/\n/g, "\r\n"))).toEqual(parseMarkdownBlocks(text));
    expect(parseMarkdownBlocks("p\rq")).toEqual([{ type: "paragraph", text: "p\rq" }]);
  });

  it.each([
    ["a CR before a CR LF", "```\nx\r\r\ny\n```", "x\r\ny"],
    ["a CR LF at the very end", "```\nx\r\n", "x"],
    ["a lone CR at the end", "```\nx\r", "x\r"],
    ["lines of a CR LF only", "```\n\r\n\r\n```", ""],
  ])("reads each CR LF as one line end and keeps any other CR: %s", (_name, text, code) => {
    expect(parseMarkdownBlocks(text)).toEqual([{ type: "code", code, showLanguageLabel: false }]);
  });

  it("starts a table at a quote- or list-like line with a delimiter row below, never at a heading", () => {
    expect(parseMarkdownBlocks(lines("- a | b", "|--|--|"))[0]).toMatchObject({ type: "table", headers: ["- a", "b"] });
    expect(parseMarkdownBlocks(lines("# a | b", "|--|--|"))[0]).toEqual({ type: "heading", level: 1, text: "a | b" });
  });

  it("with a block limit gives the first blocks of the whole parse, each whole", () => {
    const text = lines(
      "one",
      "still one",
      "",
      "```js",
      "a",
      "",
      "b",
      "```",
      "| a | b |",
      "|--|--|",
      "| 1 | 2 |",
      "",
      "> q",
      "- i",
      "- j",
      "# h",
      "last",
      "line",
    );
    const whole = parseMarkdownBlocks(text);
    expect(whole).toHaveLength(7);
    for (let limit = 0; limit <= whole.length + 1; limit += 1) expect(parseMarkdownBlocks(text, limit)).toEqual(whole.slice(0, limit));
  });

  it("with a table row limit splits only the first rows into cells, and counts and keeps all of them", () => {
    const text = lines("| a | b |", "|--|--|", "| 1 | 2 |", "| 3 | 4 |", "| 5 | 6 |", "", "after");
    const whole = parseMarkdownBlocks(text);
    for (const limit of [0, 2, 3, 9]) {
      const [table, after] = parseMarkdownBlocks(text, Infinity, limit);
      expect(table).toEqual({
        ...whole[0],
        rows: [
          ["1", "2"],
          ["3", "4"],
          ["5", "6"],
        ].slice(0, limit),
        rowCount: 3,
      });
      expect(after).toEqual(whole[1]);
    }
  });
});

describe("table rules", () => {
  it.each([
    ["| a | b |", ["a", "b"]],
    ["a", ["a"]],
    ["|x \\| y|\\z|", ["x | y", "\\z"]],
    ["||", [""]],
  ])("splitTableRow(%j)", (line, cells) => expect(splitTableRow(line)).toEqual(cells));

  it.each([
    ["|:--|--:|", ["left", "right"]],
    ["| :--: | -- |", ["center", "left"]],
    ["|:-:|--|", null],
    ["|-|-|", null],
    ["abc", null],
    ["--:", ["right"]],
  ])("parseTableDelimiterRow(%j)", (line, alignments) => expect(parseTableDelimiterRow(line)).toEqual(alignments));

  it("isTableStart needs a next line and as many header cells as delimiter cells", () => {
    expect(isTableStart("| a | b |", "|--|--|")).toBe(true);
    expect(isTableStart("| a | b |", undefined)).toBe(false);
    expect(isTableStart("| a | b | c |", "|--|--|")).toBe(false);
  });
});

describe("parseInlineMarkdown", () => {
  it.each([
    ["", [{ type: "text", text: "" }]],
    [
      "**bold** and *it*",
      [
        { type: "bold", text: "bold" },
        { type: "text", text: " and " },
        { type: "italic", text: "it" },
      ],
    ],
    ["`a*b*c`", [{ type: "code", text: "a*b*c" }]],
    ["[x](ftp://h)", [{ type: "text", text: "[x](ftp://h)" }]],
    [
      "\\*x\\*",
      [
        { type: "text", text: "\\" },
        { type: "italic", text: "x\\" },
      ],
    ],
    [
      "***a***",
      [
        { type: "text", text: "*" },
        { type: "bold", text: "a" },
        { type: "text", text: "*" },
      ],
    ],
    [
      "see [docs](https://a.b/c?d) or ![img](http://i/p.png)",
      [
        { type: "text", text: "see " },
        { type: "link", text: "docs", href: "https://a.b/c?d" },
        { type: "text", text: " or !" },
        { type: "link", text: "img", href: "http://i/p.png" },
      ],
    ],
    [
      "[mail](mailto:a@b) [sp](http://a b)",
      [
        { type: "link", text: "mail", href: "mailto:a@b" },
        { type: "text", text: " [sp](http://a b)" },
      ],
    ],
    ["``, _a_, __b__", [{ type: "text", text: "``, _a_, __b__" }]],
    ["*a\nb*", [{ type: "text", text: "*a\nb*" }]],
    ["**a\nb**", [{ type: "bold", text: "a\nb" }]],
    ["`x\ny`", [{ type: "code", text: "x\ny" }]],
    ["[[a](http://x)", [{ type: "link", text: "[a", href: "http://x" }]],
  ])("%j", (text, tokens) => expect(parseInlineMarkdown(text)).toEqual(tokens));
});
