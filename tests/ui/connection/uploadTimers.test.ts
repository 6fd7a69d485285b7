// The idle limit of a large upload: every chunk sent starts it afresh, so a slow disk fails an
// upload only when one read takes the whole limit.
import { describe, expect, it, vi } from "vitest";
import type { FilePort } from "../../../ui/connection/platform/platformPorts";
import { UPLOAD_CHUNK_BYTES } from "../../../ui/connection/transfers/uploads";
import { connectSealed } from "./sealedPeer";

const IDLE_MS = 1000;
const CHUNKS = 3;
/** Sealing runs on real time: on a busy machine the next frame or read may take a while to come. */
const UNTIL = { timeout: 10_000, interval: 5 };

/** A file port whose reads finish only when the test lets them. */
function heldReads() {
  const reads: (() => void)[] = [];
  const files = {
    readBytes: (_path: string, _offset: number, length: number) =>
      new Promise((resolve) => {
        reads.push(() => resolve({ bytes: new Uint8Array(length), eof: false, totalSize: 0 }));
      }),
  } as unknown as FilePort;
  return { files, reads };
}

describe("a large upload's idle limit", () => {
  it.each([
    [IDLE_MS - 1, "completed"],
    [IDLE_MS, "upload_timeout"],
  ])("reads of %i ms each: %s", async (readMs, outcome) => {
    const { files, reads } = heldReads();
    const env = await connectSealed({ files, timings: { uploadIdleMs: IDLE_MS, uploadTotalMs: 60 * IDLE_MS } });
    let settled = false;
    const upload = env.socket
      .uploadLargeFile("/f", "f", "x/y", CHUNKS * UPLOAD_CHUNK_BYTES)
      .then(
        () => "completed",
        (error: Error) => error.message,
      )
      .finally(() => (settled = true));
    const id = await vi.waitFor(() => {
      const start = env.peer.written().find((entry) => entry.frame.t === "upload_start");
      if (!start) throw new Error("no upload_start yet");
      return start.frame.id;
    }, UNTIL);
    env.peer.sendSealed({ t: "upload_ready", id });
    for (let chunk = 0; chunk < CHUNKS; chunk += 1) {
      // The clock moves only once the upload asks for this read (or has already failed).
      await vi.waitFor(() => {
        if (!settled && reads.length <= chunk) throw new Error(`read ${chunk} not asked for yet`);
      }, UNTIL);
      env.clock.advance(readMs);
      reads[chunk]?.();
    }
    await vi.waitFor(() => {
      if (!settled && !env.peer.writtenTypes().includes("upload_end")) throw new Error("no upload_end yet");
    }, UNTIL);
    env.peer.sendSealed({ t: "upload_complete", id });
    expect(await upload).toBe(outcome);
    // the last chunk may still be in the engine's sealing when the agent's answer settles the upload
    if (outcome === "completed") await vi.waitFor(() => expect(env.peer.writtenTypes().filter((t) => t === "upload_chunk")).toHaveLength(CHUNKS));
  });
});
