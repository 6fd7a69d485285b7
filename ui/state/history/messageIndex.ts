// Where a conversation's messages are found by id, and the positions the reply-merge rules look at,
// kept beside one message array: built on its first use, kept up by appends (so a growing
// conversation is indexed once, whatever its length), built again for any other new array.
//
// An array of messages is edited only by appends, and only until it is handed out (`handOut`): a
// drawing, or anything else that keeps an array to compare with later, holds one that never changes
// again. Until then an append adds to the array the last append made instead of copying it, so a
// burst of messages between two drawings costs one copy of the conversation, not one per message.
import type { ChatMessage } from "../chatMessage";
import { hasLive, isBlank, isFiniteNumber, isNonEmpty, isPlainAssistantReply } from "./historyTerms";

export interface MessageIndex {
  /** The array length the index covers. */
  length: number;
  /** The first position of each id and each replay id. */
  readonly byId: Map<string, number>;
  /** The first position of each absorbed id. */
  readonly byAbsorbedId: Map<string, number>;
  /** The first stored ("db-") plain assistant reply carrying each attachment id. */
  readonly storedReplyByAttachment: Map<string, number>;
  /** Stored assistant messages without a live reference and with a time, by their text, in order. */
  readonly storedAssistantByContent: Map<string, number[]>;
  /** Since the last user message: the timed plain assistant replies that are voice only, in order. */
  voiceOnlySinceUser: number[];
  /** Likewise, the text-only ones. */
  textOnlySinceUser: number[];
}

export function isVoiceOnly(message: ChatMessage): boolean {
  return message.kind === "voice" && isBlank(message.content) && isNonEmpty(message.audioUri);
}

export function isTextOnly(message: ChatMessage): boolean {
  return message.kind === "text" && !isBlank(message.content) && !isNonEmpty(message.audioUri) && (message.attachments ?? []).length === 0;
}

function isStored(message: ChatMessage): boolean {
  return message.id.startsWith("db-");
}

function addFirst(map: Map<string, number>, key: string, position: number): void {
  if (!map.has(key)) map.set(key, position);
}

function add(index: MessageIndex, m: ChatMessage, position: number): void {
  addFirst(index.byId, m.id, position);
  if (m.replayId !== undefined) addFirst(index.byId, m.replayId, position);
  for (const id of m.absorbedIds ?? []) addFirst(index.byAbsorbedId, id, position);
  if (m.role === "user") {
    index.voiceOnlySinceUser = [];
    index.textOnlySinceUser = [];
  }
  const stored = isStored(m);
  const plainReply = isPlainAssistantReply(m);
  if (plainReply && stored) {
    for (const a of m.attachments ?? []) if (isNonEmpty(a.id)) addFirst(index.storedReplyByAttachment, a.id, position);
  }
  if (plainReply && isFiniteNumber(m.ts)) {
    if (isVoiceOnly(m)) index.voiceOnlySinceUser.push(position);
    else if (isTextOnly(m)) index.textOnlySinceUser.push(position);
  }
  if (stored && m.role === "assistant" && !hasLive(m) && isFiniteNumber(m.ts)) {
    const same = index.storedAssistantByContent.get(m.content);
    if (same) same.push(position);
    else index.storedAssistantByContent.set(m.content, [position]);
  }
  index.length = position + 1;
}

const indexes = new WeakMap<readonly ChatMessage[], MessageIndex>();

/** The index of `messages`, built when the array has none. */
export function indexOf(messages: readonly ChatMessage[]): MessageIndex {
  const kept = indexes.get(messages);
  if (kept !== undefined && kept.length === messages.length) return kept;
  const index: MessageIndex = {
    length: 0,
    byId: new Map(),
    byAbsorbedId: new Map(),
    storedReplyByAttachment: new Map(),
    storedAssistantByContent: new Map(),
    voiceOnlySinceUser: [],
    textOnlySinceUser: [],
  };
  messages.forEach((m, position) => add(index, m, position));
  indexes.set(messages, index);
  return index;
}

// The array each appended array was made from, one step back only: the link of the array appended
// to is dropped, so a growing conversation keeps no chain of its earlier arrays alive.
const appendedFrom = new WeakMap<readonly ChatMessage[], readonly ChatMessage[]>();

// Arrays `appended` made that have not been handed out: the next append may add to them in place.
const growable = new WeakSet<readonly ChatMessage[]>();

/**
 * Marks `messages` as held from now on: it is never edited again, and the next append to it makes a
 * new array. Anything that keeps a slot's array beyond the current call (to compare with later)
 * hands it out first.
 */
export function handOut<T extends readonly ChatMessage[]>(messages: T): T {
  growable.delete(messages);
  return messages;
}

/**
 * `messages` with `message` at the end, and its index kept up: the same array when no one holds it
 * yet, else a new one. (`concat`: a block copy, several times faster in the page's engine than
 * spreading the array.)
 */
export function appended(messages: readonly ChatMessage[], message: ChatMessage): ChatMessage[] {
  const index = indexes.get(messages);
  const indexed = index !== undefined && index.length === messages.length;
  if (growable.has(messages)) {
    const grown = messages as ChatMessage[];
    grown.push(message);
    if (indexed) add(index, message, grown.length - 1);
    return grown;
  }
  const next = messages.concat([message]);
  if (indexed) {
    indexes.delete(messages);
    add(index, message, messages.length);
    indexes.set(next, index);
  }
  appendedFrom.delete(messages);
  appendedFrom.set(next, messages);
  growable.add(next);
  return next;
}

/**
 * The array `messages` was made from by appends, when it was: `messages` starts with its messages,
 * in order (and that array's own link is gone).
 */
export function appendedTo(messages: readonly ChatMessage[]): readonly ChatMessage[] | undefined {
  return appendedFrom.get(messages);
}

/** The first position holding `id` as its id, replay id or an absorbed id, or -1. */
export function positionOfId(messages: readonly ChatMessage[], id: string): number {
  const index = indexOf(messages);
  const own = index.byId.get(id);
  const absorbed = index.byAbsorbedId.get(id);
  if (own === undefined) return absorbed ?? -1;
  return absorbed === undefined ? own : Math.min(own, absorbed);
}

/** Whether a message has `id` as its id or replay id. */
export function hasIdOrReplayId(messages: readonly ChatMessage[], id: string): boolean {
  return indexOf(messages).byId.has(id);
}
