// One agent's conversation as its message arrays grow: where its messages are found by id and the
// positions the reply-merge rules look at, and which array an append may still add to.
//
// The index is kept beside one array: built on its first use, kept up by appends (so a growing
// conversation is indexed once, whatever its length), built again for any other array.
//
// An array is edited only by appends, and only until it is handed out (`handOut`): a drawing, or
// anything else that keeps an array to compare with later, holds one that never changes again.
// Until then an append adds to the array the last append made instead of copying it, so a burst of
// messages between two drawings costs one copy of the conversation, not one per message. An agent
// has one array at a time, so the log knows one of each kind (the indexed one, the newest appended
// one and the one that was made from) and forgets those the agent no longer holds when its array is
// handed out: it keeps no chain of earlier arrays alive.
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
  /**
   * Stored assistant messages without a live reference and with a time, by their text, in order:
   * a text mostly names one message, kept as its position without a list. Only a queued replay asks
   * for it, so it is made on the first question (`MessageLog.storedAssistantPositions`) and kept up
   * from then on: a conversation without replays keeps no map of its texts.
   */
  storedAssistantByContent: Map<string, number | number[]> | undefined;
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
  if (index.storedAssistantByContent !== undefined) addStoredAssistant(index.storedAssistantByContent, m, position);
  index.length = position + 1;
}

function addStoredAssistant(byContent: Map<string, number | number[]>, m: ChatMessage, position: number): void {
  if (!isStored(m) || m.role !== "assistant" || hasLive(m) || !isFiniteNumber(m.ts)) return;
  const same = byContent.get(m.content);
  if (same === undefined) byContent.set(m.content, position);
  else if (typeof same === "number") byContent.set(m.content, [same, position]);
  else same.push(position);
}

function emptyIndex(withContent = false): MessageIndex {
  return {
    length: 0,
    byId: new Map(),
    byAbsorbedId: new Map(),
    storedReplyByAttachment: new Map(),
    storedAssistantByContent: withContent ? new Map() : undefined,
    voiceOnlySinceUser: [],
    textOnlySinceUser: [],
  };
}

function sameEntry(a: number | readonly number[], b: number | readonly number[]): boolean {
  if (typeof a === "number" || typeof b === "number") return a === b;
  return a.length === b.length && a.every((position, k) => position === b[k]);
}

function sameEntries<V extends number | readonly number[]>(a: ReadonlyMap<string, V>, b: ReadonlyMap<string, V>): boolean {
  if (a.size !== b.size) return false;
  for (const [key, value] of a) {
    const other = b.get(key);
    if (other === undefined || !sameEntry(value, other)) return false;
  }
  return true;
}

/** Whether the two messages, at one position, give the index the same entries. */
function indexedAlike(a: ChatMessage, b: ChatMessage): boolean {
  if ((a.role === "user") !== (b.role === "user")) return false;
  const x = emptyIndex(true);
  const y = emptyIndex(true);
  add(x, a, 0);
  add(y, b, 0);
  return (
    sameEntries(x.byId, y.byId) &&
    sameEntries(x.byAbsorbedId, y.byAbsorbedId) &&
    sameEntries(x.storedReplyByAttachment, y.storedReplyByAttachment) &&
    sameEntries(x.storedAssistantByContent!, y.storedAssistantByContent!) &&
    sameEntry(x.voiceOnlySinceUser, y.voiceOnlySinceUser) &&
    sameEntry(x.textOnlySinceUser, y.textOnlySinceUser)
  );
}

export class MessageLog {
  /** The array the index was built for, and its index (true while the lengths agree). */
  private indexed: readonly ChatMessage[] | undefined;
  private index: MessageIndex | undefined;
  /** The newest array `appended` made, and the array it was made from (one step back only). */
  private grown: ChatMessage[] | undefined;
  private grownFrom: readonly ChatMessage[] | undefined;
  /** Whether no one holds `grown` yet: the next append may add to it in place. */
  private growable = false;

