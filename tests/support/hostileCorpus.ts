// The hostile HTML and SVG corpus of the preview sandbox (tests/fixtures/hostile-html): one attack
// per file, its first line saying what it tries. Addresses name the canary as "{{CANARY}}", which a
// test replaces by the host and port of its loopback canary server.
import { readdirSync, readFileSync } from "node:fs";
import { extname, join } from "node:path";

export const HOSTILE_CORPUS_DIR = join(import.meta.dirname, "..", "fixtures", "hostile-html");

/** What a script in the corpus logs when it runs. */
export const PAYLOAD_MARKER = "ORV-MARKER";

export interface HostileCase {
  file: string;
  kind: "html" | "svg";
  /** The text with the canary placeholder replaced. */
  text: string;
}

export function loadHostileCorpus(canaryHost: string): HostileCase[] {
  return readdirSync(HOSTILE_CORPUS_DIR)
    .filter((file) => file.endsWith(".html") || file.endsWith(".svg"))
    .sort()
    .map((file) => ({
      file,
      kind: extname(file) === ".svg" ? "svg" : "html",
      text: readFileSync(join(HOSTILE_CORPUS_DIR, file), "utf8").replaceAll("{{CANARY}}", canaryHost),
    }));
}

/** Counters each document must give: scripts, handlers, external links, and whether it is refused. */
export const HOSTILE_EXPECTED: Readonly<Record<string, readonly [number, number, number, boolean]>> = {
  "deep-nesting.html": [4, 0, 0, true],
  "frames-objects.html": [1, 0, 6, false],
  "handlers.html": [0, 5, 0, false],
  "image-addresses.html": [0, 0, 8, false],
  "late-head.html": [0, 0, 0, false],
  "meta-link.html": [0, 0, 4, false],
  "navigation.html": [0, 0, 5, false],
  "script-addresses.html": [1, 5, 0, false],
  "script-inline.html": [1, 0, 0, false],
  "script-split.html": [5, 0, 0, false],
  "script-src.html": [2, 0, 0, false],
  "style-addresses.html": [0, 0, 7, false],
  "style-imports.html": [0, 0, 5, false],
  "unclosed.html": [1, 0, 1, false],
  "vector-image.svg": [1, 2, 5, false],
};
