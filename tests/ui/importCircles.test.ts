// No module of the page imports itself back through others, type imports and later loads included:
// each arrow between the page's modules runs one way.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && /\.tsx?$/u.test(entry.name))
    .map((entry) => resolve(entry.parentPath, entry.name));
}

/** The page's own modules a source names, whether by import, re-export, type import or `import()`. */
function importsOf(file: string): string[] {
  const { importedFiles } = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
  return importedFiles.flatMap(({ fileName }) => {
    if (!fileName.startsWith(".")) return [];
    const stem = resolve(dirname(file), fileName).replace(/\.(js|ts|tsx)$/u, "");
    return [`${stem}.ts`, `${stem}.tsx`, join(stem, "index.ts")].filter((candidate) => existsSync(candidate)).slice(0, 1);
  });
}

/** The groups of modules that reach each other (strongly connected, Tarjan), largest first. */
function importCircles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  const order = new Map<string, number>();
  const lowest = new Map<string, number>();
  const stack: string[] = [];
  const circles: string[][] = [];
  const visit = (file: string) => {
    order.set(file, order.size);
    lowest.set(file, order.get(file) as number);
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (!order.has(next)) visit(next);
      if (stack.includes(next)) lowest.set(file, Math.min(lowest.get(file) as number, lowest.get(next) as number));
    }
    if (lowest.get(file) !== order.get(file)) return;
    const group = stack.splice(stack.indexOf(file));
    if (group.length > 1 || (graph.get(file) ?? []).includes(file)) circles.push(group.sort());
  };
  for (const file of graph.keys()) if (!order.has(file)) visit(file);
  return circles.sort((a, b) => b.length - a.length);
}

describe("import circles", () => {
  it.each([
    ["a chain", { a: ["b"], b: ["c"], c: [] }, []],
    ["two modules that import each other", { a: ["b"], b: ["a"], c: ["a"] }, [["a", "b"]]],
    [
      "a loop through three, beside one of two",
      { a: ["b"], b: ["c"], c: ["a"], d: ["e"], e: ["d"] },
      [
        ["a", "b", "c"],
        ["d", "e"],
      ],
    ],
    ["a module that imports itself", { a: ["a"] }, [["a"]]],
  ])("finds %s", (_name, graph, expected) => {
    expect(importCircles(new Map(Object.entries(graph)))).toEqual(expected);
  });

  it("has none in the page", () => {
    const files = sources("ui");
    const circles = importCircles(new Map(files.map((file) => [file, importsOf(file)])));
    expect(circles.map((group) => group.map((file) => relative(process.cwd(), file)))).toEqual([]);
  });
});
