// Uploads to and downloads from the fake agent over loopback, with the files in memory ports.
import { createHash, randomBytes } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { base64Decode, base64Encode, base64UrlEncode } from "../../ui/connection/protocol/base64";
import { createMemoryPlatformPorts } from "../../ui/connection/platform/memoryPorts";
import { OrvSocket } from "../../ui/connection/orvSocket";
import type { FilePort } from "../../ui/connection/platform/platformPorts";
import type { SocketTimings } from "../../ui/connection/socketTypes";
import { FakeAgent, type AgentSession, type PeerDevice } from "./agent";
import { FakeRelay } from "./relay";
import { FAST_TIMINGS, MemoryConnectionStore, shutDown, until, wsFactory } from "./harness";
import { loadScaledMs } from "../support/loadFactor";

let relay: FakeRelay;
let agent: FakeAgent;
let device: PeerDevice;
let socket: OrvSocket;
let session: AgentSession;
let files: FilePort;
let reads: number;

/** Connects through the relay, or straight to the agent's own server when `direct`. */
async function connect(timings: Partial<SocketTimings> = {}, direct = false): Promise<void> {
  device = agent.addDevice({ e2e: true });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  const server = direct ? await agent.listenDirect() : relay.roomUrl(room);
  const store = new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e: true,
    server,
  });
  const memory = createMemoryPlatformPorts().files;
  reads = 0;
  files = {
    ...memory,
    readBytes: (path, offset, length) => {
      reads += 1;
      return memory.readBytes(path, offset, length);
    },
  };
  socket = new OrvSocket({
    store,
    files,
    WebSocket: wsFactory(),
    timings: { ...FAST_TIMINGS, ...timings },
    log: () => undefined,
    rankRelays: async (relays) => relays.map((relay) => relay.url),
  });
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
}

async function putFile(path: string, bytes: Uint8Array): Promise<void> {
  await files.writeChunk(path, 0, base64Encode(bytes), true);
}

async function readBack(path: string): Promise<Buffer> {
  const chunk = await files.readChunk(path, 0, 64 * 1024 * 1024);
  return Buffer.from(base64Decode(chunk.dataBase64));
}

const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent({ features: ["history", "live_v1", "archive_get"] });
});

afterEach(async () => {
  if (socket) shutDown(socket);
  await agent.stop();
  await relay.stop();
});

