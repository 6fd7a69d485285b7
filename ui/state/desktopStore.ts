// What the screens read of the agents: one immutable state, made of one immutable record per agent.
// A record is made again only when its agent's version moved (the agent's receive step or an action
// on it changed something), and keeps every part whose sources stayed: the message views while the
// messages stay, each message's view while its record stays, the summary and the detail while their
// fields stay. So an agent that did not change keeps its record object, and a screen that reads only
// that agent sees nothing new. The state is made again only when the pool's version moved.
//
// Making a record hands out the agent's message array to the agent's message log: from then on it
// never changes (the receive step's next append copies it), while appends between two reads of the
// store grow it in place. A burst of messages between two drawings therefore costs one copy of the
// conversation, and the log tells which array the new one was appended to.
import { agentDetailOf, type AgentDetail } from "./agents/agentDetail";
import type { SlotHandOut, SlotReading, SlotStateReading } from "./agents/agentSlot";
import type { ChatMessage } from "./chatMessage";
import type { AgentChannels, AgentTask, ModelPickerFrame, PairedDevice } from "./agents/controllerTables";
import { messageViewOf, summaryOf, type DesktopSnapshot } from "./desktopSnapshot";
import type { LeftOut } from "./agents/listBounds";
import type { AgentSummary, MessageView } from "./viewRecords";
import { waitingApprovals } from "./agents/sessionMemory";

/** Everything the screens show of one agent, as of its `version`. */
export interface AgentRecord {
  readonly id: string;
  readonly version: number;
  readonly summary: AgentSummary;
  readonly messages: MessageView[];
  readonly detail: AgentDetail;
  readonly picker: ModelPickerFrame | undefined;
  readonly tasks: AgentTask[] | undefined;
  readonly channels: AgentChannels | undefined;
  readonly devices: PairedDevice[] | undefined;
  /** How many entries of its models, tasks, devices and channels were past their bounds; absent before the first answer. */
  readonly leftOut: LeftOut | undefined;
}

export interface DesktopState {
  /** The pool's version this state was made at. */
  readonly version: number;
  readonly booted: boolean;
  /** The empty text when there is no active agent. */
  readonly activeAgentId: string;
  /** In the pool's slot order; the same array while no summary changed. */
  readonly agents: readonly AgentSummary[];
  readonly records: ReadonlyMap<string, AgentRecord>;
}

/** What the store reads of the agent pool: its slots, as nothing it could change. */
export interface SlotSource {
  readonly version: number;
  readonly activeDeviceId: string | null;
  readonly slots: ReadonlyMap<string, SlotReading>;
  /** What the agent's record keeps of its slot: the message array (from now on never edited) and the tables. */
  handOut(deviceId: string): SlotHandOut;
}

/** What a record was made from, kept beside it to make the next one from. */
interface Made {
  readonly slot: SlotReading;
  readonly record: AgentRecord;
  readonly messages: readonly ChatMessage[];
  readonly sessionId: string;
  readonly detailInputs: readonly unknown[];
}

/** The slot fields a detail is made of, in a fixed order (kept to compare with the next time). */
function detailInputsOf(state: SlotStateReading, messages: readonly ChatMessage[]): readonly unknown[] {
  return [
    state.sessions,
    state.sessionsLeftOut,
    messages,
    state.activeSessionKey,
    state.openedSession,
    state.typing,
    state.historyMore,
    state.liveState,
    state.welcome,
    state.sessionMemory.seenWords,
  ];
}

/** Two flat records with the same fields of the same values. */
function sameFields(a: object, b: object): boolean {
  const before = a as Record<string, unknown>;
  const after = b as Record<string, unknown>;
  const keys = Object.keys(after);
  return keys.length === Object.keys(before).length && keys.every((key) => Object.is(before[key], after[key]));
}

const sameInputs = (a: readonly unknown[], b: readonly unknown[]): boolean => a.every((input, index) => input === b[index]);

export class DesktopStore {
  private readonly made = new Map<string, Made>();
  // The view of a message record, kept while the record stays: the pool replaces a record whenever
  // it changes, so what the screens keep per view (parsed blocks, artifacts, drawn bubbles) stays
  // valid, also for a record that moved.
  private readonly views = new WeakMap<ChatMessage, MessageView>();
  private state: DesktopState | null = null;

  constructor(
    private readonly source: SlotSource,
    private readonly isBooted: () => boolean,
  ) {}

