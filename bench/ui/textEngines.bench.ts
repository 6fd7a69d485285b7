// Throughput of the workspace's text engines on a mixed chat corpus, each beside a plain baseline
// over the same text in the same run (split at LF, trim each line), and the time growth of every
// adversarial family when its input grows tenfold (about 10 for a linear scan, 100 for a quadratic one),
// beside the baseline's own growth on the same texts.
// Usage: node bench/ui/run.mjs bench/ui/textEngines.bench.ts
import { highlightCode } from "../../ui/workspace/text/codeHighlight";
import { parseMarkdownBlocks, type MarkdownBlock } from "../../ui/workspace/text/markdownBlocks";
import { parseInlineMarkdown } from "../../ui/workspace/text/markdownInline";
import { buildSandboxDocument } from "../../ui/workspace/text/sandboxDocument";
import { parseTableText } from "../../ui/workspace/text/tableText";
import { parseUnifiedDiff } from "../../ui/workspace/text/unifiedDiff";
import { ADVERSARIAL_FAMILIES } from "../../tests/support/adversarialFamilies";

// A deterministic mix of what agents write: prose with inline markup, code, tables, lists, quotes, diffs.
function chatCorpus(targetChars: number): { chat: string; code: string; diff: string; html: string } {
  const chat: string[] = [];
  const code: string[] = [];
  const diff: string[] = [];
  const html: string[] = [];
  let size = 0;
  for (let i = 0; size < targetChars; i += 1) {
    const snippet = [
      `export async function load${i}(id: string): Promise<Record<string, number>> {`,
      `  const url = \`/api/items/\${id}?page=${i}\`; // fetch page ${i}`,
      `  const rows = await fetch(url).then((r) => r.json()) as { n: number }[];`,
      `  return Object.fromEntries(rows.map((row, k) => [String(k), row.n * 0x1F]));`,
      "}",
    ].join("\n");
    const patch = [
      `diff --git a/src/file${i}.ts b/src/file${i}.ts`,
      "index 1111111..2222222 100644",
      `--- a/src/file${i}.ts`,
      `+++ b/src/file${i}.ts`,
      `@@ -${i + 1},4 +${i + 1},5 @@ export function f${i}()`,
      "   const a = 1;",
      "-  const b = 2;",
      "+  const b = 3;",
      "+  const c = b * 2;",
      "   return a;",
    ].join("\n");
    const message = [
      `## Шаг ${i}`,
      "",
      `Проверил **модуль ${i}** и нашёл *две* проблемы: \`load${i}\` не ловит ошибки, а [документация](https://example.com/docs/${i}) устарела.`,
      "",
      "```ts",
      snippet,
      "```",
      "",
      "| файл | строк | статус |",
      "|:--|--:|:--:|",
      `| src/a${i}.ts | ${i * 3} | ok |`,
      `| src/b${i}.ts | ${i * 7} | fail |`,
      "",
      "- первый пункт с `кодом`",
      "- второй пункт",
      "1. один",
      "2. два",
      "",
      "> цитата из лога",
      "> вторая строка",
      "",
      "```diff",
      patch,
      "```",
      "",
    ].join("\n");
    chat.push(message);
    code.push(snippet);
    diff.push(patch);
    html.push(
      `<section onclick="go(${i})"><h2>Шаг ${i}</h2><img src="https://cdn.example.com/${i}.png"><p style="background:url(//x/${i})">text</p><script>run(${i})</script></section>`,
    );
    size += message.length;
  }
  return { chat: chat.join("\n"), code: code.join("\n"), diff: diff.join("\n"), html: html.join("\n") };
}

function baseline(text: string): number {
  let kept = 0;
  for (const line of text.split("\n")) kept += line.trim().length;
  return kept;
}

function inlineTexts(blocks: MarkdownBlock[]): number {
  let tokens = 0;
  for (const block of blocks) {
    if (block.type === "paragraph" || block.type === "heading" || block.type === "blockquote") tokens += parseInlineMarkdown(block.text).length;
    else if (block.type === "list") for (const item of block.items) tokens += parseInlineMarkdown(item).length;
    else if (block.type === "table") for (const row of block.rows) for (const cell of row) tokens += parseInlineMarkdown(cell).length;
  }
  return tokens;
}

// Best time in milliseconds of `rounds` runs, after one warm-up.
function bestMs(run: () => unknown, rounds = 5): number {
  run();
  let best = Infinity;
  for (let round = 0; round < rounds; round += 1) {
    const start = performance.now();
    run();
    best = Math.min(best, performance.now() - start);
  }
  return best;
}

const mibPerSec = (chars: number, ms: number): string => (chars / (1024 * 1024) / (ms / 1000)).toFixed(1);

export function main(): void {
  const corpus = chatCorpus(2 * 1024 * 1024);
  const rows: [string, string, () => unknown][] = [
    ["markdown (blocks + inline)", corpus.chat, () => inlineTexts(parseMarkdownBlocks(corpus.chat))],
    ["highlightCode (ts)", corpus.code, () => highlightCode(corpus.code, "ts")],
    ["parseUnifiedDiff", corpus.diff, () => parseUnifiedDiff(corpus.diff)],
    [
      "parseTableText (pipe table)",
      corpus.chat
        .split("\n")
        .filter((line) => line.startsWith("|"))
        .join("\n"),
      null as unknown as () => unknown,
    ],
    ["buildSandboxDocument (html)", corpus.html, () => buildSandboxDocument(corpus.html, "html")],
  ];
  const tableText = rows[3]?.[1] ?? "";
  if (rows[3] !== undefined) rows[3][2] = () => parseTableText(tableText);
  console.log("engine                        | chars     | engine MiB/s | baseline MiB/s | engine time / baseline time");
  for (const [name, text, run] of rows) {
    const engineMs = bestMs(run);
    const baseMs = bestMs(() => baseline(text));
    console.log(
      `${name.padEnd(29)} | ${String(text.length).padStart(9)} | ${mibPerSec(text.length, engineMs).padStart(12)} | ${mibPerSec(text.length, baseMs).padStart(14)} | ${(engineMs / baseMs).toFixed(1)}`,
    );
  }

  // The baseline's own growth shows what memory alone costs at the larger size (big arrays of
  // line strings grow faster than tenfold in V8 too).
  const engines: [string, (text: string) => unknown][] = [
    ["baseline", baseline],
    ["inline", parseInlineMarkdown],
    ["blocks", parseMarkdownBlocks],
    ["highlight", (text) => highlightCode(text, "ts")],
    ["diff", parseUnifiedDiff],
    ["table", parseTableText],
    ["sandbox", (text) => buildSandboxDocument(text, "html")],
  ];
  const small = 128 * 1024;
  console.log(`\ntime growth for 10x input (${small} -> ${small * 10} chars); linear ~10, quadratic ~100`);
  console.log(`family                                   | ${engines.map(([name]) => name.padStart(9)).join(" | ")}`);
  for (const [family, build] of Object.entries(ADVERSARIAL_FAMILIES)) {
    const textSmall = build(small);
    const textLarge = build(small * 10);
    const ratios = engines.map(([, run]) => {
      const ratio =
        bestMs(() => run(textLarge), 3) /
        Math.max(
          bestMs(() => run(textSmall), 3),
          0.05,
        );
      return ratio.toFixed(1).padStart(9);
    });
    console.log(`${family.padEnd(40)} | ${ratios.join(" | ")}`);
  }
}
