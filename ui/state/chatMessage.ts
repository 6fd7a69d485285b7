// The records of a conversation: one `ChatMessage` per message, each possibly carrying
// `MessageAttachment`s. The outbox, the agent pool, the controller's snapshot and the history merge
// all use these two definitions. A message is a union by its kind: only a text carries a draft mark,
// a tool mark or a card (`CardMessage`, told by `isCard`), and the history's event rows carry no
// files; readers narrow on `kind` or on the guards below. A record is replaced as a whole when it
// changes, and a list of them is replaced rather than edited in place.

import type { ApprovalDecision, MessageStatus } from "./viewRecords";
import type { Held } from "./held";

export type MessageRole = "user" | "assistant" | "session_meta";

/**
 * "progress" and "progressSummary" are recognised by the history merge (such messages never count
 * as settled) although nothing in this application creates them.
 */
export type MessageKind = "text" | "voice" | "image" | "document" | "evidence" | "progress" | "progressSummary";

export interface MessageAttachment {
  kind: "image" | "audio" | "document";
  /** The agent's archive id. */
  id?: string;
  archived: boolean;
  /** From history: whether the agent can still hand the file out. */
  available?: boolean;
  voice?: boolean;
  durationMs?: number;
  name: string;
  mime: string;
  /** Bytes. */
  size: number;
  /** Local path or data address. */
  uri?: string;
  caption?: string;
  /** The file is still being written: the message holds its place and shows it as loading. */
  loading?: true;
}

export interface ActionChoice {
  label: string;
  data: string;
}

/** The approval or clarify frame an action card shows. */
export interface ActionFrame {
  id: string;
  description?: string;
  question?: string;
  command?: string;
  choices: ActionChoice[];
}

/** The live-conversation reference of a message (from a history row or a live frame). */
export interface LiveReference {
  conversation_id?: unknown;
  event_id?: unknown;
  event_kind?: unknown;
  [member: string]: unknown;
}

/** What every message carries, whatever its kind. */
interface MessageBase {
  /**
   * The agent's id for msg frames and media, the card id for approvals and clarifications,
   * "draft-" and the draft id for a streaming draft, the connection's id for a message sent from
   * this device; history rows carry the agent's "db-" ids.
   */
  id: string;
  /** Other values may come from the agent; they match none of the role-specific rules. */
  role: MessageRole | (string & {});
  /** The text; a media message's caption; an approval's description; a clarification's question. */
  content: string;
  /** Ms since the epoch. */
  ts?: number;
  /** Time text for display; read only when `ts` is missing; may be empty. */
  createdAt: string;
  status?: MessageStatus;
  outboxId?: string;
  /** Ms since the epoch. */
  sentAt?: number;
  deliveryError?: string;
  replyTo?: string;
  /** The agent delivered this message from its queue. */
  queuedReplay?: boolean;
  /** Id of a later copy folded into this message: arriving again under it replaces this one. */
  replayId?: string;
  /** Ids of messages folded into this one: arriving again under one of them is ignored. */
  absorbedIds?: string[];
  live?: LiveReference;
  /** An assistant row's text as the agent stored it, media directives included. */
  serverText?: string;
  executionUncertain?: boolean;
  /** The msg frame's task mark, as received. */
  task?: unknown;
  /** Recognised by the history merge; nothing in this application sets it. */
  slashConfirm?: boolean;
  /** Recognised by the history merge; nothing in this application sets it. */
  serviceReply?: boolean;
}

/**
 * The files a message shows. Media kinds carry them, and so does a text: a history row merged
 * with a local picture, document or voice message is a text (or voice) message that keeps the
 * local message's files.
 */
interface MessageFiles {
  attachments?: MessageAttachment[];
  imageUri?: string;
  audioUri?: string;
  documentUri?: string;
  documentName?: string;
  documentMime?: string;
  documentSize?: number;
  durationMs?: number;
  /** The agent's transcript of the message's audio. */
  transcript?: string;
}

/** The members of one kind, absent from every other kind. */
type Absent<T> = { [K in keyof T]?: never };

/** What only a text carries: a streaming draft, the tool-progress mark, an approval or clarification card. */
interface TextOnly {
  draft?: true;
  tool?: "progress";
  actionFrame?: ActionFrame;
  /** The choice of the confirm_result that answered the card. */
  slashResult?: string;
  /** The callback data this window sent for the card: the card is answered and takes no other answer. */
  sentChoice?: string;
}

export interface TextMessage extends MessageBase, MessageFiles, TextOnly {
  kind: "text";
}

export interface VoiceMessage extends MessageBase, MessageFiles, Absent<TextOnly> {
  kind: "voice";
}

export interface FileMessage extends MessageBase, MessageFiles, Absent<TextOnly> {
  kind: "image" | "document";
}

/** Rows the agent's history writes for what happened (evidence, progress): no files, no card. */
export interface EventMessage extends MessageBase, Absent<MessageFiles>, Absent<TextOnly> {
  kind: "evidence" | "progress" | "progressSummary";
}

export type ChatMessage = TextMessage | VoiceMessage | FileMessage | EventMessage;

/** A text that shows an approval or clarification card. */
export type CardMessage = TextMessage & { actionFrame: ActionFrame };

export function isCard(message: ChatMessage): message is CardMessage {
  return message.kind === "text" && message.actionFrame !== undefined;
}

/** The card of request `id` (as held by its owner, or by a reader). */
export function isCardOf(message: ChatMessage, id: string): message is CardMessage;
export function isCardOf(message: Held<ChatMessage>, id: string): message is Held<CardMessage>;
export function isCardOf(message: Held<ChatMessage>, id: string): boolean {
  return message.kind === "text" && message.actionFrame?.id === id;
}

