// Pictures, voice messages and documents an agent sends inline as base64 become assistant messages.
// Their files are stored first, in a folder the caller hands in, so that the page holds a path and
// reads the bytes only while the message is on screen. A picture is stored only when its header
// shows a size the page may decode; one that is too large, cannot be read or cannot be stored
// arrives as not downloaded, with a note saying why.
// The decoder has left out every member of another type, so a malformed field never costs the
// message; an empty text reads as absent where a name or id is needed.
import type { MediaFrame } from "../../connection/protocol/frames";
import { clockText, type ChatMessage, type MessageAttachment } from "../chatMessage";
import { displayName } from "../displayName";
import { sha256 } from "../../connection/crypto/crypto";
import { bytesToHex, utf8Encode } from "../../connection/protocol/bytes";
import { dataUrlBase64 } from "./attachmentWalk";
import { agentAddress } from "./agentAddresses";
import { judgePicture } from "./pictureBounds";
import { pageCheckedPictures } from "./checkedPictures";

/** Where received files go. */
export interface MediaFolder {
  /** Folder path ending in "/" (a missing one is added); may be empty. */
  documentDirectory: string;
  makeDirectory(path: string): Promise<void>;
  /**
   * Writes the whole file from standard base64; false, with nothing written, when the folder does
   * not admit it (its message then arrives as not downloaded). `checkedPicture`: the bytes are a
   * picture whose cost was checked, so the file may be shown as a picture.
   */
  writeBase64(path: string, base64: string, checkedPicture?: boolean): Promise<boolean>;
}

export interface ImageType {
  mime: string;
  extension: string;
}

const IMAGE_EXTENSIONS: Readonly<Record<string, string>> = {
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/heic": "heic",
  "image/heif": "heif",
  "image/avif": "avif",
  "image/bmp": "bmp",
  "image/tiff": "tiff",
};

/** Leading base64 characters of the formats recognised without a usable mime. */
const IMAGE_SIGNATURES: readonly (readonly [prefix: string, type: ImageType])[] = [
  ["/9j/", { mime: "image/jpeg", extension: "jpg" }],
  ["R0lGOD", { mime: "image/gif", extension: "gif" }],
  ["UklGR", { mime: "image/webp", extension: "webp" }],
];

/** The subfolder of an agent's folder its received files are written into. */
export const FILES_SUBFOLDER = "orv-files/";

function nonEmpty(value: string | undefined): string | undefined {
  return value === "" ? undefined : value;
}

function sizeOf(value: number | undefined): number | undefined {
  return value !== undefined && value >= 0 ? value : undefined;
}

/** The frame's mime and file extension: from the mime table, else from the data's first characters. */
export function detectImageType(frame: MediaFrame): ImageType {
  const given = frame.mime;
  if (given !== undefined) {
    let mime = given.split(";", 1)[0]!.trim().toLowerCase();
    if (mime === "image/jpg") mime = "image/jpeg";
    const extension = IMAGE_EXTENSIONS[mime];
    if (extension !== undefined) return { mime, extension };
  }
  const data = frame.data_b64 ?? "";
  for (const [prefix, type] of IMAGE_SIGNATURES) if (data.startsWith(prefix)) return { ...type };
  return { mime: "image/png", extension: "png" };
}

/** Lone surrogates become U+FFFD so that URI encoding cannot throw. */
function wellFormed(value: string): string {
  return value.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g, (unit) => (unit.length === 2 ? unit : "\uFFFD"));
}

/** `value` as one path component: URI-encoded, so it holds no "/" and cannot climb out of its folder. */
function pathComponent(value: string): string {
  return encodeURIComponent(wellFormed(value));
}

/** The longest file name the file systems here take, in bytes (URI-encoded names are ASCII). */
export const MAX_FILE_NAME_BYTES = 255;
/** A stem longer than this is cut, so that a long archive id leaves room for the name. */
const MAX_STEM_CHARS = 96;
/** Hex digits of an id's digest that stand for the part of a long stem that is cut. */
const STEM_DIGEST_CHARS = 32;

