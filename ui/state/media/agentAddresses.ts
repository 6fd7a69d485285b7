// The addresses an agent names in its frames (a message's attachment "uri", a picture's "url"),
// judged before a message keeps them. The page signs a path for the host to serve, so a path an agent
// names could show any picture the host would read, another agent's stored files among them: a path
// is kept only when it lies in the agent's own folder. A "data:" address is never kept as it stands,
// since its bytes would live in the page and skip every bound a stored picture is held to; the
// caller stores it as a file or leaves it out. A web address is kept (the page's policy loads none).
import type { MessageAttachment } from "../chatMessage";

export type AgentAddress =
  | { kind: "own-path"; path: string }
  | { kind: "web"; url: string }
  | { kind: "data"; url: string }
  /** Another agent's file, a path outside the agent's folder, or any other scheme. */
  | { kind: "refused" };

/** Whether `path` is a plain relative path below `folder`, without a component that could climb out of it. */
function liesIn(path: string, folder: string): boolean {
  if (!path.startsWith(folder) || path.includes("\\") || path.includes("\0")) return false;
  const rest = path.slice(folder.length).split("/");
  return rest.every((part) => part !== "" && part !== "." && part !== "..");
}

/** What an address an agent named is, for the message to keep; `folder` is the agent's own ("" when it has none). */
export function agentAddress(folder: string, address: string): AgentAddress {
  const trimmed = address.trim();
  if (/^data:/i.test(trimmed)) return { kind: "data", url: trimmed };
  if (/^https?:\/\//i.test(trimmed)) return { kind: "web", url: trimmed };
  return folder !== "" && liesIn(address, folder) ? { kind: "own-path", path: address } : { kind: "refused" };
}

/**
 * The attachment records of a "msg" frame as the message keeps them: each record's "uri" stays only
 * when it is the agent's own path or a web address; any other is left out, and the attachment
 * shows as a file not downloaded.
 */
export function ownAttachmentAddresses(folder: string, records: readonly MessageAttachment[]): MessageAttachment[] {
  return records.map((record) => {
    if (record.uri === undefined) return record;
    const judged = agentAddress(folder, record.uri);
    if (judged.kind === "own-path" || judged.kind === "web") return record;
    const { uri: _left, ...rest } = record;
    return rest;
  });
}
