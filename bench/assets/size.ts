// Size benchmark (run by hand): the executable with every asset, the asset table's stored bytes by
// class against the original table (19,759,275 stored bytes), and the artwork generator's run time.
//
//   npx tsx bench/assets/size.ts [build-dir]      (default build/; a Release build gives the figure
//                                                   that ships: cmake -B build-release -DCMAKE_BUILD_TYPE=Release
//                                                   -DORV_BUILD_TESTS=OFF && ninja -C build-release orv-desktop)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const REPO = resolve(import.meta.dirname, "..", "..");
const ORIGINAL_STORED = 19_759_275;
const GOAL = 7_000_000;
const build = resolve(process.argv[2] ?? join(REPO, "build"));

function classOf(key: string): string {
  if (/^\/assets\/icons[^/]*\//.test(key)) return "icon themes";
  if (key.endsWith(".png")) return "other pictures";
  if (key.startsWith("/assets/fonts/")) return "fonts and licences";
  if (/\.(js|css|html)$/.test(key)) return "code (page, script, style)";
  return "other";
}

const mb = (bytes: number) => `${(bytes / 1_000_000).toFixed(2)} MB`;

// Stored streams per class, each distinct stream counted once (files with equal bytes share one).
const table = readFileSync(join(build, "context", "orv_embedded_assets.cpp"), "utf8");
const streams = new Map<number, { key: string; size: number }>();
let entries = 0;
for (const match of table.matchAll(/\{"([^"]+)", \{\w+ \+ (\d+), (\d+)\}\}/g)) {
  entries += 1;
  const [, key, offset, size] = match as unknown as [string, string, string, string];
  if (!streams.has(Number(offset))) streams.set(Number(offset), { key, size: Number(size) });
}
const byClass = new Map<string, number>();
for (const { key, size } of streams.values()) byClass.set(classOf(key), (byClass.get(classOf(key)) ?? 0) + size);
const stored = [...byClass.values()].reduce((sum, size) => sum + size, 0);

const executable = join(build, "src", "orv-desktop");
const raw = statSync(executable).size;
const work = mkdtempSync(join(tmpdir(), "orv-size-"));
execFileSync("strip", ["-o", join(work, "orv-desktop"), executable]);
const stripped = statSync(join(work, "orv-desktop")).size;

const started = performance.now();
execFileSync(join(REPO, "node_modules", ".bin", "tsx"), [join(REPO, "scripts", "generate-assets.ts"), "--out", join(work, "a"), "--sheets", join(work, "s")]);
const generatorSeconds = (performance.now() - started) / 1000;
rmSync(work, { recursive: true, force: true });

console.log(`asset table: ${entries} entries, ${streams.size} stored streams, ${stored} bytes stored (${mb(stored)})`);
for (const [name, size] of [...byClass].sort((a, b) => b[1] - a[1]))
  console.log(`  ${name.padEnd(28)} ${String(size).padStart(10)} bytes  ${((size / stored) * 100).toFixed(1)} %`);
console.log(`stored against the original table: ${(stored / ORIGINAL_STORED).toFixed(3)} (${mb(stored)} / 19.76 MB)`);
console.log(`executable ${executable}: ${raw} bytes (${mb(raw)}), stripped ${stripped} bytes (${mb(stripped)})`);
console.log(
  `stripped executable against 19.76 MB: ${(stripped / ORIGINAL_STORED).toFixed(3)}; goal 7 MB: ${stripped <= GOAL ? "met" : "missed"} (${(stripped / GOAL).toFixed(3)})`,
);
console.log(`artwork generator: ${generatorSeconds.toFixed(1)} s`);
