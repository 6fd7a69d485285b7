// Seal + open of 1 KiB and 256 KiB frames through a connected socket's own send and receive paths
// (typed frame → one serialisation → envelope → wire text; wire text → one parse → open → codec
// checks → listener), beside the same work done with Node's native AES-256-GCM by the test peer's
// envelope, in the same run. Usage: node bench/ui/run.mjs bench/ui/socket.bench.ts
import { randomBytes } from "node:crypto";
import { base64UrlEncode } from "../../ui/connection/base64";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { WS_OPEN, type WebSocketLike } from "../../ui/connection/webSocket";
import { PeerOpener, PeerSealer, gcmOpen, gcmSeal, peerDirectionKeys, type PeerEnvelope } from "../../tests/peer/crypto";
import { MemoryConnectionStore } from "../../tests/peer/harness";

const DEVICE = "dev-bench";
const SERVER = "wss://relay.example/ws?room=dev-bench";

/** A WebSocket that keeps only the last text written (a long run writes hundreds of MiB). */
class BenchWebSocket implements WebSocketLike {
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

interface Connected {
  socket: OrvSocket;
  ws: BenchWebSocket;
  agentSealer: PeerSealer;
}

async function connected(): Promise<Connected> {
  const key = randomBytes(32);
  const store = new MemoryConnectionStore({ deviceId: DEVICE, deviceKey: base64UrlEncode(key), e2e: true, server: SERVER });
  let ws!: BenchWebSocket;
  const socket = new OrvSocket({
    store,
    log: () => undefined,
    timings: { keepaliveIntervalMs: 1e9, pongTimeoutMs: 1e9 },
    WebSocket: () => (ws = new BenchWebSocket()),
  });
  const attempt = socket.connect("Orv Desktop");
  while (!ws) await new Promise((resolve) => setImmediate(resolve));
  ws.readyState = WS_OPEN;
  ws.onopen?.({});
  const keys = peerDirectionKeys(key, DEVICE);
  const agentSealer = new PeerSealer(keys.s2c, DEVICE, "s2c");
  ws.onmessage?.({ data: JSON.stringify(agentSealer.seal({ t: "welcome", device_id: DEVICE, features: [] })) });
  await attempt;
  return { socket, ws, agentSealer };
}

interface Result {
  opsPerSec: number;
  mibPerSec: number;
}

/**
 * Ours: the socket seals a "msg" through `send`, and takes one sealed "progress" frame of the same
 * size through its receive path up to its listener. The agent's envelopes are sealed beforehand (by
 * Node), so only the socket's own opening is timed.
 */
async function oursRound(c: Connected, size: number, ops: number): Promise<Result> {
  const text = "x".repeat(size);
  const inbound: string[] = [];
  for (let i = 0; i < ops; i += 1) inbound.push(JSON.stringify(c.agentSealer.seal({ t: "progress", id: `p${i}`, text })));
  let heard = 0;
  const stop = c.socket.subscribe((event) => {
    if (event.type === "progress") heard += 1;
  });
  const start = performance.now();
  for (let i = 0; i < ops; i += 1) {
    c.socket.send({ t: "msg", id: `m${i}`, text });
    c.ws.onmessage?.({ data: inbound[i] });
    await c.socket.link.settled();
  }
  const elapsed = performance.now() - start;
  stop();
  if (heard !== ops) throw new Error(`the listener heard ${heard} of ${ops} frames`);
  if ((JSON.parse(c.ws.last) as { t?: unknown }).t !== "e") throw new Error("the socket wrote a plain frame");
  return rate(size, ops, elapsed);
}

/** Node: the same work with the test peer's envelope over Node's crypto (JSON text, base64url, GCM). */
function nodeRound(size: number, ops: number): Result {
  const key = randomBytes(32);
  const text = "x".repeat(size);
  const sealer = new PeerSealer(key, DEVICE, "c2s");
  const agentSealer = new PeerSealer(key, DEVICE, "s2c");
  const opener = new PeerOpener(key, DEVICE, "s2c");
  const inbound: string[] = [];
  for (let i = 0; i < ops; i += 1) inbound.push(JSON.stringify(agentSealer.seal({ t: "progress", id: `p${i}`, text })));
  let last = "";
  const start = performance.now();
  for (let i = 0; i < ops; i += 1) {
    last = JSON.stringify(sealer.seal({ t: "msg", id: `m${i}`, text }));
    opener.open(JSON.parse(inbound[i] as string) as PeerEnvelope);
  }
  const elapsed = performance.now() - start;
  if (last === "") throw new Error("nothing sealed");
  return rate(size, ops, elapsed);
}

/** Node's AES-256-GCM alone: seal and open of the frame's bytes, nothing else. */
function gcmRound(size: number, ops: number): Result {
  const key = randomBytes(32);
  const aad = randomBytes(24);
  const data = randomBytes(size + 40);
  const start = performance.now();
  for (let i = 0; i < ops; i += 1) {
    const nonce = randomBytes(12);
    gcmOpen(key, nonce, gcmSeal(key, nonce, data, aad), aad);
  }
  return rate(size, ops, performance.now() - start);
}

function rate(bytes: number, ops: number, elapsedMs: number): Result {
  const opsPerSec = (ops * 1000) / elapsedMs;
  return { opsPerSec, mibPerSec: (opsPerSec * bytes) / (1024 * 1024) };
}

const column = (name: string, r: Result) => `${name} ${r.opsPerSec.toFixed(0).padStart(7)} op/s ${r.mibPerSec.toFixed(1).padStart(7)} MiB/s`;

function row(size: number, ours: Result, node: Result, gcm: Result): void {
  console.log(
    `${String(size / 1024).padStart(4)} KiB  ${column("ours", ours)}   ${column("node envelope", node)}   ${column("node gcm", gcm)}` +
      `   node envelope/ours ${(node.opsPerSec / ours.opsPerSec).toFixed(1)}x   node gcm/ours ${(gcm.opsPerSec / ours.opsPerSec).toFixed(1)}x`,
  );
}

export async function main(): Promise<void> {
  console.log(`seal + open through the socket's send and receive paths (${process.version}, ${process.arch})`);
  const c = await connected();
  for (const [size, ops] of [[1024, 1000], [256 * 1024, 20]] as const) {
    await oursRound(c, size, Math.max(1, ops / 10));
    nodeRound(size, Math.max(1, ops / 10));
    let best: Result[] = [];
    // Alternating rounds, best of each: a busy machine slows all alike.
    for (let round = 0; round < 3; round += 1) {
      const results = [await oursRound(c, size, ops), nodeRound(size, ops), gcmRound(size, ops)];
      best = results.map((result, index) => (best[index] && best[index].opsPerSec > result.opsPerSec ? best[index] : result));
    }
    row(size, best[0] as Result, best[1] as Result, best[2] as Result);
  }
}
