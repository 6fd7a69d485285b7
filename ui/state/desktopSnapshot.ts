// The render-ready picture of every agent that the screens draw, and all they read of the agents:
// built from the pool and the controller's tables on every call, so a screen never holds a record
// the state keeps editing. What did not change is handed on: a message's view is kept as long as the
// pool keeps the message's record, an agent's list of views as long as the pool keeps its list of
// messages, and an agent's detail (sessions, typing, model, features…) while its fields stay.
import { displayAgentLabel, isEndToEnd } from "../connection/agentIndex";
import { cachedAgentDetail, type AgentDetail } from "./agentDetail";
import type { AgentPool } from "./agentPool";
import type { AgentSlot } from "./agentSlot";
import { attachmentViewsOf } from "./attachmentViews";
import { answeredChoice, answeredDecision, isAnsweredCard, isApprovalCard, offeredDecisions, type ChatMessage } from "./chatMessage";
import type { AgentChannels, AgentTask, ControllerTables, ModelPickerFrame, PairedDevice } from "./controllerTables";
import type { AgentSummary, AgentTransport, MessageView } from "./viewRecords";
import { displayName } from "./displayName";
import type { LeftOut } from "./listBounds";
import { appendedTo, handOut } from "./messageIndex";

export interface DesktopSnapshot {
  booted: boolean;
  /** In the pool's slot order. */
  agents: AgentSummary[];
  /** The empty text when there is no active agent. */
  activeAgentId: string;
  messagesByAgent: Record<string, MessageView[]>;
  detailsByAgent: Record<string, AgentDetail>;
  /** The agent's last model picker. */
  pickersByAgent: Record<string, ModelPickerFrame>;
  tasksByAgent: Record<string, AgentTask[]>;
  channelsByAgent: Record<string, AgentChannels>;
  devicesByAgent: Record<string, PairedDevice[]>;
  /** Per agent, how many entries of its models, tasks, devices and channels were past their bounds. */
  leftOutByAgent: Record<string, LeftOut>;
}

/** How an agent is reached, judged from its current (or last attempted) server address. */
export function transportOf(online: boolean, activeServer: string): AgentTransport {
  if (!online) return "offline";
  if (/relay.*se/i.test(activeServer)) return "relay-se";
  return /relay/i.test(activeServer) ? "relay-ru" : "lan";
}

function summaryOf(slot: AgentSlot, online: boolean, unread: number, pendingApprovals: number): AgentSummary {
  const summary: AgentSummary = {
    id: slot.deviceId,
    name: displayName(displayAgentLabel(slot.profile)),
    online,
    unreadCount: unread,
    pendingApprovals,
    transport: transportOf(online, slot.state.activeServer),
  };
  if (!isEndToEnd(slot.profile)) summary.notEndToEnd = true;
  if (slot.state.rtt !== null) summary.latencyMs = slot.state.rtt;
  const live = slot.state.liveState;
  if (live?.model !== undefined) summary.model = live.model;
  if (live?.provider !== undefined) summary.provider = live.provider;
  return summary;
}

function messageTime(message: ChatMessage): number {
  return typeof message.ts === "number" ? message.ts : Date.parse(message.createdAt);
}

export function messageViewOf(message: ChatMessage, agentId: string, sessionId: string): MessageView {
  const createdAt = messageTime(message);
  const view: MessageView = {
    id: message.id,
    agentId,
    sessionId,
    text: message.content,
    role: message.role === "session_meta" ? "system" : (message.role as MessageView["role"]),
    createdAt,
  };
  if (message.role === "user" && message.status !== undefined) view.status = message.status;
  const attachments = attachmentViewsOf(message);
  if (attachments.length > 0) view.attachments = attachments;
  const action = message.actionFrame;
  const answered = isAnsweredCard(message);
  if (action && isApprovalCard(action)) {
    const status = answered ? answeredDecision(message) : "pending";
    view.approval = { id: action.id, title: action.description ?? "", kind: "approval", status, createdAt, decisions: offeredDecisions(action) };
    if (action.command !== undefined) view.approval.command = action.command;
  } else if (action) {
    view.clarify = {
      id: action.id,
      question: action.question ?? "",
      choices: action.choices.map((choice) => choice.label),
      status: answered ? "answered" : "pending",
    };
    const selected = answered ? answeredChoice(message)?.label : undefined;
    if (selected !== undefined) view.clarify.selected = selected;
  }
  return view;
}

