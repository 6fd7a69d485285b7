// The idle limit of a large upload: every chunk sent starts it afresh, so a slow disk fails an
// upload only when one read takes the whole limit.
import { describe, expect, it, vi } from "vitest";
import type { FilePort } from "../../../ui/connection/platformPorts";
import { UPLOAD_CHUNK_BYTES } from "../../../ui/connection/uploads";
import { flush } from "./fakeTransport";
import { connectSealed } from "./sealedPeer";

const IDLE_MS = 1000;
const CHUNKS = 3;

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
    const upload = env.socket.uploadLargeFile("/f", "f", "x/y", CHUNKS * UPLOAD_CHUNK_BYTES).then(() => "completed", (error: Error) => error.message);
    await flush();
    const id = env.peer.written().find((entry) => entry.frame.t === "upload_start")?.frame.id;
    env.peer.sendSealed({ t: "upload_ready", id });
    for (let chunk = 0; chunk < CHUNKS; chunk += 1) {
      await flush();
      env.clock.advance(readMs);
      reads[chunk]?.();
    }
    await flush();
    env.peer.sendSealed({ t: "upload_complete", id });
    expect(await upload).toBe(outcome);
    // the last chunk may still be in the engine's sealing when the agent's answer settles the upload
    if (outcome === "completed") await vi.waitFor(() => expect(env.peer.writtenTypes().filter((t) => t === "upload_chunk")).toHaveLength(CHUNKS));
  });
});
