// Downloads of archived attachments: "file_get", then "file_begin", the chunks in order and
// "file_end", checked for order, sizes and the SHA-256 digest and written to disk as they arrive.
// At most two transfers run at once, repeated requests for one file share one transfer, and a
// transfer that hears nothing for a minute is given up.
import { base64UrlDecode } from "../protocol/base64";
import { bytesToHex } from "../protocol/bytes";
import { createSha256, type Sha256Stream } from "../crypto/crypto";
import type { ArchiveSink, ArchiveStore } from "./archiveFileStore";
import type { FileBeginFrame, FileCancelFrame, FileChunkFrame, FileEndFrame, FileErrorFrame, FileGetFrame } from "../protocol/frames";
import type { Clock, TimerHandle } from "../platform/clock";

export const MAX_ACTIVE_TRANSFERS = 2;
const ATTACHMENT_ID = /^[A-Za-z0-9_-]{1,128}$/;

export class ArchiveError extends Error {
  constructor(readonly code: string) {
    super(code);
    this.name = "ArchiveError";
  }
}

export type ProgressCallback = (bytesReceived: number, totalBytes: number) => void;
export type FileFrame = FileBeginFrame | FileChunkFrame | FileEndFrame | FileErrorFrame;
/** The frames the transfers send; the connection seals and writes them. */
export type TransferFrame = FileGetFrame | FileCancelFrame;

interface Transfer {
  key: string;
  id: string;
  device: string;
  req: string;
  result: Promise<string>;
  resolve: (path: string) => void;
  reject: (error: ArchiveError) => void;
  progress: Set<ProgressCallback>;
  active: boolean;
  stopped: boolean;
  hash: Sha256Stream | null;
  seq: number;
  bytes: number;
  timer: TimerHandle | null;
  begin: FileBeginFrame | null;
  sink: ArchiveSink | null;
}

/** Device ids become one path component of the file; these would climb out of it or vanish. */
function isUsableDevice(device: string): boolean {
  return typeof device === "string" && device !== "" && device !== "." && device !== "..";
}

/** Strict decoding of a chunk's padded standard base64 (through the canonical base64url form). */
function decodeChunk(data: string): Uint8Array {
  const url = data.replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_");
  return url === "" ? new Uint8Array(0) : base64UrlDecode(url);
}

/**
 * The interface's one count of transfers: the wire asks for a counter shared by every transfer of
 * the interface, from 1 and never reset, so it lives as long as the page.
 */
let transferCounter = 0;

export class ArchiveTransfers {
  private readonly transfers = new Map<string, Transfer>();

  constructor(
    private readonly send: (frame: TransferFrame) => void,
    private readonly store: ArchiveStore,
    private readonly clock: Clock,
    private readonly deadlineMs = 60000,
  ) {}

  /** The relative path of the downloaded file, or an `ArchiveError`. */
  request(id: string, device: string, enabled: boolean, onProgress?: ProgressCallback): Promise<string> {
    if (!enabled) return Promise.reject(new ArchiveError("disabled"));
    if (!isUsableDevice(device) || typeof id !== "string" || !ATTACHMENT_ID.test(id)) {
      return Promise.reject(new ArchiveError("bad_request"));
    }
    const key = `${device}:${id}`;
    const existing = this.transfers.get(key);
    if (existing) {
      if (onProgress) existing.progress.add(onProgress);
      return existing.result;
    }
    let resolve!: (path: string) => void;
    let reject!: (error: ArchiveError) => void;
    const result = new Promise<string>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    transferCounter += 1;
    const transfer: Transfer = {
      key,
      id,
      device,
      req: `file-${this.clock.now().toString(36)}-${transferCounter}`,
      result,
      resolve,
      reject,
      progress: new Set(onProgress ? [onProgress] : []),
      active: false,
      stopped: false,
      hash: createSha256(),
      seq: 0,
      bytes: 0,
      timer: null,
      begin: null,
      sink: null,
    };
    this.transfers.set(key, transfer);
    this.schedule();
    return result;
  }

  /** Fails the transfer of (device, id), telling the agent when it was asked already. */
  async cancel(id: string, device: string): Promise<void> {
    const transfer = this.transfers.get(`${device}:${id}`);
    if (transfer) await this.fail(transfer, "cancelled", true);
  }

  /** The connection is gone: every transfer fails with "offline", the agent is not told. */
  async disconnect(): Promise<void> {
    const all = [...this.transfers.values()];
    this.transfers.clear();
    await Promise.all(all.map((transfer) => this.fail(transfer, "offline", false)));
  }

