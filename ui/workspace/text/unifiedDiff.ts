// Reads a unified diff into numbered rows: one row per input line, with the counters the inspector
// shows above it.
import { normalizeLineEnds } from "./textScan";

export type DiffLineKind = "file-header" | "hunk" | "meta" | "add" | "del" | "context";

export interface DiffLine {
  kind: DiffLineKind;
  /** The whole input line, its first character included. */
  text: string;
  oldLineNum: number | null;
  newLineNum: number | null;
}

export interface ParsedDiff {
  lines: DiffLine[];
  additions: number;
  deletions: number;
  hunks: number;
  /** Paths, each once, in the order of their first appearance. */
  files: string[];
}

export const HUNK_HEADER = /^@@\s+-(\d+)(?:,\d+)?\s+\+(\d+)(?:,\d+)?\s+@@/;
const FILE_HEADER_PREFIXES = ["--- ", "index ", "new file mode", "deleted file mode", "rename from", "rename to"];

export function parseUnifiedDiff(text: string): ParsedDiff {
  const diff: ParsedDiff = { lines: [], additions: 0, deletions: 0, hunks: 0, files: [] };
  const seen = new Set<string>();
  const addFile = (path: string): void => {
    if (path === "" || seen.has(path)) return;
    seen.add(path);
    diff.files.push(path);
  };
  let oldLine: number | null = null;
  let newLine: number | null = null;
  const row = (kind: DiffLineKind, line: string, oldLineNum: number | null = null, newLineNum: number | null = null): void => {
    diff.lines.push({ kind, text: line, oldLineNum, newLineNum });
  };

  for (const line of normalizeLineEnds(text).split("\n")) {
    if (line.startsWith("diff --git ")) {
      const target = /\sb\//.exec(line);
      if (target !== null) addFile(line.slice(target.index + 3).trim());
      oldLine = null;
      newLine = null;
      row("file-header", line);
    } else if (line.startsWith("+++ ")) {
      const path = line.slice(4).trim().replace(/^b\//, "");
      if (path !== "/dev/null") addFile(path);
      row("file-header", line);
    } else if (FILE_HEADER_PREFIXES.some((prefix) => line.startsWith(prefix))) {
      row("file-header", line);
    } else if (HUNK_HEADER.test(line)) {
      const [, oldStart, newStart] = HUNK_HEADER.exec(line) ?? [];
      diff.hunks += 1;
      oldLine = Number(oldStart);
      newLine = Number(newStart);
      row("hunk", line);
    } else if (line.startsWith("\\ ")) {
      row("meta", line);
    } else if (line.startsWith("+")) {
      diff.additions += 1;
      row("add", line, null, newLine);
      if (newLine !== null) newLine += 1;
    } else if (line.startsWith("-")) {
      diff.deletions += 1;
      row("del", line, oldLine, null);
      if (oldLine !== null) oldLine += 1;
    } else {
      row("context", line, oldLine, newLine);
      if (oldLine !== null) oldLine += 1;
      if (newLine !== null) newLine += 1;
    }
  }
  return diff;
}