/** The messages that may carry files: every kind but the history's event rows. */
export type FileCarrier = Exclude<ChatMessage, EventMessage>;

export function carriesFiles(message: ChatMessage): message is FileCarrier {
  switch (message.kind) {
    case "text":
    case "voice":
    case "image":
    case "document":
      return true;
    case "evidence":
    case "progress":
    case "progressSummary":
      return false;
    default:
      return message satisfies never;
  }
}

/**
 * The message's own document (a received or sent file held in its `document*` fields) as an
 * attachment record, for the lists that show a message's files; none without one.
 */
export function documentAttachmentOf(message: ChatMessage): (MessageAttachment & { uri: string }) | undefined {
  const uri = message.documentUri;
  if (uri === undefined || uri === "") return undefined;
  return { kind: "document", archived: false, name: message.documentName ?? "", mime: message.documentMime ?? "", size: message.documentSize ?? 0, uri };
}

/** The message turned into a voice message: a text's own members (draft, tool mark, card) do not carry over. */
export function asVoice(message: ChatMessage): VoiceMessage {
  switch (message.kind) {
    case "voice":
      return message;
    case "text": {
      const { draft: _draft, tool: _tool, actionFrame: _actionFrame, slashResult: _slashResult, sentChoice: _sentChoice, ...shared } = message;
      return { ...shared, kind: "voice" };
    }
    case "image":
    case "document":
    case "evidence":
    case "progress":
    case "progressSummary":
      return { ...message, kind: "voice" };
    default:
      return message satisfies never;
  }
}

/** A card's kind is known from its frame: approvals carry a description, clarifications a question. */
export function isApprovalCard(frame: Pick<ActionFrame, "question">): boolean {
  return frame.question === undefined;
}

const DECISION_SUFFIX: Readonly<Record<ApprovalDecision, string>> = { allowed_once: "once", allowed_always: "always", denied: "deny" };

/** The request's choice for a decision: the first whose data ends in ":once", ":always" or ":deny". */
export function decisionChoice(frame: Held<ActionFrame>, decision: string): ActionChoice | undefined {
  if (!Object.hasOwn(DECISION_SUFFIX, decision)) return undefined;
  const suffix = `:${DECISION_SUFFIX[decision as ApprovalDecision]}`;
  return frame.choices.find((choice) => choice.data.endsWith(suffix));
}

/** The decisions the request offers, in the card's order. */
export function offeredDecisions(frame: ActionFrame): ApprovalDecision[] {
  return (Object.keys(DECISION_SUFFIX) as ApprovalDecision[]).filter((decision) => decisionChoice(frame, decision) !== undefined);
}

/** The card has an answer: one this window sent, or the agent's confirmation of any answer. */
export function isAnsweredCard(card: Held<CardMessage>): boolean {
  return card.sentChoice !== undefined || card.slashResult !== undefined;
}

/**
 * The choice that answered the card: the one this window sent, else the one the agent confirmed
 * (its confirmation names a choice by its data, by the part of the data after the last colon, or by
 * its label); none for an unanswered card or a confirmation that names no choice.
 */
export function answeredChoice(message: CardMessage): ActionChoice | undefined {
  const choices = message.actionFrame.choices;
  if (message.sentChoice !== undefined) return choices.find((choice) => choice.data === message.sentChoice);
  const result = message.slashResult;
  if (result === undefined) return undefined;
  return (
    choices.find((choice) => choice.data === result) ??
    choices.find((choice) => choice.data.endsWith(`:${result}`)) ??
    choices.find((choice) => choice.label === result)
  );
}

/**
 * The decision an answered approval card shows: that of the answering choice's data, else that the
 * agent's confirmation names ("once", "always", "deny"); an answer that names none of them was
 * an allowing one, shown as allowed once.
 */
export function answeredDecision(message: CardMessage): ApprovalDecision {
  const named = (text: string | undefined) =>
    text === undefined
      ? undefined
      : (Object.keys(DECISION_SUFFIX) as ApprovalDecision[]).find((d) => text === DECISION_SUFFIX[d] || text.endsWith(`:${DECISION_SUFFIX[d]}`));
  return named(answeredChoice(message)?.data) ?? named(message.slashResult) ?? "allowed_once";
}

/**
 * The message's time in ms: its `ts`, else its creation text read as a date (the echo of a sent
 * message); none when neither holds a time.
 */
export function timeOfMessage(message: Pick<ChatMessage, "ts" | "createdAt">): number | undefined {
  if (message.ts !== undefined) return message.ts;
  const parsed = Date.parse(message.createdAt);
  return Number.isNaN(parsed) ? undefined : parsed;
}

/**
 * A history page asks a clock text of every row: one date is reused to read the hour and minute,
 * and each of the 1,440 texts is made once, when first asked.
 */
const clockDate = new Date(0);
const clockTexts: (string | undefined)[] = new Array<string | undefined>(24 * 60).fill(undefined);

/**
 * The local hour and minute of a time in ms as the "ru-RU" locale writes them: two digits each,
 * 24-hour clock, a colon between ("09:05").
 */
export function clockText(ms: number | undefined): string {
  if (ms === undefined || !Number.isFinite(ms)) return "";
  if (Number.isNaN(clockDate.setTime(ms))) return "";
  const hours = clockDate.getHours();
  const minutes = clockDate.getMinutes();
  return (clockTexts[hours * 60 + minutes] ??= `${String(hours).padStart(2, "0")}:${String(minutes).padStart(2, "0")}`);
}

/**
 * Every member any kind of message may carry. A step that makes one message out of two keeps a
 * table keyed by these, so that a member added to a message kind is a compile error there until
 * the step says what becomes of it.
 */
export type MessageMember = ChatMessage extends infer M ? (M extends unknown ? keyof M : never) : never;