  /** The state now: the same object while the pool's version and the boot stay. */
  getState(): DesktopState {
    const version = this.source.version;
    const booted = this.isBooted();
    const last = this.state;
    if (last !== null && last.version === version && last.booted === booted) return last;
    const records = new Map<string, AgentRecord>();
    const agents: AgentSummary[] = [];
    for (const slot of this.source.slots.values()) {
      const deviceId = slot.deviceId;
      const record = this.recordOf(slot);
      records.set(deviceId, record);
      agents.push(record.summary);
    }
    for (const id of this.made.keys()) if (!records.has(id)) this.made.delete(id);
    const sameAgents = last !== null && last.agents.length === agents.length && agents.every((agent, i) => agent === last.agents[i]);
    this.state = { version, booted, activeAgentId: this.source.activeDeviceId ?? "", agents: sameAgents ? last.agents : agents, records };
    return this.state;
  }

  /** The agent's record now, or undefined for an agent the pool does not hold. */
  record(agentId: string): AgentRecord | undefined {
    return this.getState().records.get(agentId);
  }

  private recordOf(slot: SlotReading): AgentRecord {
    const before = this.made.get(slot.deviceId);
    const previous = before?.slot === slot ? before : undefined;
    if (previous !== undefined && previous.record.version === slot.version) return previous.record;
    const s = slot.state;
    const { messages, tables } = this.source.handOut(slot.deviceId);
    const sessionId = s.activeSessionKey;
    const views = this.messageViews(slot, messages, sessionId, previous);
    const detailInputs = detailInputsOf(s, messages);
    const detail = previous !== undefined && sameInputs(previous.detailInputs, detailInputs) ? previous.record.detail : agentDetailOf(s, slot.deviceId);
    const summary = summaryOf(slot, s.connection === "connected", s.unreadCount, waitingApprovals(s));
    const record: AgentRecord = {
      id: slot.deviceId,
      version: slot.version,
      summary: previous !== undefined && sameFields(previous.record.summary, summary) ? previous.record.summary : summary,
      messages: views,
      detail,
      picker: tables.picker,
      tasks: tables.tasks,
      channels: tables.channels,
      devices: tables.devices,
      leftOut: tables.leftOut,
    };
    this.made.set(slot.deviceId, { slot, record, messages, sessionId, detailInputs });
    return record;
  }

  /**
   * The agent's message views: the same list while the messages are the same array, and after a
   * change the views of the unchanged front are copied at once (replies appended to a long
   * conversation cost no compare at all when the pool made the array by appending them, else one
   * compare per message, never one view lookup each).
   */
  private messageViews(slot: SlotReading, messages: readonly ChatMessage[], sessionId: string, previous: Made | undefined): MessageView[] {
    if (previous !== undefined && previous.messages === messages && previous.sessionId === sessionId) return previous.record.messages;
    let kept = 0;
    if (previous !== undefined && previous.sessionId === sessionId) {
      const before = previous.messages;
      if (slot.messageLog.appendedTo(messages) === before) kept = before.length;
      else {
        const end = Math.min(before.length, messages.length);
        while (kept < end && before[kept] === messages[kept]) kept += 1;
      }
    }
    const fresh: MessageView[] = [];
    for (let i = kept; i < messages.length; i += 1) fresh.push(this.messageView(messages[i]!, slot.deviceId, sessionId));
    if (kept === 0) return fresh;
    // one copy of the kept front, of the exact size (see `appended`)
    const last = previous!.record.messages;
    const front = kept === last.length ? last : last.slice(0, kept);
    return front.concat(fresh);
  }

  private messageView(message: ChatMessage, agentId: string, sessionId: string): MessageView {
    const kept = this.views.get(message);
    if (kept !== undefined && kept.agentId === agentId && kept.sessionId === sessionId) return kept;
    const view = messageViewOf(message, agentId, sessionId);
    this.views.set(message, view);
    return view;
  }
}

/**
 * The whole state as one keyed picture (for the launcher, tests and benchmarks): fresh containers
 * and summaries on each call, sharing the records' lists, which never change.
 */
export function snapshotOf(state: DesktopState): DesktopSnapshot {
  const snapshot: DesktopSnapshot = {
    booted: state.booted,
    agents: state.agents.map((agent) => ({ ...agent })),
    activeAgentId: state.activeAgentId,
    messagesByAgent: {},
    detailsByAgent: {},
    pickersByAgent: {},
    tasksByAgent: {},
    channelsByAgent: {},
    devicesByAgent: {},
    leftOutByAgent: {},
  };
  for (const [id, record] of state.records) {
    snapshot.messagesByAgent[id] = record.messages;
    snapshot.detailsByAgent[id] = record.detail;
    if (record.picker !== undefined) snapshot.pickersByAgent[id] = record.picker;
    if (record.tasks !== undefined) snapshot.tasksByAgent[id] = record.tasks;
    if (record.channels !== undefined) snapshot.channelsByAgent[id] = record.channels;
    if (record.devices !== undefined) snapshot.devicesByAgent[id] = record.devices;
    if (record.leftOut !== undefined) snapshot.leftOutByAgent[id] = record.leftOut;
  }
  return snapshot;
}
