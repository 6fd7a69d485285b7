// One incoming agent "msg" all the way to the screens: the sealed text through the connection's
// receive path (open, decode), the agent's outbox and pool, the desktop controller and one fresh
// `getSnapshot`, with 10 agents holding 100, 1,000 and 10,000 messages each (the conversation grows
// by the messages received); beside the same frame only opened and decoded by a lone connection.
// Then the snapshots a cache-timer change causes (none: nothing on screen shows it).
// Usage: node bench/ui/run.mjs bench/ui/desktopSnapshot.bench.ts
import { AgentStore } from "../../ui/connection/agents/agentStore";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import { randomBytes } from "../../ui/connection/crypto/crypto";
import { FrameEncryptor, deriveDirectionKeys } from "../../ui/connection/crypto/envelope";
import { createMemoryPlatformPorts } from "../../ui/connection/platform/memoryPorts";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { WS_OPEN } from "../../ui/connection/platform/webSocket";
import type { ChatMessage } from "../../ui/state/chatMessage";
import { DesktopController } from "../../ui/state/desktopController";
import { BenchWebSocket, bestOf, connectedSocket, rate, type Result } from "./socketPath";
import { poolOf } from "../../ui/state/controllerInternals";

const AGENTS = 10;
const OPS = 200;
const SIZES = (process.env.ORV_BENCH_SIZES ?? "100,1000,10000").split(",").map(Number);
const TEXT = "x".repeat(200);

interface Agent {
  deviceId: string;
  ws: BenchWebSocket;
  seal: (frame: { t: string; [member: string]: unknown }) => string;
}

/** A controller over 10 connected agents whose sockets write into in-memory WebSockets. */
async function desktopWithAgents(): Promise<{ controller: DesktopController; agents: Agent[] }> {
  const ports = createMemoryPlatformPorts();
  const store = new AgentStore({ ports });
  const keys = new Map<string, Uint8Array>();
  for (let i = 0; i < AGENTS; i += 1) {
    const deviceId = `dev-bench-${i}`;
    const key = randomBytes(32);
    keys.set(deviceId, key);
    await store.upsertPairedAgent(
      { deviceId, deviceKey: base64UrlEncode(key), e2e: true, server: `wss://relay.example/ws?room=dev-${deviceId}`, agentName: deviceId },
      i === 0,
    );
  }
  const sockets: { url: string; ws: BenchWebSocket }[] = [];
  const controller = new DesktopController({
    ports,
    createSocket: (connectionStore) =>
      new OrvSocket({
        store: connectionStore,
        ports,
        log: () => undefined,
        timings: { keepaliveIntervalMs: 1e9, pongTimeoutMs: 1e9 },
        WebSocket: (url) => {
          const ws = new BenchWebSocket();
          sockets.push({ url, ws });
          return ws;
        },
      }),
  });
  await controller.boot();
  while (sockets.length < AGENTS) await new Promise((resolve) => setTimeout(resolve, 0));
  const agents: Agent[] = [];
  for (const { url, ws } of sockets) {
    const deviceId = new URL(url).searchParams.get("room")!.slice("dev-".length);
    const agent = new FrameEncryptor(deriveDirectionKeys(keys.get(deviceId)!, deviceId).s2c, deviceId, "s2c", randomBytes(4));
    const seal = (frame: { t: string; [member: string]: unknown }) => JSON.stringify(agent.encrypt(frame));
    ws.readyState = WS_OPEN;
    ws.onopen?.({});
    ws.onmessage?.({ data: seal({ t: "welcome", device_id: deviceId, features: [] }) });
    agents.push({ deviceId, ws, seal });
  }
  while (controller.getSnapshot().agents.some((agent) => !agent.online)) await new Promise((resolve) => setTimeout(resolve, 0));
  return { controller, agents };
}

function conversation(count: number): ChatMessage[] {
  return Array.from({ length: count }, (_, i): ChatMessage => ({
    id: `db-main-${i}`,
    role: i % 2 === 0 ? "user" : "assistant",
    kind: "text",
    content: TEXT,
    ts: 1_700_000_000_000 + i * 1000,
    createdAt: "",
    status: i % 2 === 0 ? "sent" : undefined,
  }));
}