  /** The index of `messages`, built when the log holds none for that array. */
  indexOf(messages: readonly ChatMessage[]): MessageIndex {
    const kept = this.indexCovering(messages);
    if (kept !== undefined) return kept;
    const index = emptyIndex();
    messages.forEach((m, position) => add(index, m, position));
    this.indexed = messages;
    this.index = index;
    return index;
  }

  /**
   * Marks `messages` as held from now on: it is never edited again, and the next append to it makes a
   * new array. Anything that keeps the agent's array beyond the current call (to compare with later)
   * hands it out first.
   */
  handOut(messages: readonly ChatMessage[]): readonly ChatMessage[] {
    this.growable = false;
    if (messages !== this.grown) {
      // the agent's array is no longer one an append made: the links are of arrays gone by
      this.grown = undefined;
      this.grownFrom = undefined;
    }
    if (messages !== this.indexed) {
      this.indexed = undefined;
      this.index = undefined;
    }
    return messages;
  }

  /**
   * `messages` with `message` at the end, and its index kept up: the same array when no one holds it
   * yet, else a new one. (`concat`: a block copy, several times faster in the page's engine than
   * spreading the array.)
   */
  appended(messages: readonly ChatMessage[], message: ChatMessage): ChatMessage[] {
    const index = this.indexCovering(messages);
    if (this.growable && messages === this.grown) {
      this.grown.push(message);
      if (index !== undefined) add(index, message, this.grown.length - 1);
      return this.grown;
    }
    const next = messages.concat([message]);
    if (index !== undefined) {
      add(index, message, messages.length);
      this.indexed = next;
    }
    this.grownFrom = messages;
    this.grown = next;
    this.growable = true;
    return next;
  }

  /**
   * A new array of `messages` with `message` at `position`. The index goes with it when the two
   * messages give it the same entries (a draft growing under its id): a stream of drafts in a long
   * conversation is not indexed again frame by frame.
   */
  replaced(messages: readonly ChatMessage[], position: number, message: ChatMessage): ChatMessage[] {
    const next = messages.slice();
    next[position] = message;
    if (this.indexCovering(messages) !== undefined && indexedAlike(messages[position]!, message)) this.indexed = next;
    return next;
  }

  /**
   * The array `messages` was made from by appends, when it was: `messages` starts with its messages,
   * in order (and that array's own link is gone).
   */
  appendedTo(messages: readonly ChatMessage[]): readonly ChatMessage[] | undefined {
    return messages === this.grown ? this.grownFrom : undefined;
  }

  private indexCovering(messages: readonly ChatMessage[]): MessageIndex | undefined {
    return this.indexed === messages && this.index?.length === messages.length ? this.index : undefined;
  }

  /** The positions of the stored assistant messages (without a live reference, with a time) whose text is `content`, in order. */
  storedAssistantPositions(messages: readonly ChatMessage[], content: string): readonly number[] {
    const index = this.indexOf(messages);
    if (index.storedAssistantByContent === undefined) {
      const byContent = new Map<string, number | number[]>();
      messages.forEach((m, position) => addStoredAssistant(byContent, m, position));
      index.storedAssistantByContent = byContent;
    }
    const same = index.storedAssistantByContent.get(content);
    if (same === undefined) return [];
    return typeof same === "number" ? [same] : same;
  }

  /** The first position holding `id` as its id, replay id or an absorbed id, or -1. */
  positionOfId(messages: readonly ChatMessage[], id: string): number {
    const index = this.indexOf(messages);
    const own = index.byId.get(id);
    const absorbed = index.byAbsorbedId.get(id);
    if (own === undefined) return absorbed ?? -1;
    return absorbed === undefined ? own : Math.min(own, absorbed);
  }

  /** Whether a message has `id` as its id or replay id. */
  hasIdOrReplayId(messages: readonly ChatMessage[], id: string): boolean {
    return this.indexOf(messages).byId.has(id);
  }
}
