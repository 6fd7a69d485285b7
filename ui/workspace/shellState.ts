// Pure steps of the workspace shell: reply previews, the newest pending requests and the hand-over
// of a decision.
import type { MessageView } from "../state/viewRecords";

/** A reply preview: every run of white space becomes one blank, then the first `limit` UTF-16 units. */
export function replyPreview(text: string, limit: number): string {
  return text.replace(/\s+/g, " ").slice(0, limit);
}

export const MENU_REPLY_PREVIEW = 140;
export const LAST_REPLY_PREVIEW = 120;

/** The approval of the newest message whose approval is pending. */
export function pendingApproval(messages: readonly MessageView[]): MessageView["approval"] | null {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const approval = messages[i]?.approval;
    if (approval?.status === "pending") return approval;
  }
  return null;
}

/** The clarification of the newest message whose clarification is pending and has a choice. */
export function pendingClarify(messages: readonly MessageView[]): MessageView["clarify"] | null {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const clarify = messages[i]?.clarify;
    if (clarify?.status === "pending" && clarify.choices.length > 0) return clarify;
  }
  return null;
}

/**
 * Runs a decision callback and reports whether the decision was accepted: a throw, a rejection or a
 * `false` answer count as refused; anything else (also no answer) as accepted.
 */
export async function handOver(call: () => unknown): Promise<boolean> {
  try {
    return (await call()) !== false;
  } catch {
    return false;
  }
}
