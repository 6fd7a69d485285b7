// The archive file store's ordering, backlog and clean-up, the download mends that need no agent,
// and the whole-file reader.
import { describe, expect, it } from "vitest";
import { ArchiveFileStore, MAX_SINK_BACKLOG_BYTES } from "../../../ui/connection/transfers/archiveFileStore";
import { ArchiveTransfers, type FileFrame, type TransferFrame } from "../../../ui/connection/transfers/archiveTransfers";
import type { FileBeginFrame } from "../../../ui/connection/protocol/frames";
import type { FilePort } from "../../../ui/connection/platform/platformPorts";
import { readFileAsBase64 } from "../../../ui/connection/transfers/uploads";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import { createHash } from "node:crypto";
import { FakeClock, flush } from "./fakeTransport";

const BEGIN = { t: "file_begin", req: "r", id: "a", name: "n", mime: "m", size: 0, chunk_size: 1, chunks: 0, sha256: "0".repeat(64) } as FileBeginFrame;

/** A file port whose writes finish only when the test lets them. */
function slowFiles() {
  const writes: { path: string; offset: number; bytes: number; truncate: boolean; done: () => void; fail: (e: Error) => void }[] = [];
  const files = {
    writeBytes: (path: string, offset: number, data: Uint8Array, truncate: boolean) =>
      new Promise<number>((resolve, reject) => {
        const bytes = data.length;
        writes.push({ path, offset, bytes, truncate, done: () => resolve(bytes), fail: reject });
      }),
  } as unknown as FilePort;
  return { files, writes };
}

describe("archive sink", () => {
  it("writes in order, truncating only at offset 0, and waits for the disk beyond its backlog", async () => {
    const { files, writes } = slowFiles();
    const sink = new ArchiveFileStore(files, () => "uuid-1").begin("dev/1", BEGIN);
    expect(sink.path).toBe("orv-archive/dev%2F1/uuid-1");
    const piece = new Uint8Array(3 * 1024 * 1024);
    const queued: boolean[] = [];
    for (let index = 0; index < 4; index += 1) void sink.write(piece).then(() => queued.push(true));
    await flush();
    // 12 MiB queued: the writes within the 8 MiB backlog returned, the rest wait
    expect(queued.length).toBeLessThan(4);
    expect(queued.length * piece.length).toBeLessThanOrEqual(MAX_SINK_BACKLOG_BYTES);
    for (let index = 0; index < 4; index += 1) {
      await flush();
      writes[index]?.done();
    }
    await flush();
    expect(queued).toHaveLength(4);
    expect(writes.map((write) => [write.offset, write.truncate])).toEqual([
      [0, true],
      [piece.length, false],
      [2 * piece.length, false],
      [3 * piece.length, false],
    ]);
  });

  it("after a failed write the later ones never run, waiting writers are released, and commit fails", async () => {
    const { files, writes } = slowFiles();
    const sink = new ArchiveFileStore(files, () => "u").begin("d", BEGIN);
    const big = new Uint8Array(5 * 1024 * 1024);
    void sink.write(big);
    const second = sink.write(big);
    await flush();
    writes[0]?.fail(new Error("disk full"));
    await second;
    await expect(sink.commit()).rejects.toThrow("disk full");
    expect(writes).toHaveLength(1);
  });

  it("abort empties a file a write created, and touches nothing when none was written", async () => {
    const { files, writes } = slowFiles();
    const untouched = new ArchiveFileStore(files, () => "u1").begin("d", BEGIN);
    await untouched.abort();
    expect(writes).toHaveLength(0);
    const written = new ArchiveFileStore(files, () => "u2").begin("d", BEGIN);
    void written.write(new Uint8Array([1, 2]));
    await flush();
    writes[0]?.done();
    const aborted = written.abort();
    await flush();
    writes[1]?.done();
    await aborted;
    expect(writes.map((write) => [write.path, write.offset, write.bytes, write.truncate])).toEqual([
      ["orv-archive/d/u2", 0, 2, true],
      ["orv-archive/d/u2", 0, 0, true],
    ]);
  });
});