/** The leading code points of `value` whose URI-encoded form fits `budget` characters. */
function encodedPrefix(value: string, budget: number): string {
  let out = "";
  for (const point of wellFormed(value)) {
    const encoded = encodeURIComponent(point);
    if (out.length + encoded.length > budget) break;
    out += encoded;
  }
  return out;
}

/**
 * The file stem of an archive id: URI-encoded with every "." replaced by "_". A stem longer than
 * `MAX_STEM_CHARS` keeps its start and ends in "." and a digest of the whole id, so distinct ids
 * never share a file; a dot never occurs in a stem otherwise, so no short id's stem is one of these.
 */
export function fileStem(archiveId: string): string {
  const stem = pathComponent(archiveId).replaceAll(".", "_");
  if (stem.length <= MAX_STEM_CHARS) return stem;
  const digest = bytesToHex(sha256(utf8Encode(wellFormed(archiveId)))).slice(0, STEM_DIGEST_CHARS);
  const start = encodedPrefix(archiveId, MAX_STEM_CHARS - STEM_DIGEST_CHARS - 1).replaceAll(".", "_");
  return `${start}.${digest}`;
}
/** A dot and at most this many characters after it count as an extension worth keeping. */
const MAX_EXTENSION_CHARS = 16;

/**
 * The stored file's name: stem, "-" and the URI-encoded name, at most `MAX_FILE_NAME_BYTES` long.
 * A longer one is shortened in the middle of the name, keeping its extension, so a long name is
 * stored rather than refused by the file system.
 */
export function storedFileName(stem: string, name: string): string {
  const whole = `${stem}-${pathComponent(name)}`;
  if (whole.length <= MAX_FILE_NAME_BYTES) return whole;
  const shortStem = stem.slice(0, MAX_STEM_CHARS).replace(/%[0-9A-F]?$/, "");
  const dot = name.lastIndexOf(".");
  const hasExtension = dot > 0 && name.length - dot - 1 <= MAX_EXTENSION_CHARS;
  const extension = hasExtension ? pathComponent(name.slice(dot)) : "";
  const base = hasExtension ? name.slice(0, dot) : name;
  const budget = MAX_FILE_NAME_BYTES - shortStem.length - 1 - extension.length;
  return `${shortStem}-${encodedPrefix(base, budget)}${extension}`;
}

/**
 * The note that takes the place of a received file that could not be stored, so the user learns
 * of it: a system line with the file's name and the reason.
 */
export function mediaStorageFailure(frame: MediaFrame, error: unknown, now: number): ChatMessage {
  const name = displayName(nonEmpty(frame.name) ?? "") || (frame.t === "voice" ? "голосовое сообщение" : "файл");
  const reason = error instanceof Error ? error.message : String(error);
  const id = nonEmpty(frame.id) ?? nonEmpty(frame.attachment_id) ?? `media-${now}`;
  return {
    id: `storage-failed-${id}`,
    role: "session_meta",
    kind: "text",
    content: `Не удалось сохранить «${name}» от агента: ${reason}`,
    ts: now,
    createdAt: clockText(now),
  };
}

function folderPath(folder: MediaFolder): string {
  const dir = folder.documentDirectory;
  return dir === "" || dir.endsWith("/") ? dir : `${dir}/`;
}

function generatedId(prefix: string, now: number, random: () => number): string {
  const digits = random().toString(36).split(".")[1] ?? "";
  return `${prefix}-${now}-${digits.slice(0, 10)}`;
}

/** The ids every media frame yields: the message's, the archive's (if any) and the file stem. */
function frameIds(frame: MediaFrame, prefix: string, now: number, random: () => number) {
  const id = nonEmpty(frame.id);
  const attachmentId = nonEmpty(frame.attachment_id);
  const messageId = id ?? attachmentId ?? generatedId(prefix, now, random);
  const archiveId = attachmentId ?? id;
  return { messageId, archiveId, stem: fileStem(archiveId ?? messageId) };
}

