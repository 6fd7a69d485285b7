// The user's messages no agent has acknowledged yet, kept in the window's session storage, so a page
// loaded again after its process ended shows each of them once more as not delivered, to be sent
// again with one click. A message leaves the shelf once its agent acknowledged it, the agent's
// history has it, or it is gone from the conversation. Only what the message needs to go out again
// is kept: its text, reply target and attachments, an attachment's bytes only when they are small
// (a larger one keeps its name, and sending it again says the file is unavailable).
import type { ChatMessage, MessageAttachment, TextMessage } from "../chatMessage";
import { readShelved, shelve, type WindowShelf } from "../windowShelf";

export const KEPT_UNSENT_KEY = "orv.chat.unsent";
/** An attachment's address longer than this is not kept (a "data:" address of a larger file). */
export const KEPT_ADDRESS_MAX_CHARS = 256 * 1024;
/** What the kept messages may take of the window's storage, in characters (the drafts share that storage); the newest that fit are kept. */
export const KEPT_UNSENT_MAX_CHARS = 512 * 1024;

/** What the shelf reads of a message the conversation shows. */
type ShownMessage = Pick<ChatMessage, "id" | "role" | "status">;

interface KeptMessage {
  id: string;
  content: string;
  createdAt: string;
  ts?: number;
  replyTo?: string;
  attachments?: MessageAttachment[];
}

/** The user's message still waiting for its acknowledgement, or shown as not delivered. */
export function isUnsent(m: Pick<ChatMessage, "role" | "status">): boolean {
  return m.role === "user" && (m.status === "sending" || m.status === "failed");
}

function keptAttachment(a: MessageAttachment): MessageAttachment {
  const kept: MessageAttachment = { kind: a.kind, archived: false, name: a.name, mime: a.mime, size: a.size };
  if (a.uri !== undefined && a.uri.length <= KEPT_ADDRESS_MAX_CHARS) kept.uri = a.uri;
  return kept;
}

function keptMessage(m: ChatMessage): KeptMessage {
  const kept: KeptMessage = { id: m.id, content: m.content, createdAt: m.createdAt };
  if (typeof m.ts === "number" && Number.isFinite(m.ts)) kept.ts = m.ts;
  if (m.replyTo !== undefined) kept.replyTo = m.replyTo;
  if (m.attachments !== undefined && m.attachments.length > 0) kept.attachments = m.attachments.map(keptAttachment);
  return kept;
}

const isText = (value: unknown): value is string => typeof value === "string";
const KINDS = new Set(["image", "audio", "document"]);

function readAttachment(value: unknown): MessageAttachment | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { kind, name, mime, size, uri } = value as Record<string, unknown>;
  if (!isText(kind) || !KINDS.has(kind) || !isText(name) || !isText(mime)) return undefined;
  if (typeof size !== "number" || !Number.isFinite(size) || size < 0) return undefined;
  const attachment: MessageAttachment = { kind: kind as MessageAttachment["kind"], archived: false, name, mime, size };
  if (isText(uri)) attachment.uri = uri;
  return attachment;
}

/** One kept message as it shows again (not delivered), or undefined for anything else. */
function readMessage(value: unknown): TextMessage | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { id, content, createdAt, ts, replyTo, attachments } = value as Record<string, unknown>;
  if (!isText(id) || id === "" || !isText(content) || !isText(createdAt)) return undefined;
  const message: TextMessage = { id, kind: "text", role: "user", content, createdAt, status: "failed" };
  if (typeof ts === "number" && Number.isFinite(ts)) message.ts = ts;
  if (isText(replyTo)) message.replyTo = replyTo;
  if (attachments !== undefined) {
    if (!Array.isArray(attachments)) return undefined;
    const read = attachments.map(readAttachment);
    if (read.some((a) => a === undefined)) return undefined;
    if (read.length > 0) message.attachments = read as MessageAttachment[];
  }
  return message;
}

/** What an earlier page of this window kept, by agent id, each message not delivered. */
export function readKeptUnsent(shelf: WindowShelf | undefined): Map<string, TextMessage[]> {
  const byAgent = new Map<string, TextMessage[]>();
  const parsed = readShelved(shelf, KEPT_UNSENT_KEY);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return byAgent;
  for (const [agentId, list] of Object.entries(parsed)) {
    if (!Array.isArray(list)) continue;
    const messages = list.map(readMessage).filter((m): m is TextMessage => m !== undefined);
    if (messages.length > 0) byAgent.set(agentId, messages);
  }
  return byAgent;
}

/**
 * The messages as the shelf's text, or null for none. Over the size the shelf may take the oldest
 * go first: a message kept whole is worth more than every message cut.
 */
export function keptUnsentText(byAgent: ReadonlyMap<string, readonly ChatMessage[]>): string | null {
  const all = [...byAgent].flatMap(([agentId, messages]) => messages.map((m) => ({ agentId, kept: keptMessage(m), ts: m.ts ?? 0 })));
  const newestFirst = all
    .map((entry, order) => ({ ...entry, order, chars: JSON.stringify(entry.kept).length + 1 }))
    .sort((a, b) => b.ts - a.ts || b.order - a.order);
  let room = KEPT_UNSENT_MAX_CHARS - 2;
  const fitting = newestFirst.filter((entry) => {
    const cost = entry.chars + entry.agentId.length + 6;
    if (cost > room) return false;
    room -= cost;
    return true;
  });
  if (fitting.length === 0) return null;
  const shelf: Record<string, KeptMessage[]> = {};
  for (const entry of fitting.sort((a, b) => a.order - b.order)) (shelf[entry.agentId] ??= []).push(entry.kept);
  return JSON.stringify(shelf);
}

/**
 * The window's unsent messages on the shelf: the controller adds each message it sends, gives back
 * what an earlier page kept, and after every change of the conversations lets go of what was
 * delivered. With nothing kept a change costs nothing.
 */
export class UnsentShelf {
  private kept = new Map<string, ChatMessage[]>();

  constructor(private readonly shelf: WindowShelf | undefined) {}

  /** What an earlier page kept, read once at the start: from now on this shelf keeps it. */
  takeEarlier(): Map<string, TextMessage[]> {
    const earlier = readKeptUnsent(this.shelf);
    this.kept = new Map([...earlier].map(([agentId, messages]) => [agentId, [...messages]]));
    return earlier;
  }

  add(agentId: string, message: ChatMessage): void {
    this.kept.set(agentId, [...(this.kept.get(agentId) ?? []), message]);
    this.write();
  }

  /**
   * Keeps only the messages each agent's conversation still shows as unsent; `conversation` gives
   * undefined for an agent that is gone.
   */
  settle(conversation: (agentId: string) => readonly ShownMessage[] | undefined): void {
    if (this.kept.size === 0) return;
    let changed = false;
    for (const [agentId, kept] of [...this.kept]) {
      const messages = conversation(agentId) ?? [];
      const still = kept.filter((m) => {
        const now = findFromEnd(messages, m.id);
        return now !== undefined && isUnsent(now);
      });
      if (still.length === kept.length) continue;
      changed = true;
      if (still.length === 0) this.kept.delete(agentId);
      else this.kept.set(agentId, still);
    }
    if (changed) this.write();
  }

  private write(): void {
    shelve(this.shelf, KEPT_UNSENT_KEY, keptUnsentText(this.kept));
  }
}

/** The user's message `id`, looked for from the end, where a message waiting for its answer is. */
function findFromEnd(messages: readonly ShownMessage[], id: string): ShownMessage | undefined {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i]!;
    if (m.id === id && m.role === "user") return m;
  }
  return undefined;
}
