// The one object between the screens and the agents: it owns the agent pool and the store the
// screens read (desktopStore.ts), and carries the user's actions (chat messages with attachments,
// approval answers, the conversation's commands, model, task, channel, device and archive requests,
// the live call) to the agents' connections. It is the screens' only way to the wire: they never
// hold a connection. The requests it sends as they stand are the request table's commands
// (agentCommands.ts). A request to an agent that is not connected fails with "Агент не подключён".
// It listens to no connection itself: each agent's one receive step is the pool's, and the
// controller hears of what changed through the pool.
import type { AgentConnectionStore } from "../connection/agents/agentIndex";
import { AgentStore } from "../connection/agents/agentStore";
import type { FavoriteModel } from "../connection/protocol/frames";
import type { AgentConnection } from "../connection/agentConnection";
import { OrvSocket } from "../connection/orvSocket";
import type { PairingTarget } from "../connection/pairing/pairingInput";
import type { PlatformPorts } from "../connection/platform/platformPorts";
import type { Unsubscribe } from "../connection/socketTypes";
import { AgentPool, type AgentPoolOptions } from "./agents/agentPool";
import { UnsentShelf } from "./agents/keptUnsent";
import { AgentCommandBase } from "./agentCommands";
import { resendable, walkAttachments, type BlobLookup } from "./media/attachmentWalk";
import { decisionChoice, isAnsweredCard, isCardOf, type ActionChoice, type ActionFrame, type ChatMessage } from "./chatMessage";
import type { DesktopSnapshot } from "./desktopSnapshot";
import type { Held } from "./held";
import { DesktopStore, snapshotOf } from "./desktopStore";
import { createLiveVoiceCall, type LiveVoiceCall, type LiveVoiceCallDeps } from "./call/liveVoiceCall";
import { pageObjectUrls } from "./media/objectUrls";
import type { AgentSummary, ApprovalDecision, SendMessageRequest } from "./viewRecords";
import type { WindowShelf } from "./windowShelf";

export const DESKTOP_DEVICE_NAME = "Orv Desktop";
export const NOT_CONNECTED = "Агент не подключён";

/** Why an answer did not go out: the request offers no such choice (or is gone). */
export const ANSWER_NOT_OFFERED = "Агент не предлагает такого ответа";

/** Why an answer did not go out: the request has its answer already. */
export const ALREADY_ANSWERED = "На этот запрос уже дан ответ";

export interface DesktopControllerOptions {
  ports: PlatformPorts;
  /** The connection of each agent; an `OrvSocket` over `ports` by default. */
  createSocket?: (store: AgentConnectionStore) => AgentConnection;
  deviceName?: string;
  /** Milliseconds since the epoch; the page's clock by default. */
  now?: () => number;
  /** The Blob behind one of the page's object URLs; the page's registry by default. */
  blobFor?: BlobLookup;
  /** The pool's outbox and media hooks, for tests. */
  pool?: Pick<AgentPoolOptions, "createOutbox" | "persistMedia">;
  /** Where the messages still unacknowledged outlive the page (the window's session storage); none by default. */
  shelf?: WindowShelf;
}

export class DesktopController extends AgentCommandBase {
  /** Reached only by the controller's methods (and tests, through `controllerInternals.ts`). */
  private readonly pool: AgentPool;
  readonly name: string;
  booted = false;
  /** What the screens read: one record per agent, made again only for what changed. */
  readonly store: DesktopStore;
  private readonly listeners = new Set<() => void>();
  private readonly clockNow: () => number;
  private readonly blobFor: BlobLookup;
  private readonly unsent: UnsentShelf;

  constructor(options: DesktopControllerOptions) {
    super();
    const { ports } = options;
    this.name = options.deviceName ?? DESKTOP_DEVICE_NAME;
    this.clockNow = options.now ?? (() => Date.now());
    this.blobFor = options.blobFor ?? ((url) => pageObjectUrls().blobFor(url));
    this.pool = new AgentPool({
      ...options.pool,
      store: new AgentStore({ ports }),
      createSocket: options.createSocket ?? ((store) => new OrvSocket({ store, ports })),
      now: this.clockNow,
    });
    this.store = new DesktopStore(this.pool, () => this.booted);
    this.unsent = new UnsentShelf(options.shelf);
    this.pool.subscribe(() => {
      this.unsent.settle((agentId) => this.pool.readSlot(agentId)?.state.messages);
      this.emit();
    });
  }