/** Whether the frame names a file of the agent's archive, which then becomes an attachment. */
function isArchived(frame: MediaFrame): boolean {
  return nonEmpty(frame.attachment_id) !== undefined || frame.archived === true;
}

/** The picture type a stored file's extension names; the empty text for any other file. */
export function imageMimeOfPath(path: string): string {
  const extension = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return Object.entries(IMAGE_EXTENSIONS).find(([, known]) => known === extension)?.[0] ?? "";
}

/** How a picture's file came out: stored at its path (as its first frame, with a note), refused by the quota, or not kept, with the note saying why. */
type StoredPicture = { path: string; note?: string } | "refused" | { note: string };

/** The note of a file that could not be written, in the words of a failed voice message or document. */
function failureNote(name: string, error: unknown): string {
  const reason = error instanceof Error ? error.message : String(error);
  return `Не удалось сохранить «${name}» от агента: ${reason}`;
}

/**
 * Writes a picture's file under the folder when what it decodes to is within the page's bound (an
 * animation past it as its first frame, with a note) and the folder has a place for files and
 * admits it.
 */
async function storePicture(folder: MediaFolder, fileName: string, shownName: string, data: string): Promise<StoredPicture> {
  const verdict = judgePicture(data, shownName);
  if (verdict.kind === "refused") return { note: verdict.note };
  const dir = folderPath(folder);
  if (dir === "") return { note: failureNote(shownName, new Error("media_storage_unavailable")) };
  const filesDir = dir + FILES_SUBFOLDER;
  const path = filesDir + fileName;
  try {
    await folder.makeDirectory(filesDir);
    const written = await folder.writeBase64(path, verdict.kind === "still" ? verdict.base64 : data, true);
    if (!written) return "refused";
    return verdict.kind === "still" ? { path, note: verdict.note } : { path };
  } catch (error) {
    return { note: failureNote(shownName, error) };
  }
}

/** The picture's inline bytes as standard base64: its "data_b64", else a "data:" address in its "url". */
function inlinePicture(frame: MediaFrame): { data: string; mime?: string } | undefined {
  const data = nonEmpty(frame.data_b64);
  if (data !== undefined) return { data };
  const url = frame.url === undefined ? undefined : agentAddress("", frame.url);
  if (url?.kind !== "data") return undefined;
  const mime = /^data:([^;,]*)/i.exec(url.url)?.[1];
  try {
    return { data: dataUrlBase64(url.url), ...(mime ? { mime } : {}) };
  } catch {
    return { data: "" };
  }
}

/**
 * The message of an "image" frame, or null when it carries neither data nor an address. Never
 * fails: a picture that is too large, cannot be read or cannot be written, and one the folder does
 * not admit, is not kept at all: it arrives as not downloaded, an attachment without a file, as a
 * voice message or document past the quota does, and the bubble says why (the quota says it once
 * for the agent). An address the frame names is shown only when it is the agent's own file or a web
 * address; a "data:" address is stored as inline data is.
 */
