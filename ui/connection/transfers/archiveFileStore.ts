// Where downloaded archive files go: one file per download under "orv-archive/<device>/<uuid>",
// written in order through the host's file port (its raw bytes) while the chunks arrive.
import { deviceFolderName } from "../agents/deviceId";
import type { FileBeginFrame } from "../protocol/frames";
import type { FilePort } from "../platform/platformPorts";

const EMPTY = new Uint8Array(0);

/** Queued bytes a sink may hold before the next write waits for the disk to catch up. */
export const MAX_SINK_BACKLOG_BYTES = 8 * 1024 * 1024;

/** One file being written: writes queue and run in order; a failed write stops the rest. */
export interface ArchiveSink {
  readonly path: string;
  /** Queues the bytes; resolves at once unless the backlog is full, then once it has room. */
  write(bytes: Uint8Array): Promise<void>;
  /** Waits for every write; the relative path of the finished file. */
  commit(): Promise<string>;
  /** Waits for the writes (a failure is ignored), then empties the file if a write created it. */
  abort(): Promise<void>;
}

export interface ArchiveStore {
  begin(deviceId: string, frame: FileBeginFrame): ArchiveSink;
}

function randomUuid(): string {
  return globalThis.crypto.randomUUID();
}

export class ArchiveFileStore implements ArchiveStore {
  constructor(
    private readonly files: FilePort,
    private readonly uuid: () => string = randomUuid,
  ) {}

  begin(deviceId: string, _frame: FileBeginFrame): ArchiveSink {
    return new FileSink(this.files, `orv-archive/${deviceFolderName(deviceId)}/${this.uuid()}`);
  }
}

class FileSink implements ArchiveSink {
  private offset = 0;
  private chain: Promise<void> = Promise.resolve();
  private backlogBytes = 0;
  /** Some write reached the file, so it exists. */
  private created = false;
  private readonly roomWaiters: (() => void)[] = [];

  constructor(
    private readonly files: FilePort,
    readonly path: string,
  ) {}

  async write(bytes: Uint8Array): Promise<void> {
    const offset = this.offset;
    this.offset += bytes.length;
    this.backlogBytes += bytes.length;
    this.chain = this.chain
      .then(() => this.files.writeBytes(this.path, offset, bytes, offset === 0))
      .then(() => {
        this.created = true;
      })
      .finally(() => {
        // runs after a failed chain too, so a writer waiting for room is never left behind
        this.backlogBytes -= bytes.length;
        this.wakeWriters();
      });
    // Keep the chain's failure for commit and abort, not for the caller of a later write.
    this.chain.catch(() => undefined);
    while (this.backlogBytes > MAX_SINK_BACKLOG_BYTES) {
      await new Promise<void>((resolve) => this.roomWaiters.push(resolve));
    }
  }

  async commit(): Promise<string> {
    await this.chain;
    if (this.offset === 0) {
      await this.files.writeBytes(this.path, 0, EMPTY, true);
      this.created = true;
    }
    return this.path;
  }

  async abort(): Promise<void> {
    await this.chain.catch(() => undefined);
    if (this.created) await this.files.writeBytes(this.path, 0, EMPTY, true);
  }

  private wakeWriters(): void {
    for (const wake of this.roomWaiters.splice(0)) wake();
  }
}
