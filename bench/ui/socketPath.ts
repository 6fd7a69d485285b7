// A connected socket for benchmarks, with nothing of Node in it (the same code runs in the real
// page's engine): an in-memory WebSocket and store, the agent's side sealed by the envelope module
// beforehand, and one timed round of seal + open through the socket's send and receive paths.
import type { AgentConnectionStore, StoredConnection } from "../../ui/connection/agents/agentIndex";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import { randomBytes } from "../../ui/connection/crypto/crypto";
import { FrameEncryptor, deriveDirectionKeys } from "../../ui/connection/crypto/envelope";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { WS_OPEN, type WebSocketLike } from "../../ui/connection/platform/webSocket";

const DEVICE = "dev-bench";
const SERVER = "wss://relay.example/ws?room=dev-bench";

export interface Result {
  opsPerSec: number;
  mibPerSec: number;
}

export function rate(bytes: number, ops: number, elapsedMs: number): Result {
  const opsPerSec = (ops * 1000) / elapsedMs;
  return { opsPerSec, mibPerSec: (opsPerSec * bytes) / (1024 * 1024) };
}

/** A WebSocket that keeps only the last text written (a long run writes hundreds of MiB). */
export class BenchWebSocket implements WebSocketLike {
  readyState = 0;
  bufferedAmount = 0;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  last = "";

  send(data: string): void {
    this.last = data;
  }

  close(): void {
    this.readyState = 3;
  }
}

export function memoryStore(record: StoredConnection): AgentConnectionStore {
  return {
    load: async () => record,
    savePaired: async () => undefined,
    updateKey: async () => undefined,
    updateRoutes: async () => undefined,
    clear: async () => undefined,
  };
}

export interface SocketPath {
  socket: OrvSocket;
  ws: BenchWebSocket;
  /** The agent's sealed text of a frame (the next counter of its direction). */
  sealAsAgent(frame: { t: string; [member: string]: unknown }): string;
  /** Ends the connection and its timers, so that the process can exit. */
  close(): void;
}

export async function connectedSocket(): Promise<SocketPath> {
  const key = randomBytes(32);
  let ws: BenchWebSocket | null = null;
  const socket = new OrvSocket({
    store: memoryStore({ deviceId: DEVICE, deviceKey: base64UrlEncode(key), e2e: true, server: SERVER }),
    log: () => undefined,
    timings: { keepaliveIntervalMs: 1e9, pongTimeoutMs: 1e9 },
    WebSocket: () => (ws = new BenchWebSocket()),
  });
  const attempt = socket.connect("Orv Desktop");
  while (!ws) await new Promise((resolve) => setTimeout(resolve, 0));
  const opened = ws as BenchWebSocket;
  opened.readyState = WS_OPEN;
  opened.onopen?.({});
  const agent = new FrameEncryptor(deriveDirectionKeys(key, DEVICE).s2c, DEVICE, "s2c", randomBytes(4));
  const sealAsAgent = (frame: { t: string; [member: string]: unknown }) => JSON.stringify(agent.encrypt(frame));
  opened.onmessage?.({ data: sealAsAgent({ t: "welcome", device_id: DEVICE, features: [] }) });
  await attempt;
  const close = () => {
    socket.lifecycle.closeForGood();
    socket.lifecycle.cancelReconnect();
    socket.closeSocket();
  };
  return { socket, ws: opened, sealAsAgent, close };
}

/**
 * One round: the socket seals a "msg" of `text` (by default `size` characters "x") through `send`
 * up to the WebSocket, and takes one sealed "progress" frame of the same text through its receive
 * path up to its listener, `ops` times; `size` counts the text's UTF-8 bytes. The agent's
 * envelopes are sealed beforehand, so only the socket's own work is timed.
 */
export async function socketRound(path: SocketPath, size: number, ops: number, text = "x".repeat(size)): Promise<Result> {
  const inbound: string[] = [];
  for (let i = 0; i < ops; i += 1) inbound.push(path.sealAsAgent({ t: "progress", id: `p${i}`, text }));
  let heard = 0;
  const stop = path.socket.subscribe((event) => {
    if (event.type === "progress") heard += 1;
  });
  const start = performance.now();
  for (let i = 0; i < ops; i += 1) {
    path.socket.send({ t: "msg", id: `m${i}`, text });
    path.ws.onmessage?.({ data: inbound[i] });
    await path.socket.link.settled();
    await path.socket.link.unwrittenAtMost(0);
  }
  const elapsed = performance.now() - start;
  stop();
  if (heard !== ops) throw new Error(`the listener heard ${heard} of ${ops} frames`);
  if ((JSON.parse(path.ws.last) as { t?: unknown }).t !== "e") throw new Error("the socket wrote a plain frame");
  return rate(size, ops, elapsed);
}

/** The sizes and operation counts of a run. */
export const SIZES: readonly (readonly [number, number])[] = [
  [1024, 1000],
  [256 * 1024, 20],
];

/** A text of Russian words (two UTF-8 bytes to most characters) of about `bytes` bytes in UTF-8. */
export function cyrillicText(bytes: number): string {
  const words = "Привет, мир! ";
  return words.repeat(Math.ceil(bytes / new TextEncoder().encode(words).length));
}

/** Alternating rounds, best of each: a busy machine slows every side alike. */
export async function bestOf(rounds: number, sides: (() => Promise<Result>)[]): Promise<Result[]> {
  for (const side of sides) await side();
  let best: Result[] = [];
  for (let round = 0; round < rounds; round += 1) {
    const results: Result[] = [];
    for (const side of sides) results.push(await side());
    best = results.map((result, index) => (best[index] && (best[index] as Result).opsPerSec > result.opsPerSec ? (best[index] as Result) : result));
  }
  return best;
}

export function column(name: string, r: Result): string {
  return `${name} ${r.opsPerSec.toFixed(0).padStart(7)} op/s ${r.mibPerSec.toFixed(1).padStart(7)} MiB/s`;
}
