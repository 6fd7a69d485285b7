// Small formats shared by the workspace's views: clocks, attachment kinds, and the one case folding the
// workspace matches with.
import type { AttachmentKind } from "../../state/viewRecords";

/** Lower case by the Russian locale's rules: every case-insensitive match in the workspace uses it. */
export function ruLower(text: string): string {
  return text.toLocaleLowerCase("ru-RU");
}

/** Seconds as "m:ss"; negative and invalid durations give "0:00". */
export function formatClock(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const ATTACHMENT_CODE_EXTENSIONS: readonly string[] = [
  "ts",
  "tsx",
  "js",
  "jsx",
  "mjs",
  "cjs",
  "py",
  "rs",
  "go",
  "java",
  "kt",
  "c",
  "cpp",
  "h",
  "hpp",
  "cs",
  "rb",
  "php",
  "sh",
  "bash",
  "zsh",
  "yaml",
  "yml",
  "toml",
  "json",
  "sql",
  "css",
  "scss",
  "md",
  "xml",
];

const KIND_RULES: readonly { kind: AttachmentKind; type: (mime: string) => boolean; extensions: readonly string[] }[] = [
  { kind: "image", type: (m) => m.startsWith("image/"), extensions: ["png", "jpg", "jpeg", "webp", "gif", "avif", "svg"] },
  { kind: "audio", type: (m) => m.startsWith("audio/"), extensions: ["ogg", "opus", "mp3", "wav", "m4a", "flac", "webm"] },
  { kind: "pdf", type: (m) => m === "application/pdf", extensions: ["pdf"] },
  { kind: "html", type: (m) => m === "text/html", extensions: ["html", "htm"] },
  { kind: "code", type: (m) => m.includes("javascript") || m.includes("typescript"), extensions: ATTACHMENT_CODE_EXTENSIONS },
];

/** The kind of an attachment by its type, else its extension (the whole name when it has no "."). */
export function classifyAttachmentKind(name: string, mime?: string): AttachmentKind {
  const type = (mime ?? "").toLowerCase();
  const lowerName = name.toLowerCase();
  const extension = lowerName.slice(lowerName.lastIndexOf(".") + 1);
  const rule = KIND_RULES.find((r) => r.type(type) || r.extensions.includes(extension));
  return rule?.kind ?? "file";
}
