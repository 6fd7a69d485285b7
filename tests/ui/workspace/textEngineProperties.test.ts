import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { highlightLine } from "../../../ui/workspace/text/codeHighlight";
import type { CodeLanguage } from "../../../ui/workspace/text/codeLanguage";
import { parseMarkdownBlocks } from "../../../ui/workspace/text/markdownBlocks";
import { parseInlineMarkdown, type InlineToken } from "../../../ui/workspace/text/markdownInline";
import { applySandboxRules, buildSandboxDocument, SANDBOX_BASE_STYLE, SANDBOX_HEAD_INSERT } from "../../../ui/workspace/text/sandboxDocument";
import { parseDelimited, parseTableText } from "../../../ui/workspace/text/tableText";
import { parseUnifiedDiff } from "../../../ui/workspace/text/unifiedDiff";

// Texts made of pieces that matter to a parser, so that random cases hit its rules.
const textOf = (pieces: string[], maxLength = 40): fc.Arbitrary<string> =>
  fc.array(fc.oneof(fc.constantFrom(...pieces), fc.string({ maxLength: 3 })), { maxLength }).map((parts) => parts.join(""));

const wrap = (token: InlineToken): string => {
  switch (token.type) {
    case "text":
      return token.text;
    case "code":
      return `\`${token.text}\``;
    case "bold":
      return `**${token.text}**`;
    case "italic":
      return `*${token.text}*`;
    case "link":
      return `[${token.text}](${token.href})`;
    default:
      return token satisfies never;
  }
};

const MARKDOWN_PIECES = [
  "`",
  "*",
  "**",
  "[",
  "]",
  "(",
  ")",
  "](",
  "http://",
  "https://",
  "mailto:",
  "a",
  " ",
  "\n",
  "!",
  "_",
  "\\",
  "|",
  "-",
  "--",
  ":",
  "#",
  "> ",
  "- ",
  "1. ",
  "```",
  "~~~",
  "\r\n",
];
const CODE_PIECES = [
  "//",
  "/*",
  "*/",
  "#",
  "--",
  '"',
  "'",
  "`",
  "\\",
  "$",
  "${",
  "}",
  "0x1F",
  "1.5e3",
  "const",
  "Promise",
  "SELECT",
  "fn",
  "Self",
  "def",
  "true",
  "x",
  " ",
  "\t",
  ":",
  "=>",
  "!=",
  "é",
  "_a",
];
const LANGUAGES: CodeLanguage[] = ["js", "ts", "rust", "python", "json", "bash", "sql", "plain"];
const HTML_PIECES = [
  "<script",
  "<script>",
  "</script>",
  "</script >",
  ">",
  "<scr",
  "ipt>",
  " onload=",
  "/onx=",
  " src=",
  "href=",
  " srcset=",
  "xlink:href=",
  "style=",
  '"',
  "'",
  "http://e",
  "//e",
  "\\\\e",
  "javascript:",
  "java\tscript:",
  "data:text/html,",
  "url(",
  "URL( ",
  ")",
  "\\75rl(",
  "image-set(",
  "@import",
  "@\\69mport",
  ";",
  "<iframe",
  "</iframe>",
  "<object>",
  "<base",
  "<meta http-equiv=refresh>",
  "<link",
  "<head>",
  "<html>",
  "<!doctype html>",
  "&#104;",
  "&colon;",
  "&#117;",
  "&quot;",
  "&#59;",
  " ",
  "\n",
  "x",
  "<",
  "/",
];

