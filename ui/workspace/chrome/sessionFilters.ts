// Classes and filters of the inspector's session files and agent tasks.
import type { AgentTask } from "../../state/agents/controllerTables";
import type { SessionFile } from "../inspector/inspectorRecords";
import { ruLower } from "./workspaceFormat";

export type SessionFileClass = "image" | "code" | "document";
export type SessionFileFilter = SessionFileClass | "all";

export const IMAGE_FILE_EXTENSIONS = [".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".bmp", ".ico", ".heic", ".avif"];
export const CODE_FILE_EXTENSIONS = [
  ".ts",
  ".tsx",
  ".js",
  ".jsx",
  ".mjs",
  ".cjs",
  ".rs",
  ".py",
  ".go",
  ".java",
  ".kt",
  ".c",
  ".cc",
  ".cpp",
  ".h",
  ".hpp",
  ".cs",
  ".rb",
  ".php",
  ".sh",
  ".bash",
  ".zsh",
  ".sql",
  ".json",
  ".yaml",
  ".yml",
  ".toml",
  ".xml",
  ".html",
  ".css",
  ".scss",
  ".diff",
  ".patch",
  ".dockerfile",
];
const CODE_MIME_PARTS = ["json", "javascript", "typescript", "x-sh", "x-python", "xml"];

export function classifySessionFile(file: Pick<SessionFile, "name" | "mime">): SessionFileClass {
  const mime = ruLower(file.mime ?? "");
  const name = ruLower(file.name ?? "");
  if (mime.startsWith("image/") || IMAGE_FILE_EXTENSIONS.some((ext) => name.endsWith(ext))) return "image";
  if (CODE_FILE_EXTENSIONS.some((ext) => name.endsWith(ext)) || CODE_MIME_PARTS.some((part) => mime.includes(part))) {
    return "code";
  }
  return "document";
}

export function filterSessionFiles<T extends SessionFile>(files: readonly T[], filter: SessionFileFilter, query = ""): T[] {
  const needle = ruLower(query.trim());
  return files.filter((file) => {
    if (filter !== "all" && classifySessionFile(file) !== filter) return false;
    return needle === "" || ruLower(`${file.name} ${file.mime} ${file.sha256 ?? ""}`).includes(needle);
  });
}

export function filterTasks<T extends AgentTask>(tasks: readonly T[], status = "all", kind = "all", query = ""): T[] {
  const needle = ruLower(query.trim());
  return tasks.filter((task) => {
    if (status !== "all" && task.status !== status) return false;
    if (kind !== "all" && task.kind !== kind) return false;
    if (needle === "") return true;
    const haystack = [task.name, task.summary, task.schedule, task.pid].map((part) => (part === undefined ? "" : String(part)));
    return ruLower(haystack.join(" ")).includes(needle);
  });
}
