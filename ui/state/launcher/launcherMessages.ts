// The records the main window and the quick-launcher window exchange over their cross-window channel,
// and the one check every record passes where it arrives: anything that is not one of them is dropped.
import type { AgentSummary, AgentTransport, ComposerAttachment, SendMessageRequest } from "../viewRecords";
import { isRecord } from "../../connection/protocol/isRecord";

export const LAUNCHER_CHANNEL_NAME = "orv-desktop-launcher";

/** What the launcher's capsule asks the main window to send, and whether the launcher then hides. */
export interface QuickLauncherRequest extends SendMessageRequest {
  attachments: ComposerAttachment[];
  hideAfterSend: boolean;
}

export type LauncherMessage =
  | { type: "list" }
  | { type: "agents"; agents: AgentSummary[] }
  | { type: "send"; req: string; payload: QuickLauncherRequest }
  /** The main window took the request and is still sending it; repeated while the send runs. */
  | { req: string; accepted: true }
  | { req: string; error?: string };

/** The page's one channel between its windows: posts reach every other window, never the sender. */
export interface LauncherChannel {
  post(message: LauncherMessage): void;
  /** Hands every well-formed message to the listener; answers its unsubscribe. */
  subscribe(listener: (message: LauncherMessage) => void): () => void;
}

const TRANSPORTS: readonly AgentTransport[] = ["lan", "relay-ru", "relay-se", "offline"];

function optionalNumber(value: unknown): value is number | undefined {
  return value === undefined || (typeof value === "number" && Number.isFinite(value));
}

function readAgent(value: unknown): AgentSummary | null {
  if (!isRecord(value)) return null;
  const { id, name, online, transport, latencyMs, unreadCount, pendingApprovals } = value;
  if (typeof id !== "string" || typeof name !== "string" || typeof online !== "boolean") return null;
  if (typeof transport !== "string" || !TRANSPORTS.includes(transport as AgentTransport)) return null;
  if (!optionalNumber(latencyMs) || !optionalNumber(unreadCount) || !optionalNumber(pendingApprovals)) return null;
  return {
    id,
    name,
    online,
    transport: transport as AgentTransport,
    unreadCount: unreadCount ?? 0,
    pendingApprovals: pendingApprovals ?? 0,
    ...(latencyMs !== undefined && { latencyMs }),
  };
}

function readAttachment(value: unknown): ComposerAttachment | null {
  if (!isRecord(value)) return null;
  const { id, name, mime, sizeBytes, kind } = value;
  if (typeof id !== "string" || typeof name !== "string" || typeof mime !== "string" || typeof kind !== "string") return null;
  if (typeof sizeBytes !== "number" || !Number.isFinite(sizeBytes) || sizeBytes < 0) return null;
  for (const key of ["sha256", "localPath", "previewUrl"] as const) {
    if (value[key] !== undefined && typeof value[key] !== "string") return null;
  }
  if (value.file !== undefined && (typeof File === "undefined" || !(value.file instanceof File))) return null;
  return value as unknown as ComposerAttachment;
}

function readRequest(value: unknown): QuickLauncherRequest | null {
  if (!isRecord(value)) return null;
  const { agentId, text, attachments, hideAfterSend } = value;
  if (typeof agentId !== "string" || typeof text !== "string" || typeof hideAfterSend !== "boolean" || !Array.isArray(attachments)) return null;
  const read = attachments.map(readAttachment);
  if (read.some((each) => each === null)) return null;
  return { agentId, text, attachments: read as ComposerAttachment[], hideAfterSend };
}

/** The message a channel delivered, or null when it is not a well-formed `LauncherMessage`. */
export function readLauncherMessage(data: unknown): LauncherMessage | null {
  if (!isRecord(data)) return null;
  if (data.type === undefined) {
    if (typeof data.req !== "string" || data.req === "") return null;
    if (data.accepted === true) return { req: data.req, accepted: true };
    if (data.accepted !== undefined) return null;
    if (data.error === undefined) return { req: data.req };
    return typeof data.error === "string" ? { req: data.req, error: data.error } : null;
  }
  switch (data.type) {
    case "list":
      return { type: "list" };
    case "agents": {
      if (!Array.isArray(data.agents)) return null;
      const agents = data.agents.map(readAgent);
      return agents.some((each) => each === null) ? null : { type: "agents", agents: agents as AgentSummary[] };
    }
    case "send": {
      const payload = readRequest(data.payload);
      return typeof data.req === "string" && data.req !== "" && payload ? { type: "send", req: data.req, payload } : null;
    }
    default:
      return null;
  }
}

/** What the channel needs of a `BroadcastChannel`. */
export interface BroadcastPort {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
  removeEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

/** The channel over a broadcast port; every arriving message is checked before a listener sees it. */
export function launcherChannelOver(port: BroadcastPort): LauncherChannel {
  return {
    post: (message) => port.postMessage(message),
    subscribe(listener) {
      const onMessage = (event: { data: unknown }) => {
        const message = readLauncherMessage(event.data);
        if (message) listener(message);
      };
      port.addEventListener("message", onMessage);
      return () => port.removeEventListener("message", onMessage);
    },
  };
}

/** Opens the page's channel; null where the platform has no broadcast channels. */
export function openLauncherChannel(): LauncherChannel | null {
  if (typeof BroadcastChannel === "undefined") return null;
  return launcherChannelOver(new BroadcastChannel(LAUNCHER_CHANNEL_NAME) as unknown as BroadcastPort);
}
