// The fake agent's conversations: per device a set of sessions whose rows carry "db-<key>-<n>"
// ids (the desktop's own id as client_id on user rows), pages of history, the session list (each
// session dated by its last row, an empty one by its start), opening a session, the reset answer to
// "/new" (a command, kept out of the rows), deduplication of a message id sent twice (when
// the agent offers "outbox_v1"), and what a test pushes: typing, drafts, cards and media. With
// `streamReplies` its replies stream in as drafts and "/stop" (then a command too) ends one. It can be
// told to withhold acknowledgements, drop the connection right after a message or instead of taking
// it, and replay frames after the next reconnect.
import type { AgentRequests } from "./agentRequests";
import type { AgentBehaviour } from "./agent";
import type { AgentSession, Frame } from "./agentSession";
import { ReplyStreaming, STOP_COMMAND, TRIAL_STREAM_TIMINGS, type StreamTimings } from "./agentStreaming";

export const RESET_REPLY = "\u2728 Session reset! Starting fresh.";

export interface ConversationRow {
  id: string;
  role: "user" | "assistant";
  text: string;
  ts: number;
  client_id?: string;
}

interface DeviceConversation {
  sessions: Map<string, ConversationRow[]>;
  /** When each session began, in seconds: the time an empty session is listed with. */
  startedTs: Map<string, number>;
  current: string;
  counter: number;
  /** Frames sent (with queued: true) after the next welcome of this device. */
  replay: Frame[];
}

/** The id the agent gives the `counter`-th row it stores, in the session `key`. */
function storedRowId(key: string, counter: number): string {
  return `db-${key}-${counter}`;
}

export class AgentConversations {
  private readonly devices = new Map<string, DeviceConversation>();
  /** Message ids whose ack the agent keeps to itself (the message is still stored). */
  readonly withheldAcks = new Set<string>();
  /** Withhold every ack. */
  withholdAllAcks = false;
  /** Close the connection right after the next message (after storing and acknowledging it). */
  dropAfterNextMessage = false;
  /** Close the connection when the next message arrives, neither storing nor acknowledging it (lost on the way). */
  dropOnNextMessage = false;
  /** Neither store nor acknowledge nor answer any message, and keep the connection (each is lost on the way). */
  loseMessages = false;
  /** Every "msg" the agent received, duplicates included, in order. */
  readonly received: Frame[] = [];
  /** Streams the replies as drafts when set; null: each reply is sent finished at once. */
  streaming: ReplyStreaming | null = null;
  /**
   * When set, the rows every history answer carries in place of the stored ones, as an agent whose
   * store holds rows of any form sends them (a row without a time, one that is no object).
   */
  storedHistory: ((sessionKey: string) => unknown[]) | null = null;

  constructor(
    private readonly requests: AgentRequests,
    private readonly behaviour: () => AgentBehaviour,
    private readonly liveSession: (deviceId: string) => AgentSession | undefined,
  ) {}

  /** From now on the replies stream in as drafts, and "/stop" ends the running one. */
  streamReplies(timings: StreamTimings = TRIAL_STREAM_TIMINGS): ReplyStreaming {
    this.streaming ??= new ReplyStreaming(this, timings);
    return this.streaming;
  }

  of(deviceId: string): DeviceConversation {
    let device = this.devices.get(deviceId);
    if (!device) {
      device = { sessions: new Map([["main", []]]), startedTs: new Map([["main", Date.now() / 1000]]), current: "main", counter: 0, replay: [] };
      this.devices.set(deviceId, device);
    }
    return device;
  }

  /** Adds a row to a session (the current one by default) and returns it. */
  addRow(deviceId: string, row: Omit<ConversationRow, "id"> & { id?: string }, sessionKey?: string): ConversationRow {
    const device = this.of(deviceId);
    const key = sessionKey ?? device.current;
    device.counter += 1;
    const full: ConversationRow = { ...row, id: row.id ?? storedRowId(key, device.counter) };
    // in place: an agent that says 10,000 things must not copy its session 10,000 times
    const rows = device.sessions.get(key);
    if (rows) rows.push(full);
    else device.sessions.set(key, [full]);
    return full;
  }

  /** The id the `ahead`-th row added from now on to the device's current session will get. */
  upcomingRowId(deviceId: string, ahead = 1): string {
    const device = this.of(deviceId);
    return storedRowId(device.current, device.counter + ahead);
  }

  /** Makes another session current (as when the agent moves on by itself). */
  switchSession(deviceId: string, key: string): void {
    const device = this.of(deviceId);
    if (!device.sessions.has(key)) {
      device.sessions.set(key, []);
      device.startedTs.set(key, Date.now() / 1000);
    }
    device.current = key;
  }

  currentSession(deviceId: string): string {
    return this.of(deviceId).current;
  }

  rows(deviceId: string, key?: string): ConversationRow[] {
    const device = this.of(deviceId);
    return device.sessions.get(key ?? device.current) ?? [];
  }

  /** Sends a frame to the device's live connection now; false when it has none. */
  push(deviceId: string, frame: Frame): boolean {
    const session = this.liveSession(deviceId);
    if (!session) return false;
    session.send(frame);
    return true;
  }

