// Pure steps of the workspace shell: reply previews, the newest pending requests and the
// decisions the user has handed over that the snapshot does not show yet.
import type { ApprovalDecision, MessageView } from "../state/viewRecords";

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
 * Decisions handed over and accepted, per agent and request: "a:<id>" holds an approval decision,
 * "c:<id>" a clarification's chosen label.
 */
export type SettledRequests = ReadonlyMap<string, ReadonlyMap<string, string>>;

export function withSettled(settled: SettledRequests, agentId: string, key: string, value: string): SettledRequests {
  const next = new Map(settled);
  next.set(agentId, new Map(settled.get(agentId) ?? []).set(key, value));
  return next;
}

/**
 * The messages as the cards show them: a request still pending in the snapshot but answered here
 * shows that answer; any other status of the snapshot wins.
 */
export function applySettled(messages: readonly MessageView[], settled: ReadonlyMap<string, string> | undefined): readonly MessageView[] {
  if (!settled || settled.size === 0) return messages;
  return messages.map((m) => {
    const decision = m.approval?.status === "pending" ? settled.get(`a:${m.approval.id}`) : undefined;
    const label = m.clarify?.status === "pending" ? settled.get(`c:${m.clarify.id}`) : undefined;
    if (decision === undefined && label === undefined) return m;
    const next: MessageView = { ...m };
    if (decision !== undefined && m.approval) next.approval = { ...m.approval, status: decision as ApprovalDecision };
    if (label !== undefined && m.clarify) next.clarify = { ...m.clarify, status: "answered", selected: label };
    return next;
  });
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
