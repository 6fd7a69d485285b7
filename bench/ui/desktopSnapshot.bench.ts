// One incoming agent "msg" all the way to the screens: the sealed text through the connection's
// receive path (open, decode), the agent's outbox and pool, the desktop controller and one fresh
// `getSnapshot`, with 10 agents holding 1,000 and 100 messages each; beside the same frame only
// opened and decoded by a lone connection. Usage: node bench/ui/run.mjs bench/ui/desktopSnapshot.bench.ts
import { AgentStore } from "../../ui/connection/agentStore";
import { base64UrlEncode } from "../../ui/connection/base64";
import { randomBytes } from "../../ui/connection/crypto";
import { FrameEncryptor, deriveDirectionKeys } from "../../ui/connection/envelope";
import { createMemoryPlatformPorts } from "../../ui/connection/memoryPorts";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { WS_OPEN } from "../../ui/connection/webSocket";
import type { ChatMessage } from "../../ui/state/chatMessage";
import { DesktopController } from "../../ui/state/desktopController";
import { BenchWebSocket, bestOf, connectedSocket, rate, type Result } from "./socketPath";

const AGENTS = 10;
const OPS = 300;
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
    await store.upsertPairedAgent({ deviceId, deviceKey: base64UrlEncode(key), e2e: true, server: `wss://relay.example/ws?room=dev-${deviceId}`, agentName: deviceId }, i === 0);
  }
  const sockets: { url: string; ws: BenchWebSocket }[] = [];
  const controller = new DesktopController({
    ports,
    createSocket: (connectionStore) =>
      new OrvSocket({
        store: connectionStore, ports, log: () => undefined,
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
    id: `db-main-${i}`, role: i % 2 === 0 ? "user" : "assistant", kind: "text", content: TEXT, ts: 1_700_000_000_000 + i * 1000, createdAt: "", status: i % 2 === 0 ? "sent" : undefined,
  }));
}

/** `OPS` incoming messages to the first agent, each up to a fresh snapshot, the lists reset to `perAgent` between. */
async function throughDesktop(desktop: { controller: DesktopController; agents: Agent[] }, perAgent: number): Promise<Result> {
  const { controller, agents } = desktop;
  const base = conversation(perAgent);
  for (const slot of controller.pool.slots.values()) slot.state.messages = base;
  const target = agents[0]!;
  const slot = controller.pool.getSlot(target.deviceId)!;
  const inbound = Array.from({ length: OPS }, (_, i) => target.seal({ t: "msg", id: `m-${perAgent}-${i}-${Math.random()}`, role: "assistant", text: TEXT, ts: 1_800_000_000 + i }));
  let views = 0;
  const stop = controller.subscribe(() => {
    views += controller.getSnapshot().messagesByAgent[target.deviceId]!.length;
  });
  // the connections of this desktop are the bench's own `OrvSocket`s
  const socket = controller.pool.getSocket(target.deviceId) as OrvSocket;
  const start = performance.now();
  for (const text of inbound) {
    slot.state.messages = base;
    target.ws.onmessage?.({ data: text });
    await socket.link.settled();
  }
  const elapsed = performance.now() - start;
  stop();
  if (views < OPS * (perAgent + 1)) throw new Error("the snapshot missed messages");
  return rate(TEXT.length, OPS, elapsed);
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
  const [large, small, open] = (await bestOf(3, [() => throughDesktop(desktop, 1000), () => throughDesktop(desktop, 100), openOnly])) as [Result, Result, Result];
  const us = (r: Result) => `${(1e6 / r.opsPerSec).toFixed(0).padStart(6)} µs`;
  console.log(`open + decode only          ${us(open)}`);
  console.log(`through the desktop, 10×100  ${us(small)}   ${(open.opsPerSec / small.opsPerSec).toFixed(1)}× open + decode`);
  console.log(`through the desktop, 10×1000 ${us(large)}   ${(open.opsPerSec / large.opsPerSec).toFixed(1)}× open + decode, ${(small.opsPerSec / large.opsPerSec).toFixed(1)}× 10×100`);
  for (const slot of desktop.controller.pool.slots.values()) slot.socket.close();
}