describe("properties", () => {
  it("inline tokens wrapped in their markup give the text back", () => {
    fc.assert(
      fc.property(textOf(MARKDOWN_PIECES), (text) => {
        const tokens = parseInlineMarkdown(text);
        expect(tokens.length).toBeGreaterThan(0);
        expect(tokens.map(wrap).join("")).toBe(text);
      }),
      { numRuns: 500 },
    );
  });

  it("highlighted tokens join to the line, none empty, no equal neighbours", () => {
    fc.assert(
      fc.property(textOf(CODE_PIECES), fc.constantFrom(...LANGUAGES), (raw, language) => {
        const line = raw.replace(/\n/g, " ");
        const tokens = highlightLine(line, language);
        expect(tokens.map((token) => token.text).join("")).toBe(line);
        tokens.forEach((token, index) => {
          expect(token.text).not.toBe("");
          if (index > 0) expect(token.kind).not.toBe(tokens[index - 1]?.kind);
        });
      }),
      { numRuns: 500 },
    );
  });

  it("a diff gives one row per line, the text unchanged, and counters that match its rows", () => {
    const diffPieces = ["\n", "+", "-", " ", "@@ -1,2 +3,4 @@", "@@ -7 +9 @@ x", "diff --git a/f b/f", "+++ b/f", "--- a/f", "\\ ", "index ", "x"];
    fc.assert(
      fc.property(textOf(diffPieces), (text) => {
        const diff = parseUnifiedDiff(text);
        const lines = text.replace(/\r\n/g, "\n").split("\n");
        expect(diff.lines.map((line) => line.text)).toEqual(lines);
        const count = (kind: string): number => diff.lines.filter((line) => line.kind === kind).length;
        expect([diff.additions, diff.deletions, diff.hunks]).toEqual([count("add"), count("del"), count("hunk")]);
        expect(new Set(diff.files).size).toBe(diff.files.length);
      }),
      { numRuns: 500 },
    );
  });

  it("table rows are exactly as wide as the headers", () => {
    const tablePieces = ["|", " | ", "\\|", "--", ":--", "--:", "\n", ",", ";", "\t", '"', "a", " "];
    fc.assert(
      fc.property(textOf(tablePieces), (text) => {
        const table = parseTableText(text);
        for (const row of table.rows) expect(row).toHaveLength(table.headers.length);
        for (const block of parseMarkdownBlocks(text)) {
          if (block.type !== "table") continue;
          expect(block.alignments).toHaveLength(block.headers.length);
          for (const row of block.rows) expect(row).toHaveLength(block.headers.length);
        }
      }),
      { numRuns: 500 },
    );
  });

  it("quoted delimited text written from random cells reads back", () => {
    const cell = fc.string({ unit: fc.constantFrom("a", "é", " ", '"', ",", ";", "\t", "\n", "x"), maxLength: 8 }).map((value) => value.trim());
    const rows = fc.array(
      fc.array(cell, { minLength: 1, maxLength: 5 }).filter((row) => row.some((value) => value !== "")),
      { maxLength: 6 },
    );
    fc.assert(
      fc.property(rows, fc.constantFrom(",", ";", "\t"), (table, delimiter) => {
        const text = table.map((row) => row.map((value) => `"${value.replace(/"/g, '""')}"`).join(delimiter)).join("\n");
        expect(parseDelimited(text, delimiter)).toEqual(table);
      }),
      { numRuns: 500 },
    );
  });

  it("the policy precedes all author markup and a kept document is a fixpoint of the rules", () => {
    const wrappedStart = `<!doctype html><html><head>${SANDBOX_HEAD_INSERT}${SANDBOX_BASE_STYLE}`;
    fc.assert(
      fc.property(textOf(HTML_PIECES, 60), fc.constantFrom<"html" | "svg">("html", "svg"), (text, kind) => {
        const document = buildSandboxDocument(text, kind);
        const afterDoctype = document.srcDoc.replace(/^[\t\n\f\r ]*<!doctype[^>]*>/i, "");
        expect(document.srcDoc.startsWith(wrappedStart) || afterDoctype.startsWith(SANDBOX_HEAD_INSERT)).toBe(true);
        if (!document.refused) {
          const counts = { strippedScripts: 0, strippedHandlers: 0, strippedExternalLinks: 0 };
          expect(applySandboxRules(document.srcDoc, counts)).toBe(document.srcDoc);
        }
      }),
      { numRuns: 1000 },
    );
  });
});