  /** Handles one inbound file frame; frames of unknown or ended transfers are ignored. */
  async receive(frame: FileFrame): Promise<void> {
    const transfer = [...this.transfers.values()].find((candidate) => candidate.req === frame.req);
    if (!transfer || transfer.stopped) return;
    this.arm(transfer);
    try {
      switch (frame.t) {
        case "file_error":
          await this.fail(transfer, frame.id === transfer.id ? String(frame.code) : "integrity", false);
          return;
        case "file_begin":
          await this.begin(transfer, frame);
          return;
        case "file_chunk":
          await this.chunk(transfer, frame);
          return;
        case "file_end":
          await this.end(transfer);
          return;
        default: {
          const never: never = frame;
          return never;
        }
      }
    } catch (error) {
      await this.fail(transfer, error instanceof ArchiveError ? error.code : "storage", true);
    }
  }

  private async begin(transfer: Transfer, frame: FileBeginFrame): Promise<void> {
    if (!transfer.active || transfer.begin || frame.id !== transfer.id) throw new ArchiveError("integrity");
    transfer.begin = frame;
    const sink = this.store.begin(transfer.device, frame);
    if (transfer.stopped) {
      await sink.abort();
      return;
    }
    transfer.sink = sink;
  }

  private async chunk(transfer: Transfer, frame: FileChunkFrame): Promise<void> {
    const { begin, sink, hash } = transfer;
    if (!begin || !sink || !hash || frame.seq !== transfer.seq || transfer.seq >= begin.chunks) throw new ArchiveError("integrity");
    const bytes = decodeChunk(frame.data_b64);
    const expected = Math.min(begin.chunk_size, begin.size - transfer.bytes);
    if (bytes.length === 0 || bytes.length !== expected) throw new ArchiveError("integrity");
    hash.update(bytes);
    transfer.bytes += bytes.length;
    transfer.seq += 1;
    for (const callback of [...transfer.progress]) {
      try {
        callback(transfer.bytes, begin.size);
      } catch {
        // a progress display that fails does not fail the download
      }
    }
    await sink.write(bytes);
  }

  private async end(transfer: Transfer): Promise<void> {
    const { begin, sink, hash } = transfer;
    if (!begin || !sink || !hash || transfer.seq !== begin.chunks || transfer.bytes !== begin.size) throw new ArchiveError("integrity");
    if (bytesToHex(hash.digest()) !== begin.sha256.toLowerCase()) throw new ArchiveError("integrity");
    transfer.hash = null;
    const path = await sink.commit();
    if (transfer.stopped) {
      await sink.abort();
      return;
    }
    this.stop(transfer);
    transfer.resolve(path);
    this.schedule();
  }

  private schedule(): void {
    let active = [...this.transfers.values()].filter((transfer) => transfer.active).length;
    for (const transfer of this.transfers.values()) {
      if (active >= MAX_ACTIVE_TRANSFERS) return;
      if (transfer.active || transfer.stopped) continue;
      transfer.active = true;
      active += 1;
      this.arm(transfer);
      try {
        this.send({ t: "file_get", id: transfer.id, req: transfer.req });
      } catch {
        void this.fail(transfer, "offline", false);
      }
    }
  }

  private arm(transfer: Transfer): void {
    if (transfer.timer !== null) this.clock.clearTimeout(transfer.timer);
    transfer.timer = this.clock.setTimeout(() => void this.fail(transfer, "offline", true), this.deadlineMs);
  }

  /** Marks the transfer ended and forgets it (only if its key still names it). */
  private stop(transfer: Transfer): void {
    transfer.stopped = true;
    if (transfer.timer !== null) this.clock.clearTimeout(transfer.timer);
    transfer.timer = null;
    transfer.hash = null;
    if (this.transfers.get(transfer.key) === transfer) this.transfers.delete(transfer.key);
  }

  private async fail(transfer: Transfer, code: string, tellAgent: boolean): Promise<void> {
    if (transfer.stopped) return;
    const wasActive = transfer.active;
    this.stop(transfer);
    if (tellAgent && wasActive) {
      try {
        this.send({ t: "file_cancel", req: transfer.req });
      } catch {
        // the connection is gone; the agent gives up on its own
      }
    }
    let finalCode = code;
    if (transfer.sink) {
      try {
        await transfer.sink.abort();
      } catch {
        finalCode = "storage";
      }
    }
    transfer.reject(new ArchiveError(finalCode));
    this.schedule();
  }
}

/** Runs named background work at once (the desktop keeps no background grace). */
export function runBackgroundTask<T>(_name: string, task: () => T | Promise<T>): Promise<T> {
  try {
    return Promise.resolve(task());
  } catch (error) {
    return Promise.reject(error);
  }
}