  subscribe(listener: () => void): Unsubscribe {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Loads the paired agents and connects them, and shows again, as not delivered, the messages an
   * earlier page of this window sent that no agent acknowledged; a failure leaves the controller unbooted.
   */
  async boot(): Promise<void> {
    await this.pool.boot(this.name);
    for (const [agentId, messages] of this.unsent.takeEarlier()) for (const message of messages) this.pool.append(agentId, message);
    this.booted = true;
    this.emit();
  }

  /** Pairs one new agent; the pool's pairing errors pass through unchanged. */
  async pairTarget(target: PairingTarget): Promise<AgentSummary | undefined> {
    const slot = await this.pool.pairNewAgent(target.server, target.ticket, this.name, target.room, target.spk);
    return this.getSnapshot().agents.find((agent) => agent.id === slot.deviceId);
  }

  async removeAgent(agentId: string): Promise<void> {
    await this.pool.removeAgent(agentId);
  }

  /** Every agent at once as one keyed picture, fresh containers on each call (see `snapshotOf`). */
  getSnapshot(): DesktopSnapshot {
    return snapshotOf(this.store.getState());
  }

  /** Makes the agent the one the window shows; false for an unknown agent or while a voice note records. */
  setActiveAgent(agentId: string): boolean {
    return this.pool.setActive(agentId);
  }

  /** Asks the agent for the page before its current session's oldest row; false when nothing went out. */
  loadOlderHistory(agentId: string): boolean {
    return this.pool.loadOlderHistory(agentId);
  }

  /** Takes the one live call for the agent; false while another agent holds it or records a voice note. */
  acquireLiveVoice(agentId: string): boolean {
    return this.pool.acquireLiveVoice(agentId);
  }

  releaseLiveVoice(agentId: string): void {
    this.pool.releaseLiveVoice(agentId);
  }

  /** The agent's connection, when it is connected; else "Агент не подключён". */
  protected socket(agentId: string): AgentConnection {
    const socket = this.pool.getSocket(agentId);
    if (!socket || socket.getState() !== "connected") throw new Error(NOT_CONNECTED);
    return socket;
  }

  /**
   * Sends one chat message with its attachments and appends the echo, which keeps what was sent
   * ("sending" until the agent's ack makes it "sent", or a lost connection "failed"). Nothing is
   * sent or appended on a failure.
   */
  async sendMessage(request: SendMessageRequest): Promise<void> {
    const s = this.socket(request.agentId);
    const { inline, uploadIds, kept } = await walkAttachments(s, request.attachments ?? [], this.blobFor);
    const id = s.sendMessage(request.text, inline, uploadIds);
    const now = this.clockNow();
    const echo: ChatMessage = { id, kind: "text", role: "user", content: request.text, createdAt: new Date(now).toISOString(), ts: now, status: "sending" };
    if (kept.length > 0) echo.attachments = kept;
    this.pool.append(request.agentId, echo);
    this.unsent.add(request.agentId, echo);
  }

  /**
   * Sends a message that failed once more, with its text, its attachments and its own id (the agent
   * takes a repeated id once); it shows as sending again. Nothing happens for a message that is not
   * the user's failed one; offline it fails with "Агент не подключён" and stays failed.
   */
  async retryMessage(agentId: string, messageId: string): Promise<void> {
    const failed = (): Held<ChatMessage> | undefined =>
      this.pool.readSlot(agentId)?.state.messages.find((m) => m.id === messageId && m.role === "user" && m.status === "failed");
    const message = failed();
    if (!message) return;
    const s = this.socket(agentId);
    const { inline, uploadIds } = await walkAttachments(s, (message.attachments ?? []).map(resendable), this.blobFor);
    // the walk may have waited for uploads: only a message still failed goes out
    if (!failed()) return;
    s.sendMessage(message.content, inline, uploadIds, message.replyTo, message.id);
    this.pool.markResent(agentId, message.id);
  }

  /**
   * Answers an approval card with the request's choice for the decision. Returns once the answer
   * went out, and the card shows it answered from then on; throws the reason ("Агент не подключён",
   * `ANSWER_NOT_OFFERED` when the request has no such choice, `ALREADY_ANSWERED` when it has its
   * answer) when it did not.
   */
  respondApproval(agentId: string, approvalId: string, decision: ApprovalDecision): void {
    this.answerCard(agentId, approvalId, (frame) => decisionChoice(frame, decision));
  }

  /** Answers a clarification card with its first choice labelled `label`; throws as `respondApproval`. */
  answerClarify(agentId: string, clarifyId: string, label: string): void {
    this.answerCard(agentId, clarifyId, (frame) => frame.choices.find((choice) => choice.label === label));
  }

  /** A request takes one answer: once one went out (or the agent confirmed one), it refuses the next. */
  private answerCard(agentId: string, actionId: string, pick: (frame: Held<ActionFrame>) => ActionChoice | undefined): void {
    const card = this.pool.readSlot(agentId)?.state.messages.find((m) => isCardOf(m, actionId));
    if (card && isAnsweredCard(card)) throw new Error(ALREADY_ANSWERED);
    const choice = card ? pick(card.actionFrame) : undefined;
    if (!choice) throw new Error(ANSWER_NOT_OFFERED);
    this.socket(agentId).sendCallback(choice.data);
    this.pool.markAnswered(agentId, actionId, choice.data);
  }

  // ---- the conversation's commands ----

  /** Marks that the user asked for a new session, so the agent's next history starts one, then sends "/new". */
  newSession(agentId: string): void {
    this.pool.beginNewSession(agentId);
    this.socket(agentId).sendText("/new");
  }

  /** Asks the agent to stop the reply it is writing ("/stop"). */
  stopReply(agentId: string): void {
    this.socket(agentId).sendText("/stop");
  }

  // ---- the model picker ----

  /** Asks the agent for its model picker ("/model"). */
  requestModels(agentId: string): void {
    this.socket(agentId).sendText("/model");
  }

  /** Chooses a model through the agent's stored picker, else with the "/model" command. */
  selectModel(agentId: string, model: FavoriteModel): void {
    const socket = this.socket(agentId);
    const pickerId = this.pool.readSlot(agentId)?.tables.picker?.id;
    if (pickerId !== undefined) socket.sendPick(pickerId, model.id, model.provider);
    else socket.sendText(`/model ${model.id}`);
  }

  /** Sets the reasoning level with the "/reasoning" command. */
  setReasoning(agentId: string, level: string): void {
    this.socket(agentId).sendText(`/reasoning ${level}`);
  }

  // ---- the external channels ----

  testMailChannel(agentId: string, channelId: string): void {
    this.socket(agentId).testMailChannel({ id: channelId });
  }

  startTelegramLogin(agentId: string): void {
    this.socket(agentId).startTelegramQrLogin();
  }

  verifyTelegramLogin(agentId: string, loginId: string, password: string): void {
    this.socket(agentId).verifyTelegramLogin({ login_id: loginId, password });
  }

  /** Pairs WhatsApp by QR, or by a code for `phone` when one is given. */
  startWhatsAppPairing(agentId: string, phone?: string): void {
    this.socket(agentId).startWhatsAppPairing(phone === undefined ? { mode: "qr" } : { mode: "code", phone });
  }

  // ---- the archive ----

  /** Fetches one archived file from the agent; resolves with the path of the local copy. */
  async downloadArchivedFile(agentId: string, fileId: string): Promise<string> {
    return this.socket(agentId).requestFile(fileId);
  }

  /** Starts the agent's live call over its connection (see `createLiveVoiceCall`). */
  createLiveCall(
    agentId: string,
    onChange: () => void,
    captureGate: () => boolean,
    deps: Omit<LiveVoiceCallDeps, "socketOf" | "releaseLiveVoice">,
  ): LiveVoiceCall {
    return createLiveVoiceCall(agentId, onChange, captureGate, {
      ...deps,
      socketOf: (id) => this.socket(id),
      releaseLiveVoice: (id) => this.releaseLiveVoice(id),
    });
  }
}
