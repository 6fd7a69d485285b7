import { describe, expect, it } from "vitest";
import { highlightCode } from "../../../ui/workspace/codeHighlight";
import { parseMarkdownBlocks } from "../../../ui/workspace/markdownBlocks";
import { parseInlineMarkdown } from "../../../ui/workspace/markdownInline";
import { buildSandboxDocument } from "../../../ui/workspace/sandboxDocument";
import { parseTableText } from "../../../ui/workspace/tableText";
import { parseUnifiedDiff } from "../../../ui/workspace/unifiedDiff";
import { ADVERSARIAL_FAMILIES } from "../../support/adversarialFamilies";

// Half a megabyte per family: a scan that starts over from every opener would need some 10^11 steps
// here, far past the test time limit; the engines read each text a few times.
const SIZE = 1 << 19;

describe("adversarial families finish in every engine", () => {
  it.each(Object.entries(ADVERSARIAL_FAMILIES))("%s", (_name, build) => {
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
  });
});