describe("uploads", () => {
  it.each([0, 1, 262143, 262144, 262145, 3 * 1024 * 1024 + 5])("%i bytes arrive byte-exact", async (size) => {
    await connect();
    const bytes = randomBytes(size);
    await putFile("/tmp/f.bin", bytes);
    const id = await socket.uploadLargeFile("/tmp/f.bin", "f.bin", "application/octet-stream", size);
    expect(id).toMatch(/^upload-client-/);
    const upload = agent.transfers.uploads.get(id);
    expect(upload).toMatchObject({ name: "f.bin", size, bytes: size, sha256: sha(bytes), aborted: false });
    expect(upload?.nextSeq).toBe(Math.ceil(size / 262144));
  });

  it.each([
    [1048576, [25, 50, 75, 100, 100]],
    [0, [100]],
  ])("%i bytes report %j", async (size, percents) => {
    await connect();
    await putFile("/tmp/f.bin", randomBytes(size));
    const seen: number[] = [];
    await socket.uploadLargeFile("/tmp/f.bin", "f.bin", "x/y", size, (percent) => seen.push(percent));
    expect(seen).toEqual(percents);
  });

  it("sizes beyond 2 GiB fail before anything is sent", async () => {
    await connect();
    await expect(socket.uploadLargeFile("/tmp/none", "n", "x/y", 2147483649)).rejects.toThrow("file_too_large");
    expect(session.framesOf("upload_start")).toEqual([]);
  });

  it("an agent that never answers: upload_timeout, then upload_abort", async () => {
    await connect({ uploadIdleMs: 150 });
    agent.transfers.uploadSilent = true;
    await putFile("/tmp/f.bin", randomBytes(10));
    await expect(socket.uploadLargeFile("/tmp/f.bin", "f.bin", "x/y", 10)).rejects.toThrow("upload_timeout");
    await until(() => session.framesOf("upload_abort").length === 1);
    expect(socket.busy).toBe(false);
  });

  it("a bad_upload while two uploads run fails both, and each stops before its next read", { timeout: loadScaledMs(60000) }, async () => {
    await connect();
    agent.transfers.badUploadAfterChunks = 2;
    const size = 16 * 262144;
    await putFile("/tmp/a.bin", randomBytes(size));
    await putFile("/tmp/b.bin", randomBytes(size));
    let readsAtRefusal = -1;
    socket.subscribe((event) => {
      if (event.type === "error" && event.frame.code === "bad_upload" && readsAtRefusal < 0) readsAtRefusal = reads;
    });
    const both = await Promise.allSettled([socket.uploadLargeFile("/tmp/a.bin", "a", "x/y", size), socket.uploadLargeFile("/tmp/b.bin", "b", "x/y", size)]);
    expect(both.map((result) => (result.status === "rejected" ? (result.reason as Error).message : "ok"))).toEqual([
      "agent refused the upload",
      "agent refused the upload",
    ]);
    // at most the read each loop had in flight when the refusal came
    expect(readsAtRefusal).toBeGreaterThan(0);
    expect(reads - readsAtRefusal).toBeLessThanOrEqual(2);
    await until(() => session.framesOf("upload_abort").length === 2);
  });

  it("a lost transport fails a waiting upload with upload_disconnected", async () => {
    await connect();
    agent.transfers.uploadSilent = true;
    await putFile("/tmp/f.bin", randomBytes(10));
    const upload = socket.uploadLargeFile("/tmp/f.bin", "f.bin", "x/y", 10);
    await session.waitFor("upload_start");
    session.socket.terminate();
    await expect(upload).rejects.toThrow("upload_disconnected");
  });

  it("an agent that stops reading holds the next chunk until the socket closes", { timeout: loadScaledMs(60000) }, async () => {
    // straight to the agent: a relay would read on and buffer for it
    await connect({}, true);
    agent.transfers.stopReadingAfterChunks = 1;
    const size = 96 * 262144;
    await putFile("/tmp/big.bin", randomBytes(size));
    const upload = socket.uploadLargeFile("/tmp/big.bin", "big", "x/y", size);
    const outcome = upload.catch((error: Error) => error.message);
    // reads stop growing while the send buffer stays full
    const settled = async () => {
      const before = reads;
      await new Promise((resolve) => setTimeout(resolve, 500));
      return reads === before;
    };
    const start = Date.now();
    while (!(await settled())) if (Date.now() - start > 20000) throw new Error("reads never stopped");
    const held = reads;
    expect(await settled()).toBe(true);
    expect(held).toBeLessThan(96);
    expect(socket.busy).toBe(true);
    session.socket.terminate();
    expect(await outcome).toBe("upload_disconnected");
  });

  it("a file shorter than its declared size fails with short_read and is aborted", async () => {
    await connect();
    await putFile("/tmp/short.bin", randomBytes(300000));
    await expect(socket.uploadLargeFile("/tmp/short.bin", "s", "x/y", 600000)).rejects.toThrow("short_read");
    await until(() => session.framesOf("upload_abort").length === 1);
    expect(session.framesOf("upload_chunk")).toHaveLength(1);
  });
});