describe("download requests refused before any frame", () => {
  it.each([
    ["an empty device id", "", "att"],
    ["the device id '.'", ".", "att"],
    ["the device id '..'", "..", "att"],
    ["an attachment id with a slash", "dev", "a/b"],
    ["an attachment id of 129 characters", "dev", "a".repeat(129)],
  ])("%s: bad_request", async (_name, device, id) => {
    const sent: TransferFrame[] = [];
    const transfers = new ArchiveTransfers((frame) => sent.push(frame), new ArchiveFileStore({} as FilePort), new FakeClock());
    await expect(transfers.request(id, device, true)).rejects.toMatchObject({ name: "ArchiveError", message: "bad_request" });
    expect(sent).toEqual([]);
  });

  it("transfer reqs are 'file-<time>-<n>' with one counter for every transfer object", async () => {
    const sent: TransferFrame[] = [];
    const clock = new FakeClock();
    const first = new ArchiveTransfers((frame) => sent.push(frame), new ArchiveFileStore({} as FilePort), clock);
    const second = new ArchiveTransfers((frame) => sent.push(frame), new ArchiveFileStore({} as FilePort), clock);
    void first.request("a", "d", true).catch(() => undefined);
    void second.request("b", "d", true).catch(() => undefined);
    const counters = sent.map((frame) => Number(/^file-[0-9a-z]+-(\d+)$/.exec(frame.req)?.[1]));
    expect(counters[1]).toBe((counters[0] as number) + 1);
    await first.disconnect();
    await second.disconnect();
  });
});

describe("a download the agent answers", () => {
  const DEADLINE_MS = 1000;
  const BYTES = Buffer.from("orv");
  const DIGEST = createHash("sha256").update(BYTES).digest("hex");

  /** Runs one download of BYTES, one byte a chunk, with `gapMs` of silence before each frame. */
  async function download(digest: string, gapMs: number): Promise<string> {
    const sent: TransferFrame[] = [];
    const clock = new FakeClock();
    const transfers = new ArchiveTransfers((frame) => sent.push(frame), new ArchiveFileStore(createMemoryPlatformPorts().files), clock, DEADLINE_MS);
    const result = transfers.request("att", "dev", true).catch((error: Error) => error.message);
    const req = sent[0]?.req as string;
    const frames: FileFrame[] = [
      { t: "file_begin", req, id: "att", name: "n", mime: "m", size: BYTES.length, chunk_size: 1, chunks: BYTES.length, sha256: digest } as FileFrame,
      ...[...BYTES].map((byte, seq) => ({ t: "file_chunk", req, seq, data_b64: Buffer.from([byte]).toString("base64") }) as FileFrame),
      { t: "file_end", req } as FileFrame,
    ];
    for (const frame of frames) {
      clock.advance(gapMs);
      await transfers.receive(frame);
    }
    return result;
  }

  it.each([
    ["a lower-case digest", DIGEST, 0, "orv-archive/dev/"],
    ["an upper-case digest", DIGEST.toUpperCase(), 0, "orv-archive/dev/"],
    ["a digest of other bytes", createHash("sha256").update("other").digest("hex"), 0, "integrity"],
    ["frames each within the deadline, together far past it", DIGEST, DEADLINE_MS - 1, "orv-archive/dev/"],
    ["a silence as long as the deadline", DIGEST, DEADLINE_MS, "offline"],
  ])("%s", async (_name, digest, gapMs, outcome) => {
    expect(await download(digest, gapMs)).toContain(outcome);
  });
});

describe("whole-file reader", () => {
  const chunked = (sizes: { bytesRead: number; eof: boolean }[]) => {
    const offsets: number[] = [];
    const files = {
      readBytes: async (_path: string, offset: number) => {
        offsets.push(offset);
        const next = sizes.shift() ?? { bytesRead: 0, eof: true };
        return { bytes: new Uint8Array(next.bytesRead).fill(7), eof: next.eof, totalSize: 0 };
      },
    } as unknown as FilePort;
    return { files, offsets };
  };

  it("an empty file is the empty text", async () => {
    expect(await readFileAsBase64(chunked([{ bytesRead: 0, eof: true }]).files, "f")).toBe("");
  });

  it("a 196609-byte file is read twice and joined", async () => {
    const { files, offsets } = chunked([
      { bytesRead: 196608, eof: false },
      { bytesRead: 1, eof: true },
    ]);
    const text = await readFileAsBase64(files, "f");
    expect(offsets).toEqual([0, 196608]);
    expect(Buffer.from(text, "base64")).toEqual(Buffer.alloc(196609, 7));
  });

  it("no bytes before the end fails with short_read", async () => {
    await expect(readFileAsBase64(chunked([{ bytesRead: 0, eof: false }]).files, "f")).rejects.toThrow("short_read");
  });
});
