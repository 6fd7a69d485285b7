// The render-ready views the screens draw of an agent (its summary and its message views), and the
// keyed picture of every agent at once that `snapshotOf` (desktopStore.ts) makes of the store's state.
import { displayAgentLabel, isEndToEnd } from "../connection/agents/agentIndex";
import type { AgentDetail } from "./agents/agentDetail";
import type { SlotReading } from "./agents/agentSlot";
import { attachmentViewsOf } from "./media/attachmentViews";
import { answeredChoice, answeredDecision, isAnsweredCard, isApprovalCard, isCard, offeredDecisions, timeOfMessage, type ChatMessage } from "./chatMessage";
import type { AgentChannels, AgentTask, ModelPickerFrame, PairedDevice } from "./agents/controllerTables";
import type { AgentSummary, AgentTransport, MessageView } from "./viewRecords";
import { displayName } from "./displayName";
import type { LeftOut } from "./agents/listBounds";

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

export function summaryOf(slot: SlotReading, online: boolean, unread: number, pendingApprovals: number): AgentSummary {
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

export function messageViewOf(message: ChatMessage, agentId: string, sessionId: string): MessageView {
  const createdAt = timeOfMessage(message);
  const view: MessageView = {
    id: message.id,
    agentId,
    sessionId,
    text: message.content,
    role: message.role === "session_meta" ? "system" : (message.role as MessageView["role"]),
  };
  if (createdAt !== undefined) view.createdAt = createdAt;
  if (message.role === "user" && message.status !== undefined) view.status = message.status;
  const attachments = attachmentViewsOf(message, agentId);
  if (attachments.length > 0) view.attachments = attachments;
  if (!isCard(message)) return view;
  const action = message.actionFrame;
  const answered = isAnsweredCard(message);
  if (isApprovalCard(action)) {
    const status = answered ? answeredDecision(message) : "pending";
    view.approval = { id: action.id, title: action.description ?? "", kind: "approval", status, createdAt, decisions: offeredDecisions(action) };
    if (action.command !== undefined) view.approval.command = action.command;
  } else {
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
