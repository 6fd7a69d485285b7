// Adding one message to a conversation without duplicating a reply that is already there under
// another shape: the same id again, the voice and the text of one reply, or a queued replay of a
// reply the agent's store already holds.
import { asVoice, type ChatMessage, type MessageAttachment, type MessageMember, type VoiceMessage } from "../chatMessage";
import { isBlank, isFiniteNumber, isNonEmpty, isPlainAssistantReply, uniqueIds } from "./historyTerms";
import { isTextOnly, isVoiceOnly, type MessageLog } from "./messageLog";
import { stripAssistantMediaDirectives } from "../media/mediaDirectives";

/** At most this far apart, a voice-only and a text-only reply are one reply. */
const TWIN_WINDOW_MS = 15_000;
/** Less than this far apart, a queued replay is a copy of a stored reply. */
const REPLAY_WINDOW_MS = 30_000;

/**
 * The earlier reply the new one is the other half of, or -1: the first stored reply sharing an
 * attachment, else the nearest in time (the later one of equals) of the other half's shape among the
 * replies since the user's last message.
 */
function findTwin(log: MessageLog, messages: readonly ChatMessage[], message: ChatMessage): number {
  const index = log.indexOf(messages);
  let byAttachment = -1;
  for (const a of message.attachments ?? []) {
    const at = isNonEmpty(a.id) ? index.storedReplyByAttachment.get(a.id) : undefined;
    if (at !== undefined && (byAttachment < 0 || at < byAttachment)) byAttachment = at;
  }
  if (byAttachment >= 0) return byAttachment;
  const ts = message.ts;
  if (!isFiniteNumber(ts)) return -1;
  const candidates = isVoiceOnly(message) ? index.textOnlySinceUser : isTextOnly(message) ? index.voiceOnlySinceUser : [];
  let best = -1;
  let bestDistance = Infinity;
  for (const i of candidates) {
    const distance = Math.abs((messages[i]!.ts as number) - ts);
    if (distance <= TWIN_WINDOW_MS && distance <= bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

function mergeAttachments(base: readonly MessageAttachment[] | undefined, added: readonly MessageAttachment[] | undefined): MessageAttachment[] | undefined {
  if (base === undefined && added === undefined) return undefined;
  const merged = [...(base ?? [])];
  for (const attachment of added ?? []) {
    const at = isNonEmpty(attachment.id) ? merged.findIndex((a) => a.id === attachment.id) : -1;
    if (at >= 0) merged[at] = { ...merged[at]!, ...attachment };
    else merged.push(attachment);
  }
  return merged;
}

/**
 * What folding a reply into its twin keeps of each member: "twin" the twin's as it was (the new
 * message's is dropped), "folded" worked out from both in `foldTwin`, "not voice" what a voice
 * reply never carries. A member added to a message kind is a compile error here until it is decided.
 */
export const TWIN_FOLD: { readonly [K in MessageMember]-?: "twin" | "folded" | "not voice" } = {
  id: "twin",
  role: "twin",
  kind: "folded",
  content: "folded",
  ts: "twin",
  createdAt: "twin",
  status: "twin",
  outboxId: "twin",
  sentAt: "twin",
  deliveryError: "twin",
  replyTo: "twin",
  queuedReplay: "twin",
  replayId: "folded",
  absorbedIds: "folded",
  live: "twin",
  serverText: "twin",
  executionUncertain: "twin",
  task: "twin",
  slashConfirm: "twin",
  serviceReply: "twin",
  attachments: "folded",
  imageUri: "twin",
  audioUri: "folded",
  documentUri: "twin",
  documentName: "twin",
  documentMime: "twin",
  documentSize: "twin",
  durationMs: "folded",
  transcript: "twin",
  draft: "not voice",
  tool: "not voice",
  actionFrame: "not voice",
  slashResult: "not voice",
  sentChoice: "not voice",
};

/** The twin with the new message folded in: one voice reply under the twin's id and position. */
export function foldTwin(twin: ChatMessage, message: ChatMessage): ChatMessage {
  const folded: VoiceMessage = {
    ...asVoice(twin),
    content: isBlank(twin.content) ? message.content : twin.content,
    absorbedIds: uniqueIds([twin.id, message.id, ...(twin.absorbedIds ?? []), ...(message.absorbedIds ?? [])]),
    replayId: message.id,
  };
  const audioSource = isNonEmpty(message.audioUri) ? message : twin;
  const durationMs = audioSource.durationMs ?? twin.durationMs;
  if (audioSource.audioUri !== undefined) folded.audioUri = audioSource.audioUri;
  if (durationMs !== undefined) folded.durationMs = durationMs;
  const attachments = mergeAttachments(twin.attachments, message.attachments);
  if (attachments !== undefined) folded.attachments = attachments;
  return folded;
}

/** The stored reply a queued replay repeats (the nearest in time, the first of equals), or -1. */
function findReplayed(log: MessageLog, messages: readonly ChatMessage[], message: ChatMessage, ts: number): number {
  let best = -1;
  let bestDistance = Infinity;
  for (const i of log.storedAssistantPositions(messages, message.content)) {
    const m = messages[i]!;
    if (m.replayId === message.id || (m.absorbedIds ?? []).includes(message.id)) continue;
    const distance = Math.abs((m.ts as number) - ts);
    if (distance < REPLAY_WINDOW_MS && distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

/**
 * A new list with the message added, put in place of its earlier copy, or folded into one; `log` is
 * the agent's, which `messages` come from.
 */
export function mergeQueuedReply(log: MessageLog, messages: readonly ChatMessage[], incoming: ChatMessage): ChatMessage[] {
  let message = incoming;
  if (message.role === "assistant") {
    const content = stripAssistantMediaDirectives(message.content);
    if (content !== message.content) message = { ...message, content };
  }

  const id = message.id;
  if (isNonEmpty(id)) {
    const same = log.positionOfId(messages, id);
    if (same >= 0) {
      const old = messages[same]!;
      if ((old.absorbedIds ?? []).includes(id) || old === incoming) return messages as ChatMessage[];
      const replacement: ChatMessage = { ...message, id: old.id };
      if (old.replayId !== undefined) replacement.replayId = old.replayId;
      return log.replaced(messages, same, replacement);
    }
  }

  if (isPlainAssistantReply(message)) {
    const twin = findTwin(log, messages, message);
    if (twin >= 0) return log.replaced(messages, twin, foldTwin(messages[twin]!, message));
  }

  if (message.queuedReplay && message.role === "assistant" && message.kind === "text" && isFiniteNumber(message.ts)) {
    const replayed = findReplayed(log, messages, message, message.ts);
    if (replayed >= 0) {
      const stored = messages[replayed]!;
      return log.replaced(messages, replayed, {
        ...stored,
        replayId: stored.replayId ?? id,
        absorbedIds: uniqueIds([...(stored.absorbedIds ?? []), id]),
      });
    }
  }

  return log.appended(messages, message);
}
