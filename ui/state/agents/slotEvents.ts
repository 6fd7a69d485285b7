// How every event of an agent's connection changes that agent's slot: connection state, welcome,
// sessions and history (with rotation, an opened session and the reset after "/new"), live
// messages, drafts, cards and their answers, media, transcripts, acknowledgements and the answers
// that fill the agent's tables (tasks, devices, channels, the model picker). The frames
// arrive checked by the connection's decoder, which drops those the conversation cannot read.
import { newClientId } from "../../connection/protocol/clientId";
import type { SocketEvent } from "../../connection/socketTypes";
import { isToolProgressMessage } from "../../connection/protocol/toolProgress";
import {
  carriesFiles,
  isAnsweredCard,
  isApprovalCard,
  isCard,
  isCardOf,
  type ActionChoice,
  type ActionFrame,
  type CardMessage,
  type ChatMessage,
  type TextMessage,
} from "../chatMessage";
import { tablesAfter } from "./controllerTables";
import { keepBounded } from "./listBounds";
import { mergeHistory } from "../history/historyMerge";
import { mediaStorageFailure } from "../media/incomingMedia";
import { fillPending, fillPendingVoice, pendingMediaMessage } from "../media/pendingMedia";
import { ownAttachmentAddresses } from "../media/agentAddresses";
import { agentMediaFolderOrNone } from "../media/agentMedia";
import { mergeQueuedReply } from "../history/queuedReply";
import { CURRENT_HISTORY, type AgentSlot } from "./agentSlot";
import { welcomeFeatures, type FrameOf } from "../../connection/protocol/frames";
import { changeKeptCard, leaveSession, takeKeptCards, withCards, type SeenWords } from "./sessionMemory";

/** What the rules need of the pool that holds the slot. */
export interface SlotHost {
  readonly slots: ReadonlyMap<string, AgentSlot>;
  readonly activeDeviceId: string | null;
  approvalsOf(slot: AgentSlot): Set<string>;
  noteActiveHistory(frame: object, slot: AgentSlot): void;
  persistMedia(deviceId: string, event: SocketEvent): Promise<ChatMessage | null>;
  /** The notice that the agent's files have filled their quota, once; else null. */
  mediaQuotaNotice(deviceId: string): ChatMessage | null;
  liveVoice(deviceId: string, message: ChatMessage): void;
  saveAgentName(deviceId: string, agentName: string): void;
  /** Keeps the last words seen in a session the window left with the agent's stored record. */
  saveSeenWords(deviceId: string, sessionKey: string, words: SeenWords): void;
  /** What the screens show of the slot's agent changed. */
  changed(slot: AgentSlot): void;
  now(): number;
}

/** The agent's answer to "/new": optional sparkles, "Session reset", then "!" or white space. */
const RESET_PATTERN = /^\u2728?\s*session reset[!\s]/iu;

export function isSessionResetText(text: string): boolean {
  return RESET_PATTERN.test(text.trim());
}

function isActive(host: SlotHost, slot: AgentSlot): boolean {
  return host.activeDeviceId === slot.deviceId;
}

/** Asks for the current session's history and, when `sessions`, the session list; a failed call skips the rest. */
export function askForHistory(slot: AgentSlot, sessions: boolean): void {
  slot.state.requestedHistory.set(CURRENT_HISTORY, "current");
  try {
    slot.socket.requestHistory(null, null, 50);
    if (sessions) slot.socket.requestSessions(30);
  } catch {
    // not connected: asked again at the next welcome
  }
}

function attentionAfterCards(host: SlotHost, slot: AgentSlot): void {
  const s = slot.state;
  if (host.approvalsOf(slot).size > 0) s.pendingAttention = "approval";
  else if (s.pendingActionIds.size === 0) s.pendingAttention = null;
}

/** The cards of the messages that wait for an answer are the slot's pending requests, and say whether it waits for the user. */
function recountCards(host: SlotHost, slot: AgentSlot): void {
  const s = slot.state;
  const cards = s.messages.filter((m): m is CardMessage => isCard(m) && !isAnsweredCard(m));
  s.pendingActionIds = new Set(cards.map((m) => m.actionFrame.id));
  const approvals = host.approvalsOf(slot);
  approvals.clear();
  for (const m of cards) if (isApprovalCard(m.actionFrame)) approvals.add(m.actionFrame.id);
  attentionAfterCards(host, slot);
}

