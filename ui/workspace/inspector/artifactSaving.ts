// How an artifact opens and is saved: its first inspector tab, its file name and its payload.
import { base64Encode } from "../../connection/protocol/base64";
import type { ArtifactKind, ArtifactOpeningTab, InspectorArtifact } from "./inspectorRecords";

const PREVIEW_KINDS = new Set<ArtifactKind>(["html", "svg", "markdown", "image", "pdf"]);

export const KIND_EXTENSIONS: Readonly<Record<ArtifactKind, string>> = {
  code: "txt",
  diff: "diff",
  table: "csv",
  html: "html",
  svg: "svg",
  markdown: "md",
  image: "png",
  pdf: "pdf",
};

const LANGUAGE_EXTENSIONS: Readonly<Record<string, string>> = {
  typescript: "ts",
  javascript: "js",
  python: "py",
  rust: "rs",
  bash: "sh",
  shell: "sh",
};

export function defaultInspectorTab(artifact?: InspectorArtifact | null): ArtifactOpeningTab {
  return artifact != null && PREVIEW_KINDS.has(artifact.kind) ? "preview" : "code";
}

function extensionFor(artifact: InspectorArtifact): string {
  if (artifact.kind === "code" && artifact.language !== undefined) {
    const name = artifact.language
      .trim()
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "");
    if (name !== "") return LANGUAGE_EXTENSIONS[name] ?? name;
  }
  return KIND_EXTENSIONS[artifact.kind] ?? "txt";
}

/** The file name an artifact is saved under. */
export function artifactFileName(artifact: InspectorArtifact): string {
  if (artifact.filePath !== undefined) {
    const path = artifact.filePath.replace(/\\/g, "/");
    const last = path.slice(path.lastIndexOf("/") + 1).trim();
    if (last !== "") return last;
  }
  const base = artifact.title.replace(/[\\/:*?"<>|]+/g, "_").trim() || "artifact";
  if (/\.[A-Za-z0-9]{1,8}$/.test(base)) return base;
  return `${base}.${extensionFor(artifact)}`;
}

const BASE64_DATA_URL = /^data:[^;]*;base64,([\s\S]+)$/;

/** The save payload: a base64 data URL's own payload, else the UTF-8 bytes of the text in base64. */
export function contentToBase64(content: string): string {
  const dataUrl = BASE64_DATA_URL.exec(content);
  if (dataUrl?.[1] !== undefined) return dataUrl[1].replace(/\s+/g, "");
  return base64Encode(new TextEncoder().encode(content));
}
