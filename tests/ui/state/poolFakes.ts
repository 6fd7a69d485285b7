// A stand-in for one agent connection as the pool uses it: listeners in subscription order, the
// requests it was asked for, and a pairing the test settles.
import type { AgentConnectionStore } from "../../../ui/connection/agents/agentIndex";
import { AgentStore } from "../../../ui/connection/agents/agentStore";
import { systemClock } from "../../../ui/connection/platform/clock";
import type { ApprovalMode, FrameOf } from "../../../ui/connection/protocol/frames";
import type { LiveClientFrame } from "../../../ui/connection/protocol/liveSchema";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import type { AgentConnection } from "../../../ui/connection/agentConnection";
import { AGENT_REQUESTS, type AgentRequests } from "../../../ui/connection/socket/socketRequests";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import type { HeardType } from "../../../ui/connection/protocol/inboundFrames";
import type { ConnectionState, RttListener, SocketEvent, SocketListener } from "../../../ui/connection/socketTypes";
import { AgentPool } from "../../../ui/state/agents/agentPool";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import type { DesktopSnapshot } from "../../../ui/state/desktopSnapshot";
import { Outbox } from "../../../ui/state/outbox/outbox";
import { FakeRequestCore, installFakeRequests } from "./fakeRequests";

/** The snapshot of a booted desktop with no agents: every list and table empty, nobody active. */
export const emptyBootedSnapshot: DesktopSnapshot = {
  booted: true,
  agents: [],
  activeAgentId: "",
  messagesByAgent: {},
  detailsByAgent: {},
  pickersByAgent: {},
  tasksByAgent: {},
  leftOutByAgent: {},
  channelsByAgent: {},
  devicesByAgent: {},
};

/** The event a connection hands on for an agent's frame that keeps its type's name, checked by the decoder as the agent's would be. */
export function passThroughEvent(type: HeardType | "typing", members: Record<string, unknown>): SocketEvent {
  return { type, frame: validateFrame({ t: type, ...members }) } as SocketEvent;
}

abstract class FakeRequests extends FakeRequestCore {}
installFakeRequests(FakeRequests.prototype, AGENT_REQUESTS);
const FakeRequestBase = FakeRequests as abstract new () => FakeRequestCore & AgentRequests;

/** An agent connection whose requests record what they would send (see fakeRequests.ts). */
export class FakeSocket extends FakeRequestBase implements AgentConnection {
  readonly ports = createMemoryPlatformPorts();
  readonly files = this.ports.files;
  readonly clock = systemClock;
  private readonly listeners: SocketListener[] = [];
  pairWith: ((socket: FakeSocket) => Promise<FrameOf<"welcome">>) | null = null;

  constructor(readonly store: AgentConnectionStore) {
    super();
  }

  subscribe(listener: SocketListener): () => void {
    this.listeners.push(listener);
    listener({ type: "state", state: this.state });
    if (this.welcome) listener({ type: "welcome", frame: this.welcome } as SocketEvent);
    return () => {
      const index = this.listeners.indexOf(listener);
      if (index >= 0) this.listeners.splice(index, 1);
    };
  }

  subscribeRtt(listener: RttListener): () => void {
    listener(null);
    return () => undefined;
  }

  emit(event: SocketEvent): void {
    if (event.type === "state") this.state = event.state;
    for (const listener of [...this.listeners]) listener(event);
  }

  getState(): ConnectionState {
    return this.state;
  }

  activeServer = "ws://agent.test/relay";

  getActiveServer(): string {
    return this.activeServer;
  }

  getCacheTimerSnapshot(): null {
    return null;
  }

  readonly sent: string[] = [];
  /** The arguments of each "msg", in order. */
  readonly messages: { text: string; attachments: unknown[]; uploadIds: string[] }[] = [];
  readonly callbacks: string[] = [];
  uploads: { path: string; name: string; mime: string; size: number }[] = [];
  uploadAnswer: (path: string) => Promise<string> = async (path) => `upload-${path}`;
  statusAnswer: (ids: string[]) => { accepted: string[]; unknown: string[] } = (ids) => ({ accepted: [], unknown: ids });

