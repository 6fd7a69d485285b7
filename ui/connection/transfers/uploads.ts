// Files that are too large to go inline: streamed to the agent in 256 KiB "upload_chunk" frames
// read from disk one at a time, with back-pressure on the WebSocket's send buffer; and the
// whole-file reader for small inline attachments.
import { Base64Bytes, base64Encode } from "../protocol/base64";
import { concatBytes } from "../protocol/bytes";
import type { FilePort } from "../platform/platformPorts";
import type { SocketCore } from "../socket/socketCore";
import type { TimerHandle } from "../platform/clock";
import { codeError, type PendingUploadEntry } from "../socketTypes";
import { WS_OPEN } from "../platform/webSocket";

export const UPLOAD_CHUNK_BYTES = 262144;
export const MAX_UPLOAD_BYTES = 2147483648;
export const DRAIN_THRESHOLD_BYTES = 4194304;
/** Upload chunks that may be in the engine for sealing while the next one is read. */
const SEALING_AHEAD_FRAMES = 4;
export const WHOLE_FILE_READ_BYTES = 196608;

/** One running upload as the socket sees it: the agent's answers settle it, a rejection fails it. */
class UploadEntry implements PendingUploadEntry {
  readonly ready: Promise<void>;
  readonly complete: Promise<void>;
  /** The rejection's error once the upload was failed from outside (timer, agent, transport). */
  failure: Error | null = null;
  private settleReady!: [() => void, (error: Error) => void];
  private settleComplete!: [() => void, (error: Error) => void];
  private readonly totalTimer: TimerHandle;
  private idleTimer: TimerHandle | null = null;

  constructor(private readonly s: SocketCore) {
    this.ready = new Promise((resolve, reject) => (this.settleReady = [resolve, reject]));
    this.complete = new Promise((resolve, reject) => (this.settleComplete = [resolve, reject]));
    // A rejection may come while nobody waits on these yet; the upload loop reads `failure`.
    this.ready.catch(() => undefined);
    this.complete.catch(() => undefined);
    this.totalTimer = s.clock.setTimeout(() => this.reject(codeError("upload_timeout")), s.timings.uploadTotalMs);
    this.touch();
  }

  resolveReady(): void {
    this.settleReady[0]();
  }

  resolveComplete(): void {
    this.settleComplete[0]();
  }

  reject(error: Error): void {
    if (this.failure) return;
    this.failure = error;
    this.clearTimers();
    this.settleReady[1](error);
    this.settleComplete[1](error);
  }

  /** Progress was made: the idle limit starts afresh. */
  touch(): void {
    if (this.failure) return;
    if (this.idleTimer !== null) this.s.clock.clearTimeout(this.idleTimer);
    this.idleTimer = this.s.clock.setTimeout(() => this.reject(codeError("upload_timeout")), this.s.timings.uploadIdleMs);
  }

  /** Stops the loop before its next read or send once the upload was failed from outside. */
  throwIfFailed(): void {
    if (this.failure) throw this.failure;
  }

  clearTimers(): void {
    this.s.clock.clearTimeout(this.totalTimer);
    if (this.idleTimer !== null) this.s.clock.clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }
}

/** Waits (for the end of a live call) until no call runs, then goes on. */
export async function waitWhileLive(s: SocketCore): Promise<void> {
  while (s.live.active) await s.live.waitForEnd();
}

/** Uploads `size` bytes of the file from offset 0; resolves with the upload id the agent stored. */
export async function uploadLargeFile(
  s: SocketCore,
  path: string,
  name: string,
  mime: string,
  size: number,
  onPercent?: (percent: number) => void,
): Promise<string> {
  await waitWhileLive(s);
  if (!Number.isSafeInteger(size) || size < 0 || size > MAX_UPLOAD_BYTES) throw codeError("file_too_large");
  const id = `upload-${s.newRequestId()}`;
  const entry = new UploadEntry(s);
  s.transfers.pendingUploads.set(id, entry);
  try {
    s.send({ t: "upload_start", id, name, mime, size });
    await entry.ready;
    entry.touch();
    for (let offset = 0, seq = 0; offset < size; seq += 1) {
      const length = Math.min(UPLOAD_CHUNK_BYTES, size - offset);
      entry.throwIfFailed();
      const chunk = await s.files.readBytes(path, offset, length);
      entry.throwIfFailed();
      if (chunk.bytes.length < length) throw codeError("short_read");
      s.send({ t: "upload_chunk", id, seq, data_b64: new Base64Bytes(chunk.bytes) });
      offset += length;
      onPercent?.(Math.round((offset / size) * 100));
      await waitForSocketDrain(s);
      entry.touch();
    }
    entry.throwIfFailed();
    s.send({ t: "upload_end", id });
    await entry.complete;
    onPercent?.(100);
    return id;
  } catch (error) {
    try {
      s.send({ t: "upload_abort", id });
    } catch {
      // the agent drops an upload whose connection ended
    }
    throw entry.failure ?? error;
  } finally {
    entry.clearTimers();
    if (s.transfers.pendingUploads.get(id) === entry) s.transfers.pendingUploads.delete(id);
  }
}

/**
 * Resolves once at most a few frames wait for their sealing and the WebSocket is gone, not open,
 * or holds at most 4 MiB it has not sent yet.
 */
export async function waitForSocketDrain(s: SocketCore): Promise<void> {
  await s.link.unwrittenAtMost(SEALING_AHEAD_FRAMES);
  for (;;) {
    const socket = s.link.socket;
    if (!socket || socket.readyState !== WS_OPEN || socket.bufferedAmount <= DRAIN_THRESHOLD_BYTES) return;
    await new Promise<void>((resolve) => s.clock.setTimeout(resolve, s.timings.drainPollMs));
  }
}

/** A whole (small) file as one standard base64 text, read 192 KiB at a time. */
export async function readFileAsBase64(files: FilePort, path: string): Promise<string> {
  const pieces: Uint8Array[] = [];
  for (let offset = 0; ;) {
    const chunk = await files.readBytes(path, offset, WHOLE_FILE_READ_BYTES);
    if (chunk.bytes.length > 0) pieces.push(chunk.bytes);
    offset += chunk.bytes.length;
    if (chunk.eof) return base64Encode(concatBytes(...pieces));
    if (chunk.bytes.length <= 0) throw codeError("short_read");
  }
}
