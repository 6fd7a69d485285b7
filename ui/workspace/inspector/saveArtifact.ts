// Saving one artifact or file: the bytes are resolved first (text as UTF-8, an address through
// `addressBytes`), then the host's save dialog writes them, or outside the host a download link does.
// Only bytes are ever saved, never the address text itself.
import { base64Encode } from "../../connection/protocol/base64";
import type { FileBytesPort } from "../../connection/platform/fileBytes";
import type { HostCall } from "../../connection/platform/hostTypes";
import { displayName } from "../../state/displayName";
import { pageObjectUrls, type ObjectUrlRegistry } from "../../state/media/objectUrls";
import type { NativeBridge } from "../../state/host/nativeBridge";
import { addressBytes, type ReadChunk } from "./artifactBytes";

export interface SaveResult {
  saved: boolean;
  path: string | null;
}

/** The host save dialog's answer as a result: the chosen path, or nothing when the user cancelled. */
export function saveResultOf(answer: unknown): SaveResult {
  return typeof answer === "string" && answer !== "" ? { saved: true, path: answer } : { saved: false, path: null };
}

/**
 * Hands the bytes to the host's save dialog. The name it proposes is cleaned as every received name
 * is shown, so an agent's name cannot propose a file that reads otherwise than it is.
 */
export async function saveThroughHost(invoke: HostCall<"save_artifact_file">, name: string, bytes: Uint8Array): Promise<SaveResult> {
  return saveResultOf(await invoke("save_artifact_file", { defaultName: displayName(name), contentBase64: base64Encode(bytes) }));
}

/** What a save starts from: text saved as its UTF-8 bytes, or an address whose bytes are saved. */
export type SaveContent = { text: string } | { address: string };

export interface SaveEnvironment {
  native: boolean;
  /** Calls the host's save command; rejects with the host's error text. */
  invoke: HostCall<"save_artifact_file">;
  registry: ObjectUrlRegistry;
  readChunk?: ReadChunk;
  /** Offers the bytes as a download under the name (outside the host). */
  download(name: string, blob: Blob): void;
}

function downloadThroughLink(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.style.display = "none";
    document.body.append(link);
    link.click();
    link.remove();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** The host's file reads as saving uses them (the window's ports' files, inside the host). */
export type HostFileReads = Pick<FileBytesPort, "readBytes">;

/** The window's environment: its host, and the host's file reads where the page runs inside it. */
export function saveEnvironment(host: Pick<NativeBridge, "isNativeHost" | "call">, files: HostFileReads | undefined): SaveEnvironment {
  const native = host.isNativeHost();
  return {
    native,
    invoke: host.call,
    registry: pageObjectUrls(),
    readChunk: native && files ? (path, offset, length) => files.readBytes(path, offset, length) : undefined,
    download: downloadThroughLink,
  };
}

/**
 * Saves under the suggested name. Resolves saved false when the user cancels the host's dialog;
 * rejects with a readable text when the bytes cannot be had or the host fails to write them.
 */
export async function saveArtifact(name: string, content: SaveContent, mime: string, env: SaveEnvironment): Promise<SaveResult> {
  const bytes =
    "text" in content
      ? new TextEncoder().encode(content.text)
      : await addressBytes(content.address, { registry: env.registry, readChunk: env.native ? env.readChunk : undefined });
  if (env.native) return saveThroughHost(env.invoke, name, bytes);
  env.download(displayName(name), new Blob([bytes as BlobPart], { type: mime || "text/plain;charset=utf-8" }));
  return { saved: true, path: name };
}

/** The text a failed save shows. */
export function saveFailureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" && error !== "" ? error : String(error);
}
