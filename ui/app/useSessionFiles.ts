// The inspector's session files: read while the inspector is open and the active agent is online and
// lists its archive; read afresh whenever any of that or the open session changes. A stale reading
// stores nothing and reports nothing.
import { useEffect, useState } from "react";
import type { DesktopController } from "../state/desktopController";
import { failureText } from "../state/failureText";
import type { SessionFile } from "../workspace/inspector/inspectorRecords";
import type { Kept } from "../state/agents/listBounds";
import { listSessionFiles, type SessionFiles } from "./sessionFiles";

export const ARCHIVE_LIST_FEATURE = "archive_list_v1";

const NO_FILES: Kept<SessionFile> = { items: [], leftOut: 0 };

export interface SessionFilesInput {
  inspectorOpen: boolean;
  agentId: string;
  controller: Pick<DesktopController, "requestArchivePage">;
  online: boolean;
  features: readonly string[];
  sessionKey: string;
  showAlert(text: string): void;
}

/** The stored list (up to its bound) when it belongs to the active agent and the open session, else an empty list. */
export function useSessionFiles(input: SessionFilesInput): Kept<SessionFile> {
  const [stored, setStored] = useState<SessionFiles | null>(null);
  const { inspectorOpen, agentId, controller, online, sessionKey, showAlert } = input;
  const listed = input.features.includes(ARCHIVE_LIST_FEATURE);
  useEffect(() => {
    if (!inspectorOpen || !online || !listed) return;
    let cancelled = false;
    listSessionFiles(
      (cursor) => controller.requestArchivePage(agentId, cursor),
      sessionKey,
      () => cancelled,
    ).then(
      (files) => {
        if (files !== null && !cancelled) setStored({ agentId, sessionKey, files });
      },
      (error: unknown) => {
        if (!cancelled) showAlert(failureText(error));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [inspectorOpen, agentId, controller, online, listed, sessionKey, showAlert]);
  return stored !== null && stored.agentId === agentId && stored.sessionKey === sessionKey ? stored.files : NO_FILES;
}
