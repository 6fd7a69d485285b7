// Finding a query in the open conversation and stepping through the hits.
import type { MessageView } from "../../state/viewRecords";
import { ruLower } from "../chrome/workspaceFormat";

/** One occurrence of the query; a message holds as many hits as occurrences. */
export interface SearchHit {
  messageId: string;
}

export type SearchDirection = "next" | "prev";

type SearchableMessage = Pick<MessageView, "id" | "text"> & {
  approval?: Pick<NonNullable<MessageView["approval"]>, "title" | "command">;
  clarify?: Pick<NonNullable<MessageView["clarify"]>, "question">;
};

/** Every non-overlapping occurrence of the query (any case) in reading order. */
export function searchChatMessages(messages: readonly SearchableMessage[], query: string): SearchHit[] {
  const q = ruLower(query.trim());
  if (q === "") return [];
  const hits: SearchHit[] = [];
  for (const message of messages) {
    const parts = [message.text, message.approval?.title, message.approval?.command, message.clarify?.question];
    const text = ruLower(parts.filter((p): p is string => typeof p === "string" && p !== "").join("\n"));
    for (let at = text.indexOf(q); at !== -1; at = text.indexOf(q, at + q.length)) hits.push({ messageId: message.id });
  }
  return hits;
}

/** The hit after or before `current`, wrapping at both ends; −1 when there are none. */
export function stepSearchIndex(current: number, total: number, direction: SearchDirection): number {
  if (total <= 0) return -1;
  if (!(current >= 0 && current < total)) return direction === "next" ? 0 : total - 1;
  return direction === "next" ? (current + 1) % total : (current - 1 + total) % total;
}
