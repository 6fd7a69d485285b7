// A received picture, voice message or document holds its place in the conversation from the moment
// its frame arrives: the frame becomes a message at once, its file shown as loading, and the message
// the file's write yields takes that very place when it is done (or the note of its failure does).
// Messages that arrive while the file is written follow it, as they followed it on the wire. A voice
// message folds with the text of its reply only among the messages it arrived beside: those before
// its place, and the text right after it (an agent may send the text of a reply after its voice).
import type { MediaFrame } from "../../connection/protocol/frames";
import { clockText, type ChatMessage, type MessageAttachment } from "../chatMessage";
import { isTextOnly } from "../history/messageLog";

let generated = 0;

function nonEmpty(value: string | undefined): string | undefined {
  return value === "" ? undefined : value;
}

const KIND_OF = { image: "image", voice: "voice", document: "document" } as const;
const ATTACHMENT_KIND_OF = { image: "image", voice: "audio", document: "document" } as const;

/**
 * The message a media frame shows while its file is written, or null when it shows nothing
 * meanwhile (a picture with neither data nor address).
 */
export function pendingMediaMessage(frame: MediaFrame, now: number): ChatMessage | null {
  const picture = frame.t === "image";
  if (picture && nonEmpty(frame.data_b64) === undefined && nonEmpty(frame.url) === undefined) return null;
  const ts = !picture && frame.ts !== undefined && frame.ts > 0 ? frame.ts * 1000 : now;
  generated += 1;
  const id = nonEmpty(frame.id) ?? nonEmpty(frame.attachment_id) ?? `media-pending-${now}-${generated}`;
  const archiveId = nonEmpty(frame.attachment_id) ?? nonEmpty(frame.id);
  const file: MessageAttachment = {
    kind: ATTACHMENT_KIND_OF[frame.t],
    archived: frame.archived === true,
    name: nonEmpty(frame.name) ?? "",
    mime: nonEmpty(frame.mime) ?? "",
    size: frame.size !== undefined && frame.size >= 0 ? frame.size : 0,
    loading: true,
  };
  if (frame.t === "voice") file.voice = true;
  if (archiveId !== undefined) file.id = archiveId;
  return { id, role: "assistant", kind: KIND_OF[frame.t], content: frame.caption ?? "", ts, createdAt: clockText(ts), attachments: [file] };
}

/**
 * `messages` with `pending` replaced where it stands: by what `place` makes of the messages before
 * it (the file's message merged in), then the messages after it. Null when `pending` is no longer
 * among them (the session moved on, or history took its place).
 */
export function fillPending(messages: readonly ChatMessage[], pending: ChatMessage, place: (before: ChatMessage[]) => ChatMessage[]): ChatMessage[] | null {
  const at = messages.indexOf(pending);
  if (at < 0) return null;
  return [...place(messages.slice(0, at)), ...messages.slice(at + 1)];
}

/**
 * `messages` with `pending` replaced by the voice message `m`, folded by `merge` with the reply it
 * arrived beside: among the messages before its place and the text-only reply right after it. Left
 * unfolded, `m` stands where `pending` stood. Null when `pending` is no longer among `messages`.
 */
export function fillPendingVoice(
  messages: readonly ChatMessage[],
  pending: ChatMessage,
  m: ChatMessage,
  merge: (beside: ChatMessage[], m: ChatMessage) => ChatMessage[],
): ChatMessage[] | null {
  const at = messages.indexOf(pending);
  if (at < 0) return null;
  const before = messages.slice(0, at);
  const after = messages.slice(at + 1);
  const next = after[0];
  const beside = next !== undefined && next.role === "assistant" && isTextOnly(next) ? [...before, next] : before;
  const merged = merge(beside, m);
  if (merged.length > beside.length) return [...before, merged[merged.length - 1]!, ...after];
  return [...merged, ...after.slice(beside.length - before.length)];
}