// The view of a message record, kept while the record stays: the pool replaces a record whenever
// it changes, so a snapshot after an unrelated change hands the screens the same views, and what
// they keep per view (parsed blocks, artifacts, drawn bubbles) stays valid.
const views = new WeakMap<ChatMessage, MessageView>();

function cachedMessageView(message: ChatMessage, agentId: string, sessionId: string): MessageView {
  const kept = views.get(message);
  if (kept !== undefined && kept.agentId === agentId && kept.sessionId === sessionId) return kept;
  const view = messageViewOf(message, agentId, sessionId);
  views.set(message, view);
  return view;
}

interface ViewList {
  readonly messages: readonly ChatMessage[];
  readonly sessionId: string;
  readonly views: MessageView[];
}

// Each slot's last list of views: the same list while the messages are the same array, and after a
// change the views of the unchanged front are copied at once (replies appended to a long
// conversation cost no compare at all when the pool made the array by appending them, else one
// compare per message, never one view lookup each).
const viewLists = new WeakMap<AgentSlot, ViewList>();

function messageViewsOf(slot: AgentSlot): MessageView[] {
  const { activeSessionKey: sessionId } = slot.state;
  const messages = handOut(slot.state.messages);
  const last = viewLists.get(slot);
  if (last !== undefined && last.messages === messages && last.sessionId === sessionId) return last.views;
  let kept = 0;
  if (last !== undefined && last.sessionId === sessionId) {
    const before = last.messages;
    if (appendedTo(messages) === before) kept = before.length;
    else {
      const end = Math.min(before.length, messages.length);
      while (kept < end && before[kept] === messages[kept]) kept += 1;
    }
  }
  const fresh: MessageView[] = [];
  for (let i = kept; i < messages.length; i += 1) fresh.push(cachedMessageView(messages[i]!, slot.deviceId, sessionId));
  // one copy of the kept front, of the exact size (see `appended`)
  const front = kept === 0 ? [] : kept === last!.views.length ? last!.views : last!.views.slice(0, kept);
  const views = front.concat(fresh);
  viewLists.set(slot, { messages, sessionId, views });
  return views;
}

export function buildSnapshot(pool: AgentPool, tables: ControllerTables, booted: boolean): DesktopSnapshot {
  const agents: AgentSummary[] = [];
  const messagesByAgent: Record<string, MessageView[]> = {};
  const detailsByAgent: Record<string, AgentDetail> = {};
  for (const status of pool.statusByAgent()) {
    const slot = pool.getSlot(status.agentId);
    if (!slot) continue;
    agents.push(summaryOf(slot, status.online, status.unread, status.pendingApprovals));
    messagesByAgent[slot.deviceId] = messageViewsOf(slot);
    detailsByAgent[slot.deviceId] = cachedAgentDetail(slot);
  }
  return {
    booted,
    agents,
    activeAgentId: pool.activeDeviceId ?? "",
    messagesByAgent,
    detailsByAgent,
    // copies of the keyed records (each agent's entry is replaced, never edited, so sharing it is safe)
    tasksByAgent: { ...tables.tasksByAgent },
    channelsByAgent: { ...tables.channelsByAgent },
    devicesByAgent: { ...tables.devicesByAgent },
    pickersByAgent: { ...tables.pickers },
    leftOutByAgent: { ...tables.leftOutByAgent },
  };
}
