// Upload throughput: a file streamed from disk through the socket's real upload path (reads,
// base64, JSON, sealing, back-pressure) to the fake agent's direct server, beside a raw loopback
// WebSocket sending the same bytes in 256 KiB binary messages, in one run; with peak memory and
// the per-chunk cost of each step. The fake agent runs in a process of its own (uploadAgent.ts),
// as an agent does; the raw WebSocket's server, which only counts bytes, shares this thread.
// ORV_BENCH_UPLOAD_MIB sets the size (256 by default).
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { closeSync, openSync, readSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WebSocket, WebSocketServer } from "ws";
import { Base64Bytes, base64Encode } from "../../ui/connection/protocol/base64";
import { FrameEncryptor, deriveDirectionKeys } from "../../ui/connection/crypto/envelope";
import { encodeFrameBytes } from "../../ui/connection/protocol/frameBytes";
import { encodeFrame } from "../../ui/connection/protocol/frameCodec";
import { OrvSocket } from "../../ui/connection/orvSocket";
import type { FilePort } from "../../ui/connection/platform/platformPorts";
import { DRAIN_THRESHOLD_BYTES, UPLOAD_CHUNK_BYTES } from "../../ui/connection/transfers/uploads";
import { MemoryConnectionStore, shutDown, wsFactory } from "../../tests/peer/harness";

const MIB = 1024 * 1024;

/** Reads straight from disk: raw bytes as the host's file bytes, padded base64 as its chunk reader. */
function diskFiles(): FilePort {
  const readRaw = (path: string, offset: number, length: number) => {
    const fd = openSync(path, "r");
    try {
      const buffer = Buffer.allocUnsafe(length);
      const bytesRead = readSync(fd, buffer, 0, length, offset);
      return { bytes: new Uint8Array(buffer.buffer, buffer.byteOffset, bytesRead), eof: bytesRead < length, totalSize: 0 };
    } finally {
      closeSync(fd);
    }
  };
  return {
    async readBytes(path, offset, length) {
      return readRaw(path, offset, length);
    },
    async readChunk(path, offset, length) {
      const chunk = readRaw(path, offset, length);
      return { dataBase64: Buffer.from(chunk.bytes).toString("base64"), bytesRead: chunk.bytes.length, eof: chunk.eof, totalSize: 0 };
    },
    writeBytes: async () => 0,
    writeChunk: async () => 0,
    hashFile: async () => ({ sha256: "", sizeBytes: 0, name: "" }),
    listFolder: async () => ({ files: [], truncated: false }),
    pickFiles: async () => [],
  };
}

function peakRss(): { stop: () => number } {
  let peak = process.memoryUsage().rss;
  const timer = setInterval(() => (peak = Math.max(peak, process.memoryUsage().rss)), 20);
  return { stop: () => (clearInterval(timer), Math.max(peak, process.memoryUsage().rss)) };
}

/** The fake agent's process once it listens, with its server and device. */
async function agentProcess() {
  const script = (name: string) => new URL(name, import.meta.url).pathname;
  const child = spawn(process.execPath, [script("run.mjs"), script("uploadAgent.ts")], { stdio: ["pipe", "pipe", "inherit"] });
  const line = await new Promise<string>((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (data: Buffer) => {
      text += data.toString();
      if (text.includes("\n")) resolve(text.slice(0, text.indexOf("\n")));
    });
    child.once("exit", (code) => reject(new Error(`the fake agent exited (${code})`)));
  });
  const agent = JSON.parse(line) as { server: string; deviceId: string; deviceKey: string };
  const stop = () => new Promise((resolve) => (child.once("exit", resolve), child.stdin.end()));
  return { ...agent, stop };
}

async function ours(path: string, size: number): Promise<{ seconds: number; peakMib: number }> {
  const agent = await agentProcess();
  const store = new MemoryConnectionStore({ deviceId: agent.deviceId, deviceKey: agent.deviceKey, e2e: true, server: agent.server });
  const socket = new OrvSocket({ store, files: diskFiles(), WebSocket: wsFactory(), log: () => undefined });
  await socket.connect("Bench");
  const memory = peakRss();
  const start = performance.now();
  await socket.uploadLargeFile(path, "bench.bin", "application/octet-stream", size);
  const seconds = (performance.now() - start) / 1000;
  const peak = memory.stop();
  shutDown(socket);
  await agent.stop();
  return { seconds, peakMib: peak / MIB };
}

