// A received picture or document holds its place in the conversation from the moment its frame
// arrives: the frame becomes a message at once, its file shown as loading, and the message the file's
// write yields takes that very place when it is done (or the note of its failure does). Messages
// that arrive while the file is written follow it, as they followed it on the wire. Voice messages
// are left to arrive when written: a voice reply and its text are folded into one message, and the
// fold, not the wire, decides where that message stands.
import type { MediaFrame } from "../../connection/protocol/frames";
import { clockText, type ChatMessage, type MessageAttachment } from "../chatMessage";

let generated = 0;

function nonEmpty(value: string | undefined): string | undefined {
  return value === "" ? undefined : value;
}

/**
 * The message a picture or document frame shows while its file is written, or null when it shows
 * nothing meanwhile (a voice message, a picture with neither data nor address).
 */
export function pendingMediaMessage(frame: MediaFrame, now: number): ChatMessage | null {
  if (frame.t === "voice") return null;
  const picture = frame.t === "image";
  if (picture && nonEmpty(frame.data_b64) === undefined && nonEmpty(frame.url) === undefined) return null;
  const ts = !picture && frame.ts !== undefined && frame.ts > 0 ? frame.ts * 1000 : now;
  generated += 1;
  const id = nonEmpty(frame.id) ?? nonEmpty(frame.attachment_id) ?? `media-pending-${now}-${generated}`;
  const archiveId = nonEmpty(frame.attachment_id) ?? nonEmpty(frame.id);
  const file: MessageAttachment = {
    kind: picture ? "image" : "document",
    archived: frame.archived === true,
    name: nonEmpty(frame.name) ?? "",
    mime: nonEmpty(frame.mime) ?? "",
    size: frame.size !== undefined && frame.size >= 0 ? frame.size : 0,
    loading: true,
  };
  if (archiveId !== undefined) file.id = archiveId;
  return { id, role: "assistant", kind: picture ? "image" : "document", content: frame.caption ?? "", ts, createdAt: clockText(ts), attachments: [file] };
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
