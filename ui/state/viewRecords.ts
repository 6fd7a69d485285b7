// The records of the desktop controller's snapshot that the workspace draws, and the attachment record
// that goes back to the controller when a message is sent. Plain data: no behaviour lives here.

/** Where a user's message is on its way to the agent. */
export type MessageStatus = "sending" | "sent" | "failed";

export type AgentTransport = "lan" | "relay-ru" | "relay-se" | "offline";

/** One paired agent, in the agent pool's order. */
export interface AgentSummary {
  id: string;
  /** The custom label, else the agent's own name, else "Daruva". */
  name: string;
  /** True while the agent's connection is connected. */
  online: boolean;
  unreadCount: number;
  /** Approval requests of this agent not yet answered. */
  pendingApprovals: number;
  transport: AgentTransport;
  /** True while the agent's stored record says its traffic is not end-to-end encrypted. */
  notEndToEnd?: boolean;
  /** The last measured round trip, absent when none was measured. */
  latencyMs?: number;
  model?: string;
  provider?: string;
  /** Shown by the rail and the header when present; the controller leaves them absent. */
  avatar?: string;
  liveCallActive?: boolean;
  reasoningEffort?: string;
}

/** One dialog of an agent as the workspace lists it. */
export interface SessionView {
  /** The session key. */
  id: string;
  title: string;
  agentId: string;
  preview: string;
  /** Milliseconds since 1970; absent when neither the agent nor this window knows when. */
  updatedAt?: number;
  pinned?: boolean;
  unreadCount?: number;
}

export type AttachmentKind = "image" | "audio" | "pdf" | "html" | "code" | "file";

/** An attachment chosen in the workspace or the quick launcher, waiting to be sent (or shown in a message). */
export interface ComposerAttachment {
  id: string;
  file?: File;
  name: string;
  mime: string;
  sizeBytes: number;
  sha256?: string;
  /** A host path, for files the host uploads itself. */
  localPath?: string;
  /** An object URL from the page's registry, or a "data:" URL. */
  previewUrl?: string;
  kind: AttachmentKind;
}

/** The message being answered; one per workspace. */
export interface ReplyTarget {
  messageId: string;
  preview: string;
}

/**
 * A chat message the user sends to one agent, from the workspace's composer or the quick launcher.
 * The controller reads the agent, the text and the attachments.
 */
export interface SendMessageRequest {
  agentId: string;
  text: string;
  attachments?: readonly ComposerAttachment[];
  /** The session the workspace showed when the message was sent. */
  sessionId?: string;
  /** The message the workspace's composer answered. */
  replyTo?: ReplyTarget | null;
}

/** An attachment carried by a message; voice messages may give their length and bar heights. */
export interface MessageAttachment extends ComposerAttachment {
  /** A received file still being written. */
  loading?: true;
  durationSec?: number;
  /** Bar heights, each normally from 0 to 1. */
  waveform?: number[];
}

export type ApprovalStatus = "pending" | "allowed_once" | "allowed_always" | "denied";

/** The three answers an approval card can give. */
export type ApprovalDecision = Exclude<ApprovalStatus, "pending">;

/** The approval part of a message that asks the user to allow something. */
export interface ApprovalView {
  id: string;
  title: string;
  command?: string;
  /** "chappr": a send through an external channel. */
  kind: "approval" | "chappr";
  status: ApprovalStatus;
  channel?: string;
  recipient?: string;
  preview?: string;
  createdAt?: number;
  /** The answers the request offers, in the card's order; all three when absent. */
  decisions?: readonly ApprovalDecision[];
}

/** The clarification part of a message that asks the user to pick an answer. */
export interface ClarifyView {
  id: string;
  question: string;
  /** The choice labels, in the agent's order. */
  choices: string[];
  status: "pending" | "answered";
  selected?: string;
}

export interface ToolProgressStep {
  label: string;
  detail?: string;
  done: boolean;
}

/** One message of the active agent's conversation, oldest first. */
export interface MessageView {
  id: string;
  agentId: string;
  /** The agent's active session key. */
  sessionId: string;
  /** The content; for an approval request its description, for a clarification its question. */
  text: string;
  role: "user" | "assistant" | "system";
  /** Milliseconds since 1970; absent for a message the agent sent without a time. */
  createdAt?: number;
  /** Only on the user's own messages: "sending" until the agent stored it, else "sent" or "failed". */
  status?: MessageStatus;
  approval?: ApprovalView;
  clarify?: ClarifyView;
  replyToPreview?: string;
  streaming?: boolean;
  attachments?: MessageAttachment[];
  toolProgress?: ToolProgressStep[];
  pinned?: boolean;
}
