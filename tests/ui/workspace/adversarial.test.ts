import { describe, expect, it } from "vitest";
import { highlightCode } from "../../../ui/workspace/text/codeHighlight";
import { parseMarkdownBlocks } from "../../../ui/workspace/text/markdownBlocks";
import { parseInlineMarkdown } from "../../../ui/workspace/text/markdownInline";
import { buildSandboxDocument } from "../../../ui/workspace/text/sandboxDocument";
import { parseTableText } from "../../../ui/workspace/text/tableText";
import { parseUnifiedDiff } from "../../../ui/workspace/text/unifiedDiff";
import { ADVERSARIAL_FAMILIES } from "../../support/adversarialFamilies";

// Half a megabyte per family: a scan that starts over from every opener would need some 10^11 steps
// here, far past the test time limit; the engines read each text a few times.
const SIZE = 1 << 19;
// Some families take every engine several seconds even on an idle machine, and a busy one runs
// them several times slower: the limit leaves room for that, and a scan that starts over from every
// opener still takes many times longer.
const FAMILY_LIMIT_MS = 60_000;

describe("adversarial families finish in every engine", () => {
  it.each(Object.entries(ADVERSARIAL_FAMILIES))(
    "%s",
    (_name, build) => {
      const text = build(SIZE);
      expect(parseInlineMarkdown(text).length).toBeGreaterThan(0);
      parseMarkdownBlocks(text);
      for (const language of ["ts", "bash", "json", "sql"]) highlightCode(text, language);
      expect(parseUnifiedDiff(text).lines.length).toBeGreaterThan(0);
      parseTableText(text);
      for (const kind of ["html", "svg"] as const) {
        const document = buildSandboxDocument(text, kind);
        expect(document.srcDoc.length).toBeGreaterThan(0);
      }
    },
    FAMILY_LIMIT_MS,
  );
});

describe("hostile messages parse to the right result", () => {
  const links = "[a](http://".repeat(100_000);

  it("1.1 MB of unclosed links stays one text, and one closing parenthesis makes the first a link to the rest", () => {
    expect(parseMarkdownBlocks(links)).toEqual([{ type: "paragraph", text: links }]);
    expect(parseInlineMarkdown(links)).toEqual([{ type: "text", text: links }]);
    expect(parseInlineMarkdown(`${links})`)).toEqual([{ type: "link", text: "a", href: links.slice(4) }]);
    expect(parseInlineMarkdown(`${links} x`)).toEqual([{ type: "text", text: `${links} x` }]);
  });

  it("25,600 empty fences are as many empty code blocks, and a 30,700-row table keeps every row", () => {
    const fences = parseMarkdownBlocks("```\n```\n".repeat(25_600));
    expect(fences).toHaveLength(25_600);
    expect(fences.every((block) => block.type === "code" && block.code === "")).toBe(true);
    const source = `| a | b |\n|--|--|\n${"| 1 | 2 |\n".repeat(30_700)}`;
    const [table, ...rest] = parseMarkdownBlocks(source);
    expect(rest).toEqual([]);
    expect(table?.type === "table" && [table.headers, table.rows.length, table.rows.every((row) => row.join() === "1,2")]).toEqual([["a", "b"], 30_700, true]);
    const parsed = parseTableText(source);
    expect([parsed.format, parsed.rows.length]).toEqual(["markdown", 30_700]);
  });
});
