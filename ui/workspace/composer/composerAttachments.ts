// Attachments the composer makes from pasted and chosen files, host file-dialog paths and screenshots.
import type { FileChunk } from "../../connection/platform/hostTypes";
import type { ScreenshotRecord } from "../../state/host/nativeBridge";
import { pageObjectUrls, type ObjectUrlRegistry } from "../../state/media/objectUrls";
import type { ComposerAttachment } from "../../state/viewRecords";
import { classifyAttachmentKind } from "../chrome/workspaceFormat";

const OCTET_STREAM = "application/octet-stream";

/** One attachment per pasted or chosen file, in order; image files get an object URL as preview. */
export function attachmentsFromFiles(files: readonly File[], now = Date.now(), urls: ObjectUrlRegistry = pageObjectUrls()): ComposerAttachment[] {
  return files.map((file, index) => {
    const name = file.name || `screenshot-${now}.png`;
    const attachment: ComposerAttachment = {
      id: `att-${now}-${index}-${name}`,
      file,
      name,
      mime: file.type || OCTET_STREAM,
      sizeBytes: file.size,
      kind: classifyAttachmentKind(file.name || "image.png", file.type),
    };
    if (file.type.startsWith("image/")) attachment.previewUrl = urls.create(file);
    return attachment;
  });
}

/** The attachment of a screenshot that succeeded with a preview or a path; null for any other result. */
export function screenshotAttachment(result: ScreenshotRecord, now = Date.now(), clock = new Date(now)): ComposerAttachment | null {
  if (!result.ok || !(result.base64Preview || result.path)) return null;
  const mime = result.mime || "image/png";
  const time = clock.toLocaleTimeString("ru-RU", { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });
  const attachment: ComposerAttachment = { id: `shot-${now}`, name: `Скриншот ${time}.png`, mime, sizeBytes: result.sizeBytes ?? 0, kind: "image" };
  if (result.sha256) attachment.sha256 = result.sha256;
  if (result.path) attachment.localPath = result.path;
  if (result.base64Preview) attachment.previewUrl = `data:${mime};base64,${result.base64Preview}`;
  return attachment;
}

/** The last component of a host path, on either separator. */
export function hostFileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1) || path;
}

const EXTENSION_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  pdf: "application/pdf",
  html: "text/html",
  htm: "text/html",
  txt: "text/plain",
  md: "text/markdown",
  json: "application/json",
  mp3: "audio/mpeg",
  ogg: "audio/ogg",
  wav: "audio/wav",
  zip: "application/zip",
};

function typeOfName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot === -1 ? OCTET_STREAM : (EXTENSION_TYPES[name.slice(dot + 1).toLowerCase()] ?? OCTET_STREAM);
}

/**
 * Attachments for paths picked in the host's file dialog: they carry the path, so the controller
 * uploads them from disk without the inline size limit; the size comes from a zero-length read.
 * A path whose read fails is still attached with size 0 (the upload reports what is wrong with it).
 */
export async function hostFileAttachments(
  paths: readonly string[],
  readChunk: (path: string, offset: number, length: number) => Promise<FileChunk>,
  now = Date.now(),
): Promise<ComposerAttachment[]> {
  return Promise.all(
    paths.map(async (path, index) => {
      const name = hostFileName(path);
      const mime = typeOfName(name);
      const sizeBytes = await readChunk(path, 0, 0).then(
        (chunk) => chunk.totalSize,
        () => 0,
      );
      return { id: `att-${now}-${index}-${name}`, name, mime, sizeBytes, localPath: path, kind: classifyAttachmentKind(name, mime) };
    }),
  );
}
