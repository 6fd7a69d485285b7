// A direct, unoptimised transcription of the queued-reply rules: every search scans the whole
// conversation. The indexed implementation must give exactly the same lists.
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { hasLive, isBlank, isFiniteNumber, isNonEmpty, isPlainAssistantReply, uniqueIds } from "../../../ui/state/history/historyTerms";
import { stripAssistantMediaDirectives } from "../../../ui/state/media/mediaDirectives";
import { foldTwin } from "../../../ui/state/history/queuedReply";

/** At most this far apart, a voice-only and a text-only reply are one reply. */
const TWIN_WINDOW_MS = 15_000;
/** Less than this far apart, a queued replay is a copy of a stored reply. */
const REPLAY_WINDOW_MS = 30_000;

function isVoiceOnly(message: ChatMessage): boolean {
  return message.kind === "voice" && isBlank(message.content) && isNonEmpty(message.audioUri);
}

function isTextOnly(message: ChatMessage): boolean {
  return message.kind === "text" && !isBlank(message.content) && !isNonEmpty(message.audioUri) && (message.attachments ?? []).length === 0;
}

function replaceAt(messages: readonly ChatMessage[], index: number, message: ChatMessage): ChatMessage[] {
  const next = [...messages];
  next[index] = message;
  return next;
}

/** The earlier reply the new one is the other half of, or -1. */
function findTwin(messages: readonly ChatMessage[], message: ChatMessage): number {
  const ids = new Set((message.attachments ?? []).map((a) => a.id).filter(isNonEmpty));
  if (ids.size > 0) {
    const byAttachment = messages.findIndex(
      (m) =>
        isPlainAssistantReply(m) && typeof m.id === "string" && m.id.startsWith("db-") && (m.attachments ?? []).some((a) => isNonEmpty(a.id) && ids.has(a.id)),
    );
    if (byAttachment >= 0) return byAttachment;
  }
  const ts = message.ts;
  if (!isFiniteNumber(ts)) return -1;
  const newVoice = isVoiceOnly(message);
  const newText = isTextOnly(message);
  if (!newVoice && !newText) return -1;
  let from = 0;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i]!.role === "user") {
      from = i + 1;
      break;
    }
  }
  let best = -1;
  let bestDistance = Infinity;
  for (let i = from; i < messages.length; i++) {
    const m = messages[i]!;
    if (!isPlainAssistantReply(m) || !isFiniteNumber(m.ts)) continue;
    const distance = Math.abs(m.ts - ts);
    if (distance > TWIN_WINDOW_MS) continue;
    if (!((newVoice && isTextOnly(m)) || (newText && isVoiceOnly(m)))) continue;
    if (distance <= bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

/** The stored reply a queued replay repeats, or -1. */
function findReplayed(messages: readonly ChatMessage[], message: ChatMessage, ts: number): number {
  let best = -1;
  let bestDistance = Infinity;
  messages.forEach((m, i) => {
    if (typeof m.id !== "string" || !m.id.startsWith("db-") || m.role !== "assistant") return;
    if (m.content !== message.content || hasLive(m) || !isFiniteNumber(m.ts)) return;
    if (m.replayId === message.id || (m.absorbedIds ?? []).includes(message.id)) return;
    const distance = Math.abs(m.ts - ts);
    if (distance < REPLAY_WINDOW_MS && distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

/** A new list with the message added, put in place of its earlier copy, or folded into one. */
export function referenceMergeQueuedReply(messages: readonly ChatMessage[], incoming: ChatMessage): ChatMessage[] {
  let message = incoming;
  if (message.role === "assistant") {
    const content = stripAssistantMediaDirectives(message.content);
    if (content !== message.content) message = { ...message, content };
  }

  const id = message.id;
  if (isNonEmpty(id)) {
    const same = messages.findIndex((m) => m.id === id || m.replayId === id || (m.absorbedIds ?? []).includes(id));
    if (same >= 0) {
      const old = messages[same]!;
      if ((old.absorbedIds ?? []).includes(id) || old === incoming) return messages as ChatMessage[];
      const replacement: ChatMessage = { ...message, id: old.id };
      if (old.replayId !== undefined) replacement.replayId = old.replayId;
      return replaceAt(messages, same, replacement);
    }
  }

  if (isPlainAssistantReply(message)) {
    const twin = findTwin(messages, message);
    if (twin >= 0) return replaceAt(messages, twin, foldTwin(messages[twin]!, message));
  }

  if (message.queuedReplay && message.role === "assistant" && message.kind === "text" && isFiniteNumber(message.ts)) {
    const replayed = findReplayed(messages, message, message.ts);
    if (replayed >= 0) {
      const stored = messages[replayed]!;
      return replaceAt(messages, replayed, {
        ...stored,
        replayId: stored.replayId ?? id,
        absorbedIds: uniqueIds([...(stored.absorbedIds ?? []), id]),
      });
    }
  }

  return [...messages, message];
}
