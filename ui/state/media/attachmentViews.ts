// The attachments a message view shows: the message's attachment records in their order, then the
// single media of a received picture, voice message or document that no record already names. A
// page address ("data:", "blob:") becomes the view's preview address, anything else is the file's
// path on this computer. Records that came from an agent's frame are read field by field, since
// nothing checked their shape. Names are the agent's, so they are shown cleaned (`displayName`).
// A path into the agents' files shows only when it lies in the folder of the agent whose
// conversation it is in, whatever way it came into the message, and as a picture only when the page
// stored a checked picture there (`checkedPictures.ts`); any other file there is a file chip.
import { isRecord } from "../../connection/protocol/isRecord";
import { displayName } from "../displayName";
import { imageMimeOfPath } from "./incomingMedia";
import { agentAddress } from "./agentAddresses";
import { AGENT_MEDIA_ROOT, agentMediaFolderOrNone } from "./agentMedia";
import { pageCheckedPictures, type CheckedPictures } from "./checkedPictures";
import { documentAttachmentOf, type ChatMessage, type MessageAttachment as StoredAttachment } from "../chatMessage";
import type { AttachmentKind, MessageAttachment } from "../viewRecords";

const FALLBACK_NAMES: Record<"image" | "audio" | "file", string> = { image: "Изображение", audio: "Голосовое сообщение", file: "Файл" };

export function isPageAddress(address: string): boolean {
  return /^(data|blob):/i.test(address);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function positive(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value > 0;
}

/** The last component of a path, percent-decoded when it decodes. */
function pathName(path: string): string {
  const last = path.slice(path.lastIndexOf("/") + 1);
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** The media type a data address declares, else the empty text. */
function dataAddressMime(address: string): string {
  return /^data:([^;,]*)/i.exec(address)?.[1]?.toLowerCase() ?? "";
}

/** How a document shows: "pdf" and "html" by type or name, any other file as "file". */
export function documentKind(mime: string, name: string): AttachmentKind {
  const type = mime.split(";")[0]?.trim().toLowerCase() ?? "";
  const lower = name.toLowerCase();
  if (type === "application/pdf" || lower.endsWith(".pdf")) return "pdf";
  if (type === "text/html" || /\.html?$/.test(lower)) return "html";
  return "file";
}

/** Whether a path may show in the conversation of the agent with the folder `agentFolder`. */
function mayShow(address: string, agentFolder: string): boolean {
  return !address.startsWith(AGENT_MEDIA_ROOT) || agentAddress(agentFolder, address).kind === "own-path";
}

/**
 * Whether a file of this computer may be shown as a picture: one of the agents' files only when the
 * page stored a checked picture at its path; the person's own files always.
 */
export function mayShowAsPicture(path: string, pictures: CheckedPictures = pageCheckedPictures()): boolean {
  return !path.startsWith(AGENT_MEDIA_ROOT) || pictures.has(path);
}

function withAddress(view: MessageAttachment, address: string, agentFolder: string): MessageAttachment {
  if (address === "") return view;
  if (isPageAddress(address)) view.previewUrl = address;
  else if (mayShow(address, agentFolder)) view.localPath = address;
  return view;
}

function viewOfRecord(record: unknown, fallbackId: string, agentFolder: string): MessageAttachment | null {
  if (!isRecord(record)) return null;
  const address = text(record.uri);
  const mime = text(record.mime) || (isPageAddress(address) ? dataAddressMime(address) : record.kind === "image" ? imageMimeOfPath(address) : "");
  let name = displayName(text(record.name) || (address !== "" && !isPageAddress(address) ? pathName(address) : ""));
  const picture = record.kind === "image" && (address === "" || isPageAddress(address) || mayShowAsPicture(address));
  const kind: AttachmentKind = picture ? "image" : record.kind === "audio" ? "audio" : documentKind(mime, name);
  name ||= FALLBACK_NAMES[kind === "image" || kind === "audio" ? kind : "file"];
  const view: MessageAttachment = { id: text(record.id) || fallbackId, kind, name, mime, sizeBytes: positive(record.size) ? record.size : 0 };
  if (kind === "audio" && positive(record.durationMs)) view.durationSec = record.durationMs / 1000;
  if (record.loading === true) view.loading = true;
  return withAddress(view, address, agentFolder);
}

const VOICE_TYPES: Record<string, string> = { ogg: "audio/ogg", wav: "audio/wav", m4a: "audio/mp4", mp3: "audio/mpeg" };

/** A stored voice file's type, told by the extension its store gave it. */
function voiceMime(path: string): string {
  return VOICE_TYPES[path.slice(path.lastIndexOf(".") + 1).toLowerCase()] ?? "";
}

/** The single media of a received message, as an attachment record of its own. */
function singleMedia(message: ChatMessage): StoredAttachment[] {
  const media: StoredAttachment[] = [];
  if (message.imageUri) {
    media.push({
      kind: "image",
      archived: false,
      name: "",
      mime: isPageAddress(message.imageUri) ? dataAddressMime(message.imageUri) : "",
      size: 0,
      uri: message.imageUri,
    });
  }
  if (message.audioUri) {
    const voice: StoredAttachment = {
      kind: "audio",
      archived: false,
      voice: true,
      name: "",
      mime: voiceMime(message.audioUri),
      size: 0,
      uri: message.audioUri,
    };
    if (message.durationMs !== undefined) voice.durationMs = message.durationMs;
    media.push(voice);
  }
  const ownDocument = documentAttachmentOf(message);
  if (ownDocument !== undefined) media.push(ownDocument);
  return media;
}

/**
 * Every attachment of a message in the conversation of the agent `deviceId` as the bubble shows it;
 * an empty list for a message without any.
 */
export function attachmentViewsOf(message: ChatMessage, deviceId: string): MessageAttachment[] {
  const records: unknown[] = Array.isArray(message.attachments) ? message.attachments : [];
  if (records.length === 0 && !message.imageUri && !message.audioUri && !message.documentUri) return [];
  const views: MessageAttachment[] = [];
  const agentFolder = agentMediaFolderOrNone(deviceId);
  records.forEach((record, index) => {
    const view = viewOfRecord(record, `${message.id}:${index}`, agentFolder);
    if (view) views.push(view);
  });
  const shown = new Set(views.map((view) => view.previewUrl ?? view.localPath).filter((address) => address !== undefined));
  for (const media of singleMedia(message)) {
    if (shown.has(media.uri as string)) continue;
    const view = viewOfRecord(media, `${message.id}:${media.kind}`, agentFolder);
    if (view) views.push(view);
  }
  return views;
}
