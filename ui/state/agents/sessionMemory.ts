// What the window keeps, while the program runs, of each session of an agent it has shown and left:
// the session's cards, waiting and answered, which come back when the session is opened again (a
// request the agent waits for is never lost from the window, and a decision keeps its trace); and
// the last words the window saw there, which the sidebar shows as that session's preview (those also
// go to the agent's stored record, and a new run starts with them).
import { isAnsweredCard, isApprovalCard, isCard, timeOfMessage, type CardMessage, type ChatMessage } from "../chatMessage";
import type { Held } from "../held";

/** The last words the window saw in a session, and their time in milliseconds when they had one. */
export interface SeenWords {
  readonly text: string;
  readonly ts?: number | undefined;
}

/** Per session key, what the window keeps of it; both maps are replaced, never edited, so a reader can compare them. */
export interface SessionMemory {
  /** The cards of the sessions left, by session key. */
  keptCards: ReadonlyMap<string, readonly CardMessage[]>;
  /** The last words seen in each session left, by session key. */
  seenWords: ReadonlyMap<string, SeenWords>;
}

/** The memory of a slot just made: no cards, and the last words of its sessions kept from earlier runs. */
export function emptySessionMemory(seenWords: Readonly<Record<string, SeenWords>> = {}): SessionMemory {
  return { keptCards: new Map(), seenWords: new Map(Object.entries(seenWords)) };
}

/** The newest message with words to show (no draft, no bare attachment, no session note). */
export function latestWords(messages: readonly Held<ChatMessage>[]): Held<ChatMessage> | undefined {
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index];
    if (message && message.draft !== true && message.role !== "session_meta" && /\S/.test(message.content)) return message;
  }
  return undefined;
}

/** `before`'s cards that `after` lacks (by card id), then `after`'s. */
function unionOfCards(before: readonly CardMessage[], after: readonly CardMessage[]): CardMessage[] {
  const ids = new Set(after.map((card) => card.actionFrame.id));
  return [...before.filter((card) => !ids.has(card.actionFrame.id)), ...after];
}

/** The memory after the window left session `key`, which showed `messages`. */
export function leaveSession(memory: SessionMemory, key: string, messages: readonly ChatMessage[]): SessionMemory {
  if (key === "") return memory;
  const cards = unionOfCards(memory.keptCards.get(key) ?? [], messages.filter(isCard));
  const keptCards = new Map(memory.keptCards);
  if (cards.length > 0) keptCards.set(key, cards);
  const words = latestWords(messages);
  if (words === undefined) return { keptCards, seenWords: memory.seenWords };
  const seenWords = new Map(memory.seenWords).set(key, { text: words.content, ts: timeOfMessage(words) });
  return { keptCards, seenWords };
}

/**
 * The window opens session `key` again: its kept cards go back among `messages` (those not there
 * already, each at its time) and leave the memory.
 */
export function takeKeptCards(memory: SessionMemory, key: string, messages: ChatMessage[]): { memory: SessionMemory; messages: ChatMessage[] } {
  const kept = memory.keptCards.get(key);
  if (kept === undefined) return { memory, messages };
  const keptCards = new Map(memory.keptCards);
  keptCards.delete(key);
  return { memory: { ...memory, keptCards }, messages: withCards(messages, kept) };
}

/** `messages` with those of `cards` they lack (by card id), each before the first message newer than it. */
export function withCards(messages: ChatMessage[], cards: readonly CardMessage[]): ChatMessage[] {
  const present = new Set<string>();
  for (const m of messages) if (isCard(m)) present.add(m.actionFrame.id);
  const missing = cards.filter((card) => !present.has(card.actionFrame.id)).sort((a, b) => (a.ts ?? 0) - (b.ts ?? 0));
  if (missing.length === 0) return messages;
  const merged: ChatMessage[] = [];
  let next = 0;
  for (const m of messages) {
    while (next < missing.length && (missing[next]!.ts ?? 0) < (m.ts ?? 0)) merged.push(missing[next++]!);
    merged.push(m);
  }
  return merged.concat(missing.slice(next));
}

/** The memory with every kept card of request `id` changed by `change`. */
export function changeKeptCard(memory: SessionMemory, id: string, change: (card: CardMessage) => CardMessage): SessionMemory {
  let touched = false;
  const keptCards = new Map<string, readonly CardMessage[]>();
  for (const [key, cards] of memory.keptCards) {
    keptCards.set(
      key,
      cards.map((card) => {
        if (card.actionFrame.id !== id) return card;
        touched = true;
        return change(card);
      }),
    );
  }
  return touched ? { ...memory, keptCards } : memory;
}

/** How many approval cards wait for an answer: those of the session on screen and of every session left. */
export function waitingApprovals(state: { readonly approvalIds: ReadonlySet<string>; readonly sessionMemory: Held<SessionMemory> }): number {
  let count = state.approvalIds.size;
  for (const cards of state.sessionMemory.keptCards.values()) {
    for (const card of cards) if (isApprovalCard(card.actionFrame) && !isAnsweredCard(card)) count += 1;
  }
  return count;
}
