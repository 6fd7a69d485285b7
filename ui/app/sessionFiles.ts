// The inspector's files of the open session: the agent's archive list read page by page, keeping the
// open session's files that are still available, in the order received.
import type { FrameOf } from "../connection/protocol/frames";
import type { SessionFile } from "../workspace/inspector/inspectorRecords";
import { isRecord } from "../connection/protocol/isRecord";
import { displayName } from "../state/displayName";
import { LIST_BOUNDS, type Kept } from "../state/agents/listBounds";

/** The last listing, with the agent and session it belongs to. */
export interface SessionFiles {
  agentId: string;
  sessionKey: string;
  files: Kept<SessionFile>;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The file of one archive item, or null when it is another session's or no longer available. */
export function sessionFileOf(item: unknown, sessionKey: string): SessionFile | null {
  if (!isRecord(item) || item.session_key !== sessionKey) return null;
  const attachment = isRecord(item.attachment) ? item.attachment : {};
  if (attachment.available === false) return null;
  return {
    id: text(item.id),
    name: displayName(text(attachment.name)),
    mime: text(attachment.mime),
    sizeBytes: count(attachment.size),
    direction: item.role === "user" ? "out" : "in",
    createdAt: count(item.created_ts) * 1000,
  };
}

/**
 * Reads the pages of the archive list, following the next cursor until it is empty or repeats one
 * already used. The session's files are kept up to their bound and the rest only counted, so that
 * the count said past the list is the true one. Answers null when `cancelled` turned true during a
 * wait: nothing is to be stored then.
 */
export async function listSessionFiles(
  requestPage: (cursor: string | null) => Promise<FrameOf<"archive_list_result">>,
  sessionKey: string,
  cancelled: () => boolean,
): Promise<Kept<SessionFile> | null> {
  const files: SessionFile[] = [];
  let leftOut = 0;
  const seen = new Set<string>();
  let cursor: string | null = null;
  for (;;) {
    const page = await requestPage(cursor);
    if (cancelled()) return null;
    for (const item of Array.isArray(page.items) ? page.items : []) {
      const file = sessionFileOf(item, sessionKey);
      if (file === null) continue;
      if (files.length < LIST_BOUNDS.files) files.push(file);
      else leftOut += 1;
    }
    const next = text(page.next_cursor);
    if (next === "" || seen.has(next)) return { items: files, leftOut };
    seen.add(next);
    cursor = next;
  }
}