/**
 * The window leaves the session on screen: its cards and last words are kept with that session, the
 * words also in the agent's stored record, so that the session's row shows them after a restart.
 */
function leaveShownSession(host: SlotHost, slot: AgentSlot): void {
  const s = slot.state;
  const key = s.activeSessionKey;
  const before = s.sessionMemory.seenWords.get(key);
  s.sessionMemory = leaveSession(s.sessionMemory, key, s.messages);
  const words = s.sessionMemory.seenWords.get(key);
  if (words !== undefined && (words.text !== before?.text || words.ts !== before.ts)) host.saveSeenWords(slot.deviceId, key, words);
}

/** The cards kept of session `key` come back among the messages, and wait again where unanswered. */
function restoreCards(host: SlotHost, slot: AgentSlot, key: string): void {
  const s = slot.state;
  const back = takeKeptCards(s.sessionMemory, key, s.messages);
  if (back.memory === s.sessionMemory) return;
  s.sessionMemory = back.memory;
  s.messages = back.messages;
  recountCards(host, slot);
}

function noteUnread(host: SlotHost, slot: AgentSlot): void {
  if (isActive(host, slot)) return;
  const s = slot.state;
  s.unreadCount += 1;
  if (s.pendingActionIds.size === 0) s.pendingAttention = "reply";
}

export function append(slot: AgentSlot, message: ChatMessage): void {
  slot.state.messages = mergeQueuedReply(slot.messageLog, slot.state.messages, message);
}

/** The user's message `id` shows as sending again. */
export function markResent(slot: AgentSlot, id: string): void {
  slot.state.messages = slot.state.messages.map((m) => (m.id === id && m.role === "user" ? { ...m, status: "sending" } : m));
}

export function rotateSession(host: SlotHost, slot: AgentSlot, key: string): void {
  const s = slot.state;
  const old = s.activeSessionKey;
  leaveShownSession(host, slot);
  if (old) s.retiredSessionKeys.add(old);
  s.sessionEpoch += 1;
  s.activeSessionKey = key;
  s.historyMore = false;
  s.pendingActionIds = new Set();
  host.approvalsOf(slot).clear();
  s.pendingAttention = null;
  const prefix = `db-${old}-`;
  s.messages = s.messages.filter((m) => !(old && m.id.startsWith(prefix)) && !isCard(m));
  restoreCards(host, slot, key);
}

function sessionReset(host: SlotHost, slot: AgentSlot): void {
  const s = slot.state;
  leaveShownSession(host, slot);
  s.newSessionPending = false;
  s.sessionEpoch += 1;
  s.messages = [];
  s.archiveMessages = [];
  if (s.activeSessionKey) s.retiredSessionKeys.add(s.activeSessionKey);
  s.activeSessionKey = "";
  s.requestedHistory = new Map();
  s.pendingActionIds = new Set();
  host.approvalsOf(slot).clear();
  s.pendingAttention = null;
  s.liveState = null;
  s.replyTo = null;
  slot.outbox.clearFailed().catch((error: unknown) => console.warn("pool: clearing failed messages failed", error));
  askForHistory(slot, true);
}

function choicesOf(frame: FrameOf<"approval" | "clarify">): ActionChoice[] {
  return frame.choices.map((c) => ({ label: c.label ?? c.data, data: c.data }));
}

function actionCard(host: SlotHost, frame: FrameOf<"approval" | "clarify">): ChatMessage {
  const { id, description, question, command } = frame;
  const action: ActionFrame = { id, choices: choicesOf(frame) };
  const content = frame.t === "approval" ? description : question;
  if (description !== undefined) action.description = description;
  if (question !== undefined) action.question = question;
  if (command !== undefined) action.command = command;
  return { id, role: "assistant", kind: "text", content: content ?? "", actionFrame: action, ts: host.now(), createdAt: "" };
}

/** The card `id` is answered: every message of it takes `answer`, and it waits for the user no more. */
export function settleCard(host: SlotHost, slot: AgentSlot, id: string, answer: Pick<TextMessage, "slashResult" | "sentChoice">): void {
  const s = slot.state;
  s.pendingActionIds.delete(id);
  host.approvalsOf(slot).delete(id);
  s.messages = s.messages.map((m) => (isCardOf(m, id) ? { ...m, ...answer } : m));
  s.sessionMemory = changeKeptCard(s.sessionMemory, id, (card) => ({ ...card, ...answer }));
  if (host.approvalsOf(slot).size > 0) s.pendingAttention = "approval";
  else if (s.pendingActionIds.size > 0 && !isActive(host, slot)) s.pendingAttention = "clarify";
  else s.pendingAttention = null;
}

