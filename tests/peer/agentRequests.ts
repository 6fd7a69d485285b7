// The fake agent's answers to the desktop's requests that are not conversation: pages of an
// archive list the test sets, the status of message ids it has seen, background media
// preparation (or a scripted error), and the acknowledgement of approval callbacks. State is the
// agent's, shared by all of its sessions.
import type { Frame } from "./agentSession";

export interface ScriptedError {
  code: string;
  message: string;
}

export class AgentRequests {
  /** The archive list served page by page (cursor = index of the page's first item). */
  archive: Frame[] = [];
  /** Answer "media_prepare" with this error instead of "media_prepared". */
  mediaPrepareError: ScriptedError | null = null;
  /** Request types left unanswered (the desktop's time limits run out). */
  readonly silent = new Set<string>();
  readonly seenMessageIds = new Set<string>();

  noteMessage(id: string): void {
    this.seenMessageIds.add(id);
  }

  /** The answer to a request frame, or null when it is not one of these (or is left unanswered). */
  answer(frame: Frame): Frame | null {
    const type = String(frame.t);
    if (this.silent.has(type)) return null;
    switch (type) {
      case "archive_list":
        return this.archivePage(frame);
      case "msg_status":
        return this.status(frame);
      case "media_prepare":
        return this.mediaPrepareError
          ? { t: "error", req: frame.req, code: this.mediaPrepareError.code, message: this.mediaPrepareError.message }
          : { t: "media_prepared", req: frame.req };
      case "cb":
        return callbackAck(String(frame.data ?? ""));
      default:
        return null;
    }
  }

  private archivePage(frame: Frame): Frame {
    const start = typeof frame.cursor === "string" ? Number(frame.cursor) : 0;
    const limit = typeof frame.limit === "number" ? frame.limit : 200;
    const end = Math.min(this.archive.length, start + limit);
    return {
      t: "archive_list_result",
      req: frame.req,
      items: this.archive.slice(start, end),
      next_cursor: end < this.archive.length ? String(end) : null,
    };
  }

  private status(frame: Frame): Frame {
    const ids = [...new Set(Array.isArray(frame.ids) ? frame.ids.map(String) : [])];
    return {
      t: "msg_status_result",
      accepted: ids.filter((id) => this.seenMessageIds.has(id)),
      unknown: ids.filter((id) => !this.seenMessageIds.has(id)),
    };
  }
}

/** "appr:<id>:<choice>" is acknowledged with its id and choice; other data with the data as the choice. */
function callbackAck(data: string): Frame {
  const approval = /^appr:([^:]+):(.+)$/.exec(data);
  return approval ? { t: "cb_ack", id: approval[1], choice: approval[2], success: true } : { t: "cb_ack", id: "", choice: data, success: true };
}
