// Test helpers around the peer: the `ws` client as the desktop's WebSocket factory (with a record
// of every text the desktop wrote), an in-memory connection store, short time limits and an event log.
import { WebSocket } from "ws";
import type { AgentConnectionStore, PairedAgentRecord, StoredConnection } from "../../ui/connection/agents/agentIndex";
import { OrvSocket } from "../../ui/connection/orvSocket";
import type { OrvSocketSetup, SocketEvent, SocketTimings } from "../../ui/connection/socketTypes";
import type { WebSocketFactory, WebSocketLike } from "../../ui/connection/platform/webSocket";
import type { RelayRoute } from "../../ui/connection/agents/serverUrls";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { FakeAgent } from "./agent";
import type { AgentSession } from "./agentSession";

/** Every text the desktop wrote, in order, across all its sockets. */
export interface WireLog {
  sent: string[];
}

export function wsFactory(log: WireLog = { sent: [] }): WebSocketFactory {
  return (url) => {
    const socket = new WebSocket(url);
    // A page's WebSocket never throws from an error event; Node's does when nothing listens, as
    // when a connecting socket is closed after the connection detached its handlers.
    socket.on("error", () => undefined);
    const send = socket.send.bind(socket);
    (socket as unknown as { send: (data: string) => void }).send = (data: string) => {
      log.sent.push(data);
      send(data);
    };
    return socket as unknown as WebSocketLike;
  };
}

export class MemoryConnectionStore implements AgentConnectionStore {
  record: StoredConnection | null;
  readonly calls: string[] = [];

  constructor(record: StoredConnection | null = null) {
    this.record = record ? { ...record } : null;
  }

  async load(): Promise<StoredConnection | null> {
    return this.record ? { ...this.record } : null;
  }

  async savePaired(record: PairedAgentRecord): Promise<void> {
    this.calls.push("savePaired");
    this.record = { ...record };
  }

  async updateKey(deviceKey: string): Promise<void> {
    this.calls.push("updateKey");
    if (!this.record) throw new Error("unknown_agent");
    this.record = { ...this.record, deviceKey, e2e: true };
  }

  async updateRoutes(routes: { server?: string; localServer: string | null; relays: RelayRoute[] }): Promise<void> {
    this.calls.push("updateRoutes");
    if (!this.record) return;
    const next: StoredConnection = { ...this.record, relays: routes.relays };
    if (routes.server !== undefined) next.server = routes.server;
    if (routes.localServer === null) delete next.localServer;
    else next.localServer = routes.localServer;
    this.record = next;
  }

  async clear(): Promise<void> {
    this.calls.push("clear");
    this.record = null;
  }
}

export const FAST_TIMINGS: Partial<SocketTimings> = {
  localConnectTimeoutMs: 1000,
  connectTimeoutMs: 5000,
  pairingTimeoutMs: 5000,
  pairRetryDelayMs: 20,
  reconnectBaseMs: 20,
  reconnectMaxDelayMs: 100,
};

export function makeSocket(
  store: AgentConnectionStore,
  wire: WireLog = { sent: [] },
  timings: Partial<SocketTimings> = {},
  setup: OrvSocketSetup = {},
): OrvSocket {
  return new OrvSocket({
    ...setup,
    store,
    WebSocket: wsFactory(wire),
    timings: { ...FAST_TIMINGS, ...timings },
    log: () => undefined,
    rankRelays: async (relays) => relays.map((relay) => relay.url),
  });
}

export function eventLog(socket: OrvSocket): SocketEvent[] {
  const events: SocketEvent[] = [];
  socket.subscribe((event) => events.push(event));
  return events;
}

/** Resolves with the first event that matches, from now on. */
export function nextEvent(socket: OrvSocket, match: (event: SocketEvent) => boolean, timeoutMs = 8000): Promise<SocketEvent> {
  return new Promise((resolve, reject) => {
    let done = false;
    const timer = setTimeout(() => {
      if (done) return;
      done = true;
      unsubscribe();
      reject(new Error("event did not come"));
    }, timeoutMs);
    let ready = false;
    const unsubscribe = socket.subscribe((event) => {
      if (!ready || done || !match(event)) return;
      done = true;
      clearTimeout(timer);
      queueMicrotask(() => unsubscribe());
      resolve(event);
    });
    ready = true;
  });
}

export function badFrameMessage(events: SocketEvent[]): unknown[] {
  return events
    .filter((event): event is Extract<SocketEvent, { type: "error" }> => event.type === "error" && event.frame.code === "bad_frame")
    .map((event) => event.frame.message);
}

/** Stops a socket for good at the end of a test (no reconnect, nothing stored changes). */
export function shutDown(socket: OrvSocket): void {
  socket.lifecycle.closeForGood();
  socket.lifecycle.cancelReconnect();
  socket.closeSocket();
}

export async function until(check: () => boolean, timeoutMs = 8000): Promise<void> {
  const start = Date.now();
  while (!check()) {
    if (Date.now() - start > timeoutMs) throw new Error("condition not met in time");
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

/** A socket connected straight to the agent's direct server as a fresh end-to-end device, and the agent's side of it. */
export async function connectDirect(agent: FakeAgent, setup: OrvSocketSetup = {}): Promise<{ socket: OrvSocket; session: AgentSession }> {
  const server = await agent.listenDirect();
  const device = agent.addDevice({ e2e: true });
  const store = new MemoryConnectionStore({ deviceId: device.deviceId, deviceKey: base64UrlEncode(device.deviceKey), e2e: true, server });
  const socket = makeSocket(store, { sent: [] }, {}, setup);
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  return { socket, session: await started };
}