/** The agent refused the answer this window sent for card `id`: the card takes an answer again. */
function reopenCard(host: SlotHost, slot: AgentSlot, id: string): void {
  const s = slot.state;
  const card = s.messages.find((m): m is CardMessage => isCardOf(m, id) && m.sentChoice !== undefined && m.slashResult === undefined);
  if (!card) return;
  s.messages = s.messages.map((m) => {
    if (!isCardOf(m, id)) return m;
    const { sentChoice: _refused, ...open } = m;
    return open;
  });
  s.pendingActionIds.add(id);
  if (isApprovalCard(card.actionFrame)) host.approvalsOf(slot).add(id);
  s.pendingAttention = host.approvalsOf(slot).size > 0 ? "approval" : "clarify";
}

function applyHistory(host: SlotHost, slot: AgentSlot, frame: FrameOf<"history">): boolean {
  const s = slot.state;
  const rows = frame.messages;
  const key = frame.session_key ?? "";
  const archiveGet = s.welcome !== null && welcomeFeatures(s.welcome).includes("archive_get");
  const requested = key ? s.requestedHistory.get(key) : undefined;
  const more = frame.has_more;
  if (requested === "archive" || (key && key === s.openedSession && key !== s.activeSessionKey)) {
    s.requestedHistory.delete(key);
    if (key === s.openedSession) {
      s.archiveMessages = mergeHistory(rows, s.archiveMessages, { archiveGet, nowMs: host.now() });
      s.archiveMore = more;
    }
    return true;
  }
  if (requested === "older") {
    s.requestedHistory.delete(key);
    if (key !== s.activeSessionKey) return false;
    const known = new Set(s.messages.map((m) => m.id));
    const older = mergeHistory(rows, [], { archiveGet, nowMs: host.now() }).filter((m) => !known.has(m.id));
    s.messages = [...older, ...s.messages].sort((a, b) => (a.ts ?? 0) - (b.ts ?? 0));
    s.historyMore = more;
    return true;
  }
  const current = s.requestedHistory.get(CURRENT_HISTORY) === "current";
  if (!key || s.retiredSessionKeys.has(key)) return false;
  const same = s.activeSessionKey === "" || s.activeSessionKey === key;
  if (same) {
    if (s.activeSessionKey === "" && !current && requested !== "current") return false;
  } else {
    if (requested !== undefined || !current) return false;
    rotateSession(host, slot, key);
  }
  if (requested !== undefined) s.requestedHistory.delete(key);
  else s.requestedHistory.delete(CURRENT_HISTORY);
  // the merge keeps only the cards still waiting and newer than the agent's rows; the window keeps
  // every card of the session it shows, answered ones too
  const shownCards = s.messages.filter(isCard);
  s.messages = withCards(mergeHistory(rows, s.messages, { archiveGet, sameSession: same, nowMs: host.now() }), shownCards);
  s.activeSessionKey = key;
  s.historyMore = more;
  if (isActive(host, slot)) host.noteActiveHistory(frame, slot);
  restoreCards(host, slot, key);
  recountCards(host, slot);
  return true;
}

/** Whether `m` is already in the conversation: by its id, a replay or fold of it, or one of its attachments. */
function isKnownMedia(messages: readonly ChatMessage[], m: ChatMessage): boolean {
  const attachmentIds = new Set((m.attachments ?? []).map((a) => a.id).filter((id): id is string => !!id));
  return messages.some(
    (x) =>
      x.id === m.id ||
      x.replayId === m.id ||
      (x.absorbedIds ?? []).includes(m.id) ||
      (x.attachments ?? []).some((a) => a.id !== undefined && attachmentIds.has(a.id)),
  );
}

/**
 * A media frame: a picture, voice message or document new to the conversation takes its place at
 * once, shown as loading, and the stored message fills that place when the file is written (a voice
 * message folded with the reply it arrived beside); anything else is appended once stored. A failed
 * write shows its note in the message's place.
 */
