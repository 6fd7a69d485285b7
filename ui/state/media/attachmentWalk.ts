// The attachments of one outgoing chat message, in the order the user added them: file objects and
// the page's own "blob:"/"data:" addresses go inline as base64, host paths are uploaded one after
// another. The page's policy forbids fetching "blob:" and "data:" addresses, so a "data:" address is
// decoded where it stands and a "blob:" address is looked up in the page's object-URL registry.
import { base64Encode, isPaddedBase64 } from "../../connection/protocol/base64";
import { utf8Encode } from "../../connection/protocol/bytes";
import type { WireAttachment } from "../../connection/protocol/frames";
import type { MessageAttachment } from "../chatMessage";
import type { ComposerAttachment } from "../viewRecords";

/** Platform file objects above this many bytes are refused (the limit itself is accepted). */
export const MAX_INLINE_FILE_BYTES = 16 * 1024 * 1024;
export const INLINE_TOO_LARGE = "Вложение больше 16 МиБ: используйте нативный выбор файла";
export const ATTACHMENT_UNAVAILABLE = "Файл недоступен";

/** What the walk needs of the agent's connection. */
export interface UploadingSocket {
  uploadLargeFile(path: string, name: string, mime: string, size: number): Promise<string>;
}

/** The Blob behind one of the page's own object URLs, none for any other address. */
export type BlobLookup = (url: string) => Blob | undefined;

export interface WalkedAttachments {
  inline: WireAttachment[];
  uploadIds: string[];
  /**
   * What the message keeps of each attachment, in order: inline ones as a "data:" address of the bytes
   * sent, uploaded ones as their host path (so they show on the message and can be sent again).
   */
  kept: MessageAttachment[];
}

/** The file or Blob parts a walk reads (the page's `File`/`Blob`, a fake in tests). */
type ByteSource = Pick<Blob, "size" | "arrayBuffer">;

function isPageAddress(url: string): boolean {
  return url.startsWith("blob:") || url.startsWith("data:");
}

function unavailable(): never {
  throw new Error(ATTACHMENT_UNAVAILABLE);
}

/** Bytes of a percent-encoded text: each "%XX" one byte, every other character its UTF-8 form. */
function percentDecodedBytes(text: string): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < text.length;) {
    if (text[i] === "%" && /^[0-9a-fA-F]{2}$/.test(text.slice(i + 1, i + 3))) {
      out.push(parseInt(text.slice(i + 1, i + 3), 16));
      i += 3;
    } else {
      const point = text.codePointAt(i) as number;
      const char = String.fromCodePoint(point);
      out.push(...utf8Encode(char));
      i += char.length;
    }
  }
  return Uint8Array.from(out);
}

/** The standard padded base64 of a "data:" address's bytes; a malformed address is unavailable. */
export function dataUrlBase64(url: string): string {
  const comma = url.indexOf(",");
  if (comma < 0) unavailable();
  const header = url.slice("data:".length, comma);
  const payload = url.slice(comma + 1);
  if (!/;base64$/i.test(header)) return base64Encode(percentDecodedBytes(payload));
  let compact: string;
  try {
    compact = decodeURIComponent(payload).replace(/\s+/g, "");
  } catch {
    unavailable();
  }
  const padded = compact + "=".repeat((4 - (compact.length % 4)) % 4);
  if (!isPaddedBase64(padded)) unavailable();
  return padded;
}

async function base64Of(source: ByteSource): Promise<string> {
  return base64Encode(new Uint8Array(await source.arrayBuffer()));
}

async function pageAddressBase64(url: string, blobFor: BlobLookup): Promise<string> {
  if (url.startsWith("data:")) return dataUrlBase64(url);
  const blob = blobFor(url);
  return blob ? base64Of(blob) : unavailable();
}

/**
 * Reads or uploads every attachment in order; the first failure ends the walk (uploads already
 * finished are not withdrawn) and nothing after it is read or uploaded.
 */
export async function walkAttachments(socket: UploadingSocket, attachments: readonly ComposerAttachment[], blobFor: BlobLookup): Promise<WalkedAttachments> {
  const walked: WalkedAttachments = { inline: [], uploadIds: [], kept: [] };
  for (const attachment of attachments) {
    const { name, mime } = attachment;
    const keep = (uri: string, size: number) => walked.kept.push({ kind: keptKind(attachment), archived: false, name, mime, size, uri });
    const file = attachment.file as ByteSource | undefined;
    const path = attachment.localPath;
    let dataB64: string;
    if (file) {
      if (file.size > MAX_INLINE_FILE_BYTES) throw new Error(INLINE_TOO_LARGE);
      dataB64 = await base64Of(file);
    } else if (path && !isPageAddress(path)) {
      walked.uploadIds.push(await socket.uploadLargeFile(path, name, mime, attachment.sizeBytes));
      keep(path, attachment.sizeBytes);
      continue;
    } else {
      const source = attachment.previewUrl || path;
      if (!source || !isPageAddress(source)) unavailable();
      dataB64 = await pageAddressBase64(source, blobFor);
    }
    walked.inline.push({ name, mime, data_b64: dataB64 });
    keep(`data:${mime || "application/octet-stream"};base64,${dataB64}`, file ? file.size : attachment.sizeBytes);
  }
  return walked;
}

function keptKind(attachment: ComposerAttachment): MessageAttachment["kind"] {
  return attachment.kind === "image" || attachment.kind === "audio" ? attachment.kind : "document";
}

/** A kept attachment as the walk takes it again, to send the same message once more. */
export function resendable(kept: MessageAttachment, index: number): ComposerAttachment {
  const again: ComposerAttachment = {
    id: kept.id ?? String(index),
    name: kept.name,
    mime: kept.mime,
    sizeBytes: kept.size,
    kind: kept.kind === "document" ? "file" : kept.kind,
  };
  if (kept.uri !== undefined && isPageAddress(kept.uri)) again.previewUrl = kept.uri;
  else if (kept.uri !== undefined) again.localPath = kept.uri;
  return again;
}
