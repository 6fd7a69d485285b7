// Seal + open of 1 KiB and 256 KiB frames through a connected socket's own send and receive paths
// (typed frame → one serialisation → envelope → wire text; wire text → one parse → open → codec
// checks → listener), beside the same work done with Node's native AES-256-GCM by the test peer's
// envelope, and Node's AES-256-GCM alone, in the same run.
// Usage: node bench/ui/run.mjs bench/ui/socket.bench.ts
import { randomBytes } from "node:crypto";
import { PeerOpener, PeerSealer, gcmOpen, gcmSeal, type PeerEnvelope } from "../../tests/peer/crypto";
import { SIZES, bestOf, column, connectedSocket, rate, socketRound, type Result } from "./socketPath";

const DEVICE = "dev-bench";

/** The test peer's envelope over Node's crypto (JSON text, base64url, GCM), both directions. */
function nodeEnvelopeRound(size: number, ops: number): Result {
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
function nodeGcmRound(size: number, ops: number): Result {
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

export async function main(): Promise<void> {
  console.log(`seal + open through the socket's send and receive paths (${process.version}, ${process.arch})`);
  const path = await connectedSocket();
  for (const [size, ops] of SIZES) {
    const [ours, envelope, gcm] = (await bestOf(3, [
      () => socketRound(path, size, ops),
      async () => nodeEnvelopeRound(size, ops),
      async () => nodeGcmRound(size, ops),
    ])) as [Result, Result, Result];
    console.log(
      `${String(size / 1024).padStart(4)} KiB  ${column("ours", ours)}   ${column("node envelope", envelope)}   ${column("node gcm", gcm)}` +
        `   node envelope/ours ${(envelope.opsPerSec / ours.opsPerSec).toFixed(1)}x   node gcm/ours ${(gcm.opsPerSec / ours.opsPerSec).toFixed(1)}x`,
    );
  }
  path.close();
}