  /** Seals frames for the device's live connection now, to go out through `releaseAhead`; false when it has none. */
  sealAhead(deviceId: string, frames: Frame[]): boolean {
    const session = this.liveSession(deviceId);
    session?.sealAhead(frames);
    return session !== undefined;
  }

  /** Sends the next `count` of the frames sealed ahead; how many are left (0 without a connection). */
  releaseAhead(deviceId: string, count: number): number {
    return this.liveSession(deviceId)?.releaseAhead(count) ?? 0;
  }

  /** An agent message stored in the current session and sent now. */
  say(deviceId: string, text: string, extra: Frame = {}): ConversationRow {
    const row = this.addRow(deviceId, { role: "assistant", text, ts: Date.now() / 1000 });
    this.push(deviceId, { t: "msg", id: row.id, role: "assistant", text, ts: row.ts, ...extra });
    return row;
  }

  /** Frames to deliver, marked queued, after the device's next welcome. */
  replayAfterReconnect(deviceId: string, frames: Frame[]): void {
    this.of(deviceId).replay.push(...frames);
  }

  welcomed(session: AgentSession): void {
    if (!session.deviceId) return;
    const device = this.of(session.deviceId);
    for (const frame of device.replay.splice(0)) session.send({ ...frame, queued: true });
  }

  /** Answers the conversation frames; false for every other frame. */
  handle(frame: Frame, session: AgentSession): boolean {
    const deviceId = session.deviceId;
    if (!deviceId) return false;
    switch (frame.t) {
      case "msg":
        this.message(frame, session, deviceId);
        return true;
      case "history":
        session.send(this.history(deviceId, frame));
        return true;
      case "sessions":
        session.send(this.sessionList(deviceId, frame));
        return true;
      case "session_open": {
        const key = String(frame.session_key ?? "");
        this.switchSession(deviceId, key);
        session.send({ t: "session_opened", session_key: key });
        return true;
      }
      default:
        return false;
    }
  }

  private message(frame: Frame, session: AgentSession, deviceId: string): void {
    this.received.push(frame);
    if (this.dropOnNextMessage) {
      this.dropOnNextMessage = false;
      session.socket.terminate();
      return;
    }
    if (this.loseMessages) return;
    const id = typeof frame.id === "string" ? frame.id : "";
    const duplicate = id !== "" && this.requests.seenMessageIds.has(id) && this.behaviour().features.includes("outbox_v1");
    if (id) this.requests.noteMessage(id);
    const text = String(frame.text ?? "");
    const reset = text.trim() === "/new";
    const stop = this.streaming !== null && text.trim() === STOP_COMMAND;
    if (!duplicate && !reset && !stop) {
      // a reply still streaming comes before the next message in the conversation
      this.streaming?.complete(deviceId);
      this.addRow(deviceId, { role: "user", text, ts: Date.now() / 1000, client_id: id || undefined });
    }
    if (id && !this.withholdAllAcks && !this.withheldAcks.has(id)) session.send({ t: "ack", id });
    if (!duplicate) {
      if (reset) {
        // a reply still streaming ends in the session it began in
        this.streaming?.stop(deviceId);
        const device = this.of(deviceId);
        const key = `s${device.sessions.size + 1}`;
        this.switchSession(deviceId, key);
        this.say(deviceId, RESET_REPLY);
      } else if (stop) {
        this.streaming?.stop(deviceId);
      } else {
        const reply = this.behaviour().reply?.(text);
        if (reply && this.streaming) this.streaming.start(deviceId, ReplyStreaming.replyFor(text, reply));
        else if (reply) this.say(deviceId, reply);
      }
    }
    if (this.dropAfterNextMessage) {
      this.dropAfterNextMessage = false;
      session.socket.terminate();
    }
  }

  private history(deviceId: string, frame: Frame): Frame {
    const device = this.of(deviceId);
    const key = typeof frame.session_key === "string" && frame.session_key ? frame.session_key : device.current;
    const limit = typeof frame.limit === "number" ? frame.limit : 50;
    const before = typeof frame.before_ts === "number" ? frame.before_ts : Number.POSITIVE_INFINITY;
    const older = (device.sessions.get(key) ?? []).filter((row) => row.ts < before);
    const page = older.slice(Math.max(0, older.length - limit));
    const messages = this.storedHistory?.(key) ?? page.map((row) => ({ ...row }));
    return { t: "history", session_key: key, messages, has_more: this.storedHistory === null && older.length > page.length };
  }

  private sessionList(deviceId: string, frame: Frame): Frame {
    const device = this.of(deviceId);
    const limit = typeof frame.limit === "number" ? frame.limit : 30;
    const items = [...device.sessions.entries()].slice(-limit).map(([key, rows]) => ({
      session_key: key,
      title: rows[0]?.text ?? key,
      active: key === device.current,
      last_ts: rows.at(-1)?.ts ?? device.startedTs.get(key) ?? 0,
    }));
    return { t: "sessions", items };
  }
}