export async function incomingAgentImage(frame: MediaFrame, folder: MediaFolder, now: number, random: () => number = Math.random): Promise<ChatMessage | null> {
  const { messageId, archiveId, stem } = frameIds(frame, "image", now, random);
  const inline = inlinePicture(frame);
  const { mime, extension } = detectImageType(inline === undefined ? frame : { ...frame, mime: inline.mime ?? frame.mime, data_b64: inline.data });
  const name = nonEmpty(frame.name) ?? `${stem}.${extension}`;
  let address = "";
  let stored: StoredPicture | undefined;
  if (inline !== undefined) {
    stored = await storePicture(folder, `${stem}.${extension}`, displayName(name), inline.data);
    if (typeof stored === "object" && "path" in stored) address = stored.path;
  } else if (frame.url !== undefined) {
    const named = agentAddress(folderPath(folder), frame.url);
    if (named.kind === "own-path" && pageCheckedPictures().has(named.path)) address = named.path;
    else if (named.kind === "own-path") stored = { note: `Изображение «${displayName(name)}» не показано: файл сохранён не как изображение` };
    else if (named.kind === "web") address = named.url;
    else return null;
  }
  const note = typeof stored === "object" && "note" in stored ? stored.note : undefined;
  if (address === "" && stored === undefined) return null;
  const caption = frame.caption ?? "";
  const message: ChatMessage = {
    id: messageId,
    role: "assistant",
    kind: "image",
    content: note === undefined ? caption : caption === "" ? note : `${caption}\n\n${note}`,
    ts: now,
    createdAt: clockText(now),
  };
  if (address !== "") message.imageUri = address;
  if (isArchived(frame) || address === "") {
    const attachment: MessageAttachment = {
      kind: "image",
      archived: frame.archived === true,
      name,
      mime,
      size: sizeOf(frame.size) ?? 0,
    };
    if (address !== "") attachment.uri = address;
    if (archiveId !== undefined) attachment.id = archiveId;
    message.attachments = [attachment];
  }
  return message;
}

function mediaExtension(mime: string): string {
  const lower = mime.toLowerCase();
  if (lower.includes("ogg")) return "ogg";
  if (lower.includes("wav")) return "wav";
  if (lower.includes("mp4")) return "m4a";
  return "mp3";
}

/**
 * The message of a "voice" or "document" frame, after its file is written. Fails with
 * "media_storage_unavailable" without a folder, and with the folder's own error when storing
 * fails; no message is made then. A file the folder does not admit is not written: the message
 * names it in an attachment without a file, as history shows one not yet downloaded.
 */
export async function incomingAgentMedia(frame: MediaFrame, folder: MediaFolder, now: number, random: () => number = Math.random): Promise<ChatMessage> {
  const voice = frame.t === "voice";
  const ts = frame.ts !== undefined && frame.ts > 0 ? frame.ts * 1000 : now;
  const { messageId, archiveId, stem } = frameIds(frame, voice ? "voice" : "document", now, random);
  const mime = nonEmpty(frame.mime) ?? (voice ? "audio/mpeg" : "application/octet-stream");
  const name = nonEmpty(frame.name) ?? `${stem}.${mediaExtension(mime)}`;

  const dir = folderPath(folder);
  if (dir === "") throw new Error("media_storage_unavailable");
  const filesDir = dir + FILES_SUBFOLDER;
  const path = filesDir + storedFileName(stem, name);
  const data = frame.data_b64 ?? "";
  await folder.makeDirectory(filesDir);
  const stored = await folder.writeBase64(path, data);
  const file = stored ? path : undefined;

  const rawDuration = frame.duration_ms;
  const durationMs = voice && rawDuration !== undefined && rawDuration > 0 ? Math.round(rawDuration) : undefined;
  const size = sizeOf(frame.size);
  const message: ChatMessage = {
    id: messageId,
    role: "assistant",
    kind: voice ? "voice" : "document",
    content: frame.caption ?? "",
    ts,
    createdAt: clockText(ts),
  };
  if (voice) {
    if (file !== undefined) message.audioUri = file;
    if (durationMs !== undefined) message.durationMs = durationMs;
  } else {
    Object.assign(message, { documentName: name, documentMime: mime });
    if (file !== undefined) message.documentUri = file;
    if (size !== undefined) message.documentSize = size;
  }
  if (isArchived(frame) || file === undefined) {
    const attachment: MessageAttachment = {
      kind: voice ? "audio" : "document",
      archived: frame.archived === true,
      voice,
      name,
      mime,
      size: size ?? 0,
    };
    if (file !== undefined) attachment.uri = file;
    if (archiveId !== undefined) attachment.id = archiveId;
    if (durationMs !== undefined) attachment.durationMs = durationMs;
    message.attachments = [attachment];
  }
  return message;
}