describe("downloads", () => {
  it.each([0, 1, 4096, 4097, 3 * 4096 + 1])("a %i-byte file is written as served", async (size) => {
    await connect();
    agent.transfers.chunkSize = 4096;
    const bytes = randomBytes(size);
    agent.transfers.serveFile("att_1", bytes);
    const progress: number[] = [];
    const path = await socket.requestFile("att_1", (received) => progress.push(received));
    expect(path).toMatch(new RegExp(`^orv-archive/${device.deviceId}/[0-9a-f-]{36}$`));
    expect((await readBack(path)).equals(bytes)).toBe(true);
    expect(progress.at(-1) ?? 0).toBe(size);
  });

  it("at most two downloads run; a joined request sends no second file_get and hears progress too", async () => {
    await connect();
    agent.transfers.chunkSize = 4096;
    agent.transfers.fileFault = "stall";
    const results = ["a", "b", "c"].map((id) => socket.requestFile(id).catch((error: Error) => error.message));
    await until(() => session.framesOf("file_get").length === 2);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(session.framesOf("file_get").map((frame) => frame.id)).toEqual(["a", "b"]);
    agent.transfers.fileFault = null;
    agent.transfers.serveFile("c", randomBytes(10000));
    const firstProgress: number[] = [];
    const secondProgress: number[] = [];
    const c1 = socket.requestFile("c", (received) => firstProgress.push(received));
    const c2 = socket.requestFile("c", (received) => secondProgress.push(received));
    await socket.cancelFile("a");
    const [p1, p2] = await Promise.all([c1, c2]);
    expect(p1).toBe(p2);
    expect(await results[2]).toBe(p1);
    expect(session.framesOf("file_get").filter((frame) => frame.id === "c")).toHaveLength(1);
    expect(firstProgress).toEqual([4096, 8192, 10000]);
    expect(secondProgress).toEqual(firstProgress);
    expect(await results[0]).toBe("cancelled");
    expect(agent.transfers.cancels).toHaveLength(1);
    await socket.cancelFile("b");
  });

  it.each<[string, string, boolean, Parameters<typeof setFault>[0]]>([
    ["a wrong digest", "integrity", true, "wrong_digest"],
    ["a skipped seq", "integrity", true, "skip_seq"],
    ["a short chunk", "integrity", true, "short_chunk"],
    ["an empty chunk", "integrity", true, "empty_chunk"],
    ["a begin for another id", "integrity", true, "other_id"],
    ["the agent's file_error", "forbidden", false, { error: "forbidden" }],
    ["a stall", "offline", true, "stall"],
  ])("%s fails with %s (file_cancel sent: %s)", async (_name, code, cancelled, fault) => {
    // Only the stall needs the short deadline; the other faults must not race it on a busy machine.
    await connect({ transferDeadlineMs: fault === "stall" ? 200 : 30_000 });
    agent.transfers.chunkSize = 4096;
    agent.transfers.serveFile("f1", randomBytes(3 * 4096));
    setFault(fault);
    await expect(socket.requestFile("f1")).rejects.toMatchObject({ name: "ArchiveError", message: code });
    if (cancelled) await vi.waitFor(() => expect(agent.transfers.cancels.length).toBeGreaterThan(0), { timeout: 5000 });
    else {
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(agent.transfers.cancels).toEqual([]);
    }
  });

  it("a dropped connection fails the download with offline and no file_cancel", async () => {
    await connect();
    agent.transfers.fileFault = "stall";
    const download = socket.requestFile("f1");
    await session.waitFor("file_get");
    session.socket.terminate();
    await expect(download).rejects.toThrow("offline");
    expect(agent.transfers.cancels).toEqual([]);
  });

  it("an agent without archive_get: disabled, and no file_get", async () => {
    agent.behaviour.features = ["history"];
    await connect();
    await expect(socket.requestFile("f1")).rejects.toThrow("disabled");
    expect(session.framesOf("file_get")).toEqual([]);
  });

  it("a transfer that failed at its first chunk leaves no file behind", async () => {
    await connect();
    agent.transfers.chunkSize = 4096;
    agent.transfers.serveFile("f1", randomBytes(5000));
    agent.transfers.fileFault = "short_chunk";
    const written: string[] = [];
    const write = files.writeBytes;
    files.writeBytes = (path, offset, data, truncate) => {
      written.push(path);
      return write(path, offset, data, truncate);
    };
    await expect(socket.requestFile("f1")).rejects.toThrow("integrity");
    expect(written).toEqual([]);
  });
});

function setFault(fault: NonNullable<FakeAgent["transfers"]["fileFault"]>): void {
  agent.transfers.fileFault = fault;
}