/** `OPS` incoming messages to the first agent, each up to a fresh snapshot, every agent first holding `perAgent`. */
async function throughDesktop(desktop: { controller: DesktopController; agents: Agent[] }, perAgent: number): Promise<Result> {
  const { controller, agents } = desktop;
  for (const slot of poolOf(controller).slots.values()) {
    slot.state.messages = conversation(perAgent);
    poolOf(controller).changed(slot);
  }
  const target = agents[0]!;
  const inbound = Array.from({ length: OPS }, (_, i) =>
    target.seal({ t: "msg", id: `m-${perAgent}-${i}-${Math.random()}`, role: "assistant", text: TEXT, ts: 1_800_000_000 + i }),
  );
  controller.getSnapshot();
  let shown = 0;
  const stop = controller.subscribe(() => {
    shown = controller.getSnapshot().messagesByAgent[target.deviceId]!.length;
  });
  // the connections of this desktop are the bench's own `OrvSocket`s
  const socket = poolOf(controller).getSocket(target.deviceId) as OrvSocket;
  const start = performance.now();
  for (const text of inbound) {
    target.ws.onmessage?.({ data: text });
    await socket.link.settled();
  }
  const elapsed = performance.now() - start;
  stop();
  if (shown !== perAgent + OPS) throw new Error(`the snapshot shows ${shown} of ${perAgent + OPS} messages`);
  return rate(TEXT.length, OPS, elapsed);
}

/** How many snapshots the screens would take for cache-timer changes of every agent. */
function snapshotsForCacheTimers(controller: DesktopController): number {
  let snapshots = 0;
  const stop = controller.subscribe(() => {
    controller.getSnapshot();
    snapshots += 1;
  });
  // the connections of this desktop are the bench's own `OrvSocket`s
  for (const slot of poolOf(controller).slots.values()) (slot.socket as OrvSocket).clearCacheTimer();
  stop();
  return snapshots;
}

/** The same frames opened and decoded by a lone connection, up to its listener. */
async function openOnly(): Promise<Result> {
  const path = await connectedSocket();
  const inbound = Array.from({ length: OPS }, (_, i) => path.sealAsAgent({ t: "msg", id: `m-${i}`, role: "assistant", text: TEXT, ts: 1_800_000_000 + i }));
  let heard = 0;
  const stop = path.socket.subscribe((event) => {
    if (event.type === "message") heard += 1;
  });
  const start = performance.now();
  for (const text of inbound) {
    path.ws.onmessage?.({ data: text });
    await path.socket.link.settled();
  }
  const elapsed = performance.now() - start;
  stop();
  path.socket.close();
  if (heard !== OPS) throw new Error(`heard ${heard} of ${OPS}`);
  return rate(TEXT.length, OPS, elapsed);
}

export async function main(): Promise<void> {
  console.log(`one incoming "msg" up to a fresh snapshot, ${AGENTS} agents (${process.version}, ${process.arch})`);
  const desktop = await desktopWithAgents();
  const runs = [openOnly, ...SIZES.map((size) => () => throughDesktop(desktop, size))];
  const [open, ...through] = (await bestOf(3, runs)) as Result[];
  const us = (r: Result) => `${(1e6 / r.opsPerSec).toFixed(0).padStart(6)} µs`;
  console.log(`open + decode only               ${us(open!)}`);
  SIZES.forEach((size, i) => {
    const r = through[i]!;
    const label = `through the desktop, ${AGENTS}×${size}`.padEnd(32);
    console.log(
      `${label} ${us(r)}   ${(open!.opsPerSec / r.opsPerSec).toFixed(1)}× open + decode, ${(through[0]!.opsPerSec / r.opsPerSec).toFixed(1)}× ${AGENTS}×${SIZES[0]}`,
    );
  });
  console.log(`snapshots for ${AGENTS} cache-timer changes: ${snapshotsForCacheTimers(desktop.controller)}`);
  for (const slot of poolOf(desktop.controller).slots.values()) slot.socket.close();
}
