// The composer's transient state in the workspace: a draft and the waiting attachments per agent,
// and the one reply target. A send takes them away at once and gives them back when it fails. The
// drafts are also kept in the window's session storage (`keptDrafts.ts`), so a reloaded page has them.
import { useCallback, useEffect, useState } from "react";
import { pageObjectUrls } from "../../state/media/objectUrls";
import type { ComposerAttachment } from "../../state/viewRecords";
import type { ReplyTarget } from "../../state/viewRecords";
import { useLatest } from "../../kit/useLatest";
import { windowShelf } from "../../state/windowShelf";
import { keepDrafts, readKeptDrafts } from "./keptDrafts";

/** What a send takes from the composer of one agent. */
export interface ComposerOutgoing {
  agentId: string;
  /** The draft trimmed. */
  text: string;
  attachments: ComposerAttachment[];
  replyTo: ReplyTarget | null;
}

const EMPTY_ATTACHMENTS: readonly ComposerAttachment[] = [];

function revokeAll(list: readonly ComposerAttachment[] | undefined): void {
  for (const attachment of list ?? []) if (attachment.previewUrl) pageObjectUrls().revoke(attachment.previewUrl);
}

export function useComposerDrafts(activeAgentId: string) {
  const [drafts, setDrafts] = useState<ReadonlyMap<string, string>>(() => readKeptDrafts(windowShelf()));
  const [attachments, setAttachments] = useState<ReadonlyMap<string, readonly ComposerAttachment[]>>(new Map());
  const [replyTo, setReplyTo] = useState<ReplyTarget | null>(null);
  const draft = drafts.get(activeAgentId) ?? "";
  const currentAttachments = attachments.get(activeAgentId) ?? EMPTY_ATTACHMENTS;

  // Object URLs of attachments still waiting go when the workspace goes.
  const attachmentsRef = useLatest(attachments);
  const draftsRef = useLatest(drafts);
  useEffect(() => () => attachmentsRef.current.forEach((list) => revokeAll(list)), [attachmentsRef]);
  useEffect(() => keepDrafts(windowShelf(), drafts), [drafts]);

  const setDraft = (agentId: string, text: string) => setDrafts((m) => new Map(m).set(agentId, text));
  const addAttachments = useCallback((agentId: string, list: readonly ComposerAttachment[]) => {
    if (list.length === 0) return;
    setAttachments((m) => new Map(m).set(agentId, [...(m.get(agentId) ?? []), ...list]));
  }, []);
  const removeAttachment = (agentId: string, id: string) => {
    const list = attachments.get(agentId) ?? [];
    revokeAll(list.filter((a) => a.id === id));
    setAttachments((m) =>
      new Map(m).set(
        agentId,
        (m.get(agentId) ?? []).filter((a) => a.id !== id),
      ),
    );
  };

  /**
   * Hands the active agent's draft, attachments and reply target to `deliver` and clears them;
   * nothing happens while both draft and attachments are empty. `deliver` may answer a promise:
   * when it throws or rejects, the draft comes back (if the user has not started a new one).
   */
  const send = (deliver: (outgoing: ComposerOutgoing) => unknown) => {
    const agentId = activeAgentId;
    const text = draft.trim();
    const sent = currentAttachments;
    if (text === "" && sent.length === 0) return;
    const target = replyTo;
    setDrafts((m) => new Map(m).set(agentId, ""));
    setAttachments((m) => new Map(m).set(agentId, []));
    setReplyTo(null);
    let answer: unknown;
    try {
      answer = deliver({ agentId, text, attachments: [...sent], replyTo: target });
    } catch (error) {
      answer = Promise.reject(error);
    }
    Promise.resolve(answer).then(
      () => revokeAll(sent),
      () => {
        const untouched = (draftsRef.current.get(agentId) ?? "") === "" && (attachmentsRef.current.get(agentId) ?? []).length === 0;
        if (!untouched) return;
        setDrafts((m) => new Map(m).set(agentId, draft));
        setAttachments((m) => new Map(m).set(agentId, sent));
        setReplyTo((current) => current ?? target);
      },
    );
  };

  return { draft, attachments: currentAttachments, replyTo, setReplyTo, setDraft, addAttachments, removeAttachment, send };
}