function receiveMedia(host: SlotHost, slot: AgentSlot, event: Extract<SocketEvent, { type: "image" | "voice" | "document" }>): void {
  const s = slot.state;
  const epoch = s.sessionEpoch;
  const frame = event.frame;
  const shown = pendingMediaMessage(frame, host.now());
  const pending = shown !== null && !isKnownMedia(s.messages, shown) ? shown : null;
  if (pending !== null) s.messages = [...s.messages, pending];
  const current = () => host.slots.get(slot.deviceId) === slot && s.sessionEpoch === epoch;
  /** The session moved on before the file was in: its loading message leaves the conversation that kept it. */
  const dropPending = () => {
    if (pending === null || !s.messages.includes(pending)) return;
    s.messages = s.messages.filter((x) => x !== pending);
    if (host.slots.get(slot.deviceId) === slot) host.changed(slot);
  };
  /** Puts `m` where the frame's message stands (its place held, or the end); false when the place was dropped. */
  const place = (m: ChatMessage | null, merge: (before: ChatMessage[], m: ChatMessage) => ChatMessage[]): boolean => {
    const others = pending === null ? s.messages : s.messages.filter((x) => x !== pending);
    if (m === null) {
      s.messages = others;
      return false;
    }
    const filled =
      pending === null
        ? null
        : event.type === "voice"
          ? fillPendingVoice(s.messages, pending, m, merge)
          : fillPending(s.messages, pending, (before) => merge(before, m));
    s.messages = filled ?? merge(others, m);
    return true;
  };
  host.persistMedia(slot.deviceId, event).then(
    (m) => {
      if (!current()) return dropPending();
      const known = m !== null && isKnownMedia(pending === null ? s.messages : s.messages.filter((x) => x !== pending), m);
      if (!place(m, (before, message) => mergeQueuedReply(slot.messageLog, before, message))) {
        host.changed(slot);
        return;
      }
      const notice = host.mediaQuotaNotice(slot.deviceId);
      if (notice) append(slot, notice);
      if (!known) noteUnread(host, slot);
      host.changed(slot);
      if (!known && event.type === "voice" && !frame.queued && !frame.preview && isActive(host, slot) && m!.audioUri) {
        host.liveVoice(slot.deviceId, m!);
      }
    },
    (error: unknown) => {
      console.warn("pool: storing received media failed", error);
      if (!current()) return dropPending();
      place(mediaStorageFailure(frame, error, host.now()), (before, note) => [...before, note]);
      host.changed(slot);
    },
  );
}

function receiveMessage(host: SlotHost, slot: AgentSlot, frame: FrameOf<"msg">): void {
  const s = slot.state;
  const text = frame.text;
  const now = host.now();
  const id = frame.id || newClientId(now);
  const ts = frame.ts !== undefined ? frame.ts * 1000 : now;
  if (s.newSessionPending === true && isSessionResetText(text)) sessionReset(host, slot);
  if (frame.draft_id !== undefined) {
    const draftId = `draft-${String(frame.draft_id)}`;
    s.messages = s.messages.filter((m) => m.id !== draftId);
  }
  const known = slot.messageLog.hasIdOrReplayId(s.messages, id);
  const role = frame.role ?? "assistant";
  const message: ChatMessage = { id, role, kind: "text", content: text, ts, createdAt: "" };
  if (frame.reply_to !== undefined) message.replyTo = frame.reply_to;
  if (frame.attachments !== undefined) message.attachments = ownAttachmentAddresses(agentMediaFolderOrNone(slot.deviceId), frame.attachments);
  if (frame.queued === true) message.queuedReplay = true;
  if (frame.task !== undefined) message.task = frame.task;
  if (isToolProgressMessage(text)) message.tool = "progress";
  append(slot, message);
  if (!known && role !== "user") noteUnread(host, slot);
  s.typing = false;
  s.typingStatus = null;
}