async function raw(path: string, size: number): Promise<{ seconds: number; peakMib: number }> {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => server.once("listening", resolve));
  let received = 0;
  const done = new Promise<void>((resolve) =>
    server.on("connection", (peer) =>
      peer.on("message", (data: Buffer) => {
        received += data.length;
        if (received >= size) resolve();
      }),
    ),
  );
  const client = new WebSocket(`ws://127.0.0.1:${(server.address() as { port: number }).port}`);
  await new Promise((resolve) => client.once("open", resolve));
  const memory = peakRss();
  const start = performance.now();
  const fd = openSync(path, "r");
  for (let offset = 0; offset < size; offset += UPLOAD_CHUNK_BYTES) {
    const buffer = Buffer.allocUnsafe(Math.min(UPLOAD_CHUNK_BYTES, size - offset));
    readSync(fd, buffer, 0, buffer.length, offset);
    client.send(buffer);
    while (client.bufferedAmount > DRAIN_THRESHOLD_BYTES) await new Promise((resolve) => setTimeout(resolve, 12));
  }
  closeSync(fd);
  await done;
  const seconds = (performance.now() - start) / 1000;
  const peak = memory.stop();
  client.close();
  await new Promise((resolve) => server.close(resolve));
  return { seconds, peakMib: peak / MIB };
}

/** Microseconds per 256 KiB chunk of each step of the upload path. */
function steps(path: string): Record<string, number> {
  const files = diskFiles();
  const per = (run: () => unknown, rounds = 40) => {
    run();
    const start = performance.now();
    for (let index = 0; index < rounds; index += 1) run();
    return ((performance.now() - start) * 1000) / rounds;
  };
  const bytes = randomBytes(UPLOAD_CHUNK_BYTES);
  const data = base64Encode(bytes);
  const keys = deriveDirectionKeys(randomBytes(32), "bench");
  const encryptor = new FrameEncryptor(keys.c2s, "bench", "c2s", randomBytes(4));
  const frame = { t: "upload_chunk" as const, id: "upload-x", seq: 0, data_b64: data };
  const rawFrame = { ...frame, data_b64: new Base64Bytes(bytes) };
  return {
    "disk read": per(() => void files.readBytes(path, 0, UPLOAD_CHUNK_BYTES)),
    "base64 (ours)": per(() => base64Encode(bytes)),
    "JSON of the chunk frame": per(() => encodeFrame(frame)),
    "frame bytes, base64 text": per(() => encodeFrameBytes(frame)),
    "frame bytes, raw bytes (base64 written in)": per(() => encodeFrameBytes(rawFrame)),
    "seal at once (frame bytes + AES-GCM in JavaScript + base64url)": per(() => encodeFrame(encryptor.encrypt(rawFrame))),
  };
}

export async function main(): Promise<void> {
  const size = Number(process.env.ORV_BENCH_UPLOAD_MIB ?? 256) * MIB;
  const path = join(tmpdir(), `orv-upload-bench-${process.pid}.bin`);
  writeFileSync(path, randomBytes(size));
  try {
    const baseline = await raw(path, size);
    const socketRun = await ours(path, size);
    const mibPerSec = (run: { seconds: number }) => size / MIB / run.seconds;
    console.log(`upload of ${size / MIB} MiB over loopback`);
    console.log(`  socket upload (sealed): ${mibPerSec(socketRun).toFixed(1)} MiB/s, peak RSS ${socketRun.peakMib.toFixed(0)} MiB`);
    console.log(`  raw WebSocket:          ${mibPerSec(baseline).toFixed(1)} MiB/s, peak RSS ${baseline.peakMib.toFixed(0)} MiB`);
    console.log(`  ratio (socket / raw):   ${(mibPerSec(socketRun) / mibPerSec(baseline)).toFixed(3)}x`);
    console.log("  per 256 KiB chunk (µs):");
    for (const [step, micros] of Object.entries(steps(path))) console.log(`    ${step}: ${micros.toFixed(0)}`);
  } finally {
    rmSync(path, { force: true });
  }
}