  override sendMessage = (
    text: string,
    attachments: unknown[] = [],
    uploadIds: string[] = [],
    _replyTo?: string,
    id = `generated-${this.sent.length + 1}`,
  ): string => {
    this.record("msg");
    this.sent.push(id);
    this.messages.push({ text, attachments, uploadIds });
    return id;
  };

  async uploadLargeFile(path: string, name: string, mime: string, size: number): Promise<string> {
    this.record("upload");
    this.uploads.push({ path, name, mime, size });
    return this.uploadAnswer(path);
  }

  override sendCallback = (data: string): void => {
    super.sendCallback(data);
    this.callbacks.push(data);
  };

  // Two requests recorded with their argument, as the tests read them.
  override setChannelApprovalMode = (mode: ApprovalMode): string => {
    this.record(`channel_approval_mode_set:${mode}`);
    return "req";
  };

  override revokeDevice = (deviceId: string): void => {
    this.record(`device_revoke:${deviceId}`);
  };

  override requestMessageStatus = async (ids: string[]): Promise<FrameOf<"msg_status_result">> => {
    this.record("msg_status");
    return { t: "msg_status_result", ...this.statusAnswer(ids) };
  };

  sendLive(_frame: LiveClientFrame): void {
    this.record("live");
  }

  async requestFile(_attachmentId: string): Promise<string> {
    this.record("file");
    return Promise.reject(new Error("file_unavailable"));
  }

  async connect(): Promise<FrameOf<"welcome">> {
    this.calls.push("connect");
    return new Promise(() => undefined);
  }

  async pair(): Promise<FrameOf<"welcome">> {
    this.calls.push("pair");
    // the test installs the agent's side right after starting the pairing
    await Promise.resolve();
    if (!this.pairWith) throw new Error("pairing_failed");
    return this.pairWith(this);
  }

  async disconnectAndForget(): Promise<void> {
    this.calls.push("forget");
    await this.store.clear().catch(() => undefined);
  }

  close(): void {
    this.calls.push("close");
  }

  get listenerCount(): number {
    return this.listeners.length;
  }
}

export function quietOutbox(): Outbox {
  const stored = new Map<string, string>();
  return new Outbox({
    storage: { getItem: async (k) => stored.get(k) ?? null, setItem: async (k, v) => void stored.set(k, v), removeItem: async (k) => void stored.delete(k) },
    status: async (ids) => ({ accepted: [], unknown: ids }),
    send: async () => undefined,
  });
}

export interface PoolFixture {
  pool: AgentPool;
  store: AgentStore;
  sockets: FakeSocket[];
  media: { resolve: (m: ChatMessage | null) => void; reject: (error: Error) => void }[];
}

/** `media` "held": each received file waits in `media` for the test; "stored": the pool's own persister writes it. */
export async function poolFixture(agentIds: string[], options: { outbox?: "quiet" | "bound"; media?: "held" | "stored" } = {}): Promise<PoolFixture> {
  const store = new AgentStore({ ports: createMemoryPlatformPorts() });
  for (const deviceId of agentIds) {
    await store.upsertPairedAgent({ deviceId, deviceKey: "A".repeat(43), e2e: true, server: "wss://relay.test/r", agentName: deviceId }, false);
  }
  if (agentIds[0]) await store.setActiveAgent(agentIds[0]);
  const sockets: FakeSocket[] = [];
  const media: PoolFixture["media"] = [];
  const pool = new AgentPool({
    store,
    createSocket: (connectionStore) => {
      const socket = new FakeSocket(connectionStore);
      sockets.push(socket);
      return socket;
    },
    ...(options.outbox === "bound" ? {} : { createOutbox: () => quietOutbox() }),
    ...(options.media === "stored" ? {} : { persistMedia: () => new Promise<ChatMessage | null>((resolve, reject) => media.push({ resolve, reject })) }),
  });
  return { pool, store, sockets, media };
}