/** Applies one event to the slot, then notes a change when something the screens show may have changed. */
export function receive(host: SlotHost, slot: AgentSlot, event: SocketEvent): void {
  const s = slot.state;
  switch (event.type) {
    case "state":
      s.connection = event.state;
      s.activeServer = slot.socket.getActiveServer();
      if (event.state !== "connected" && s.messages.some((m) => m.role === "user" && m.status === "sending")) {
        // nothing is resent: an unacknowledged message is shown as not delivered
        s.messages = s.messages.map((m) => (m.role === "user" && m.status === "sending" ? { ...m, status: "failed" } : m));
      }
      break;
    case "cache_timer":
      // nothing on screen shows the cache timer
      s.cacheTimer = event.snapshot;
      return;
    case "welcome": {
      const frame = event.frame;
      if (frame.device_id !== slot.deviceId) return;
      s.welcome = frame;
      s.voice = frame.voice ?? null;
      if (frame.agent_name !== undefined) {
        slot.profile = { ...slot.profile, agentName: frame.agent_name };
        host.saveAgentName(slot.deviceId, frame.agent_name);
      }
      if (welcomeFeatures(frame).includes("history")) askForHistory(slot, true);
      break;
    }
    case "session_state":
      s.liveState = event.frame;
      break;
    case "voice_state":
      s.voice = event.frame.voice;
      break;
    case "typing":
      s.typing = event.frame.on;
      s.typingStatus = event.frame.status ?? null;
      break;
    case "sessions": {
      const items = event.frame.items;
      const kept = keepBounded("sessions", items, (item) => item.active === true || (s.activeSessionKey !== "" && item.session_key === s.activeSessionKey));
      s.sessions = kept.items;
      s.sessionsLeftOut = kept.leftOut;
      const activeKey = items.find((item) => item.active === true && item.session_key)?.session_key;
      if (activeKey && !s.retiredSessionKeys.has(activeKey) && activeKey !== s.activeSessionKey) {
        if (s.activeSessionKey === "") s.activeSessionKey = activeKey;
        else {
          rotateSession(host, slot, activeKey);
          if (s.openedSession === "" || s.openedSession === "current") askForHistory(slot, false);
        }
      }
      break;
    }
    case "live":
      // the call's own views follow its frames; the conversation changes only with the history asked for here
      if (event.frame.t === "live.error" && event.frame.reason === "wrong_conversation") askForHistory(slot, true);
      return;
    case "session_opened": {
      const key = event.frame.session_key;
      leaveShownSession(host, slot);
      if (s.activeSessionKey && s.activeSessionKey !== key) s.retiredSessionKeys.add(s.activeSessionKey);
      s.retiredSessionKeys.delete(key);
      s.newSessionPending = false;
      s.sessionEpoch += 1;
      s.requestedHistory = new Map();
      s.openedSession = "current";
      s.activeSessionKey = key;
      s.messages = [];
      s.archiveMessages = [];
      s.archiveMore = false;
      s.liveState = null;
      s.typing = false;
      s.typingStatus = null;
      s.pendingActionIds = new Set();
      host.approvalsOf(slot).clear();
      s.pendingAttention = null;
      restoreCards(host, slot, key);
      askForHistory(slot, true);
      break;
    }
    case "history":
      if (!applyHistory(host, slot, event.frame)) return;
      break;
    case "approval":
    case "clarify": {
      // a request answered here already (the agent sent it again, say after a reconnect) stays answered
      if (s.messages.some((m) => isCardOf(m, event.frame.id) && isAnsweredCard(m))) return;
      const card = actionCard(host, event.frame);
      s.pendingActionIds.add(card.id);
      if (event.type === "approval") host.approvalsOf(slot).add(card.id);
      s.pendingAttention = host.approvalsOf(slot).size > 0 ? "approval" : event.type;
      append(slot, card);
      break;
    }
    case "confirm_result": {
      const { id, choice, success } = event.frame;
      if (success === true) settleCard(host, slot, id, { slashResult: choice });
      else reopenCard(host, slot, id);
      break;
    }
    case "image":
    case "document":
    case "voice":
      receiveMedia(host, slot, event);
      break;
    case "transcript": {
      const { for_id: forId, text } = event.frame;
      s.messages = s.messages.map((m) => (m.id === forId && carriesFiles(m) ? { ...m, transcript: text } : m));
      break;
    }
    case "ack": {
      const id = event.frame.id;
      if (s.messages.some((m) => m.id === id)) {
        s.messages = s.messages.map((m) => (m.id === id ? { ...m, status: "sent" } : m));
      }
      break;
    }
    case "draft": {
      const { id: draftId, text } = event.frame;
      append(slot, { id: `draft-${String(draftId)}`, role: "assistant", kind: "text", content: text, draft: true, createdAt: "", ts: host.now() });
      break;
    }
    case "message":
      receiveMessage(host, slot, event.frame);
      break;
    case "tasks_result":
    case "devices_list_result":
    case "channels_result":
    case "picker": {
      const tables = tablesAfter(slot.tables, event);
      if (tables === null) return;
      slot.tables = tables;
      break;
    }
    default:
      // the frames the slot keeps nothing of change nothing on screen
      return;
  }
  host.changed(slot);
}
