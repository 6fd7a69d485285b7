// How much disk the files of one agent may take. Every picture, voice message and document the page writes
// under the agent's folder is charged to a ledger of the agent's files (path and bytes), kept in
// memory for the run. A file that would take the agent past its quota is not written: its message
// arrives as not downloaded, to be fetched from the agent's archive, and the person is told once per run.
// The files themselves are the ledger: the first time a run needs it, it is read from the agent's
// folder as the host lists it, every file there charged its size. The page's store keeps only the
// agent's totals (bytes and files, one short value), for a run whose folder cannot be listed: what
// the agent stores costs the page's store the same however many files there are, and a failed save
// of it never fails a file. Each piece of a file is charged before it is written, so files arriving
// together are written side by side and still cannot pass the quota between them; files at one path
// are written in the order they arrived.
import { deviceFolderName } from "../../connection/agents/deviceId";
import type { KeyValuePort } from "../../connection/platform/platformPorts";
import type { FolderListing } from "../../connection/platform/hostTypes";
import { clockText, type ChatMessage } from "../chatMessage";

/** The most bytes the received files of one agent may take on this computer. */
export const AGENT_MEDIA_QUOTA_BYTES = 256 * 1024 * 1024;
/** The most files of one agent: empty files cost no bytes, but each is a file and a ledger entry. */
export const AGENT_MEDIA_QUOTA_FILES = 4096;

export interface MediaQuotaLimits {
  bytes: number;
  files: number;
}

/** The agent's totals: this prefix and the agent's folder name; the value is its bytes and its files, separated by a space. */
export const MEDIA_LEDGER_RECORD_PREFIX = "orv.mediaLedger.v3.";
/** The whole ledger in one value, as an early version kept it: read when nothing newer is, taken out once the folder is read. */
export const MEDIA_LEDGER_KEY_PREFIX = "orv.mediaLedger.v1.";
/** One key per stored file, as a later version kept it (the agent's folder name, "/" and the path; the value its bytes): the same. */
export const MEDIA_LEDGER_ENTRY_PREFIX = "orv.mediaLedger.v2.";

const MIB = 1024 * 1024;

export const MEDIA_QUOTA_NOTICE = `Файлы агента заняли отведённое им место на диске (${AGENT_MEDIA_QUOTA_BYTES / MIB} МиБ или ${AGENT_MEDIA_QUOTA_FILES} файлов): новые файлы не сохраняются, их можно скачать из архива агента`;

/** The bytes standard base64 text decodes to, told from its length alone. */
export function base64ByteLength(base64: string): number {
  const pad = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((base64.length * 3) / 4) - pad);
}

function byteCount(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;
}

/** What the page's store holds of an agent's files: their bytes and their number. */
export interface LedgerTotals {
  bytes: number;
  files: number;
}

/** The totals' stored value; null for a value that is none. */
export function parseLedgerTotals(value: string | null): LedgerTotals | null {
  const [bytes, files, ...rest] = (value ?? "").split(" ").map((word) => (word === "" ? null : byteCount(Number(word))));
  return bytes == null || files == null || rest.length > 0 ? null : { bytes, files };
}

/** The totals of the ledgers earlier versions kept: every entry's bytes (a reservation in full), once per path. */
function legacyTotals(whole: string | null, entries: ReadonlyMap<string, string | null>): LedgerTotals {
  const charged = new Map<string, number>();
  try {
    const listed: unknown = JSON.parse(whole ?? "[]");
    for (const entry of Array.isArray(listed) ? listed : []) {
      const [path, bytes] = Array.isArray(entry) ? (entry as unknown[]) : [];
      const count = byteCount(bytes);
      if (typeof path === "string" && count !== null) charged.set(path, count);
    }
  } catch {
    // a damaged ledger counts as empty
  }
  for (const [path, value] of entries) {
    const count = byteCount(Number((value ?? "").split(" ")[0] || "x"));
    if (count !== null) charged.set(path, count);
  }
  let bytes = 0;
  for (const count of charged.values()) bytes += count;
  return { bytes, files: charged.size };
}

/** Where the agent's files lie and how to list them: the ledger is made true from this folder. */
export interface MediaFolderListing {
  /** The folder every stored path of the agent lies directly in, ending in "/". */
  folder: string;
  list(folder: string): Promise<FolderListing>;
}

/** How reading the ledger from the agent's folder went: what it found, whether the store had it otherwise, how long it took. */
export interface LedgerReconcile extends LedgerTotals {
  /** The host listed only part of a folder holding more files. */
  truncated: boolean;
  /** The store's totals differed, or it still held a ledger of an earlier version (taken out now). */
  corrected: boolean;
  elapsedMs: number;
}

/** The most files of one agent written at once, and the most bytes they may claim together (one file alone may claim more). */
export const MEDIA_WRITES_AT_ONCE = 16;
export const MEDIA_WRITE_BYTES_AT_ONCE = 24 * 1024 * 1024;

/** Lets writes start in the order they asked while few enough are under way, and their bytes are few enough. */
class WriteGate {
  private running = 0;
  private runningBytes = 0;
  private readonly waiting: { bytes: number; start: () => void }[] = [];

  constructor(
    private readonly most: number,
    private readonly mostBytes: number,
  ) {}

  async run<T>(bytes: number, step: () => Promise<T>): Promise<T> {
    // a write let in from the line has its place taken for it by `next`
    if (this.waiting.length > 0 || !this.admits(bytes)) await new Promise<void>((start) => this.waiting.push({ bytes, start }));
    else this.take(bytes);
    try {
      return await step();
    } finally {
      this.running -= 1;
      this.runningBytes -= bytes;
      this.next();
    }
  }

  private admits(bytes: number): boolean {
    return this.running === 0 || (this.running < this.most && this.runningBytes + bytes <= this.mostBytes);
  }

  private take(bytes: number): void {
    this.running += 1;
    this.runningBytes += bytes;
  }

  private next(): void {
    while (this.waiting.length > 0 && this.admits(this.waiting[0]!.bytes)) {
      const { bytes, start } = this.waiting.shift()!;
      this.take(bytes);
      start();
    }
  }
}

/** Thrown by a piece's charge that would take the agent past its quota; the piece is not written. */
class QuotaRefusal extends Error {
  constructor() {
    super("media_quota");
  }
}

/**
 * Called before each piece of a file is written, with the file's length once the piece is written;
 * rejects, and the piece must not be written, when that length would pass the quota.
 */
export type ChargePiece = (endBytes: number) => Promise<void>;

/** The agent's files as this run knows them: each path's bytes, and files known only by number. */
interface Ledger {
  paths: Map<string, number>;
  /** Files on disk without a known path: an unlisted rest of the folder, or a run that could not list it. */
  unnamedFiles: number;
}

export class AgentMediaQuota {
  private ledger: Promise<Ledger> | null = null;
  private totalBytes = 0;
  /** How the ledger was read from the folder in this run; null until then, or when there was no folder to list or it failed. */
  private reconciled: LedgerReconcile | null = null;
  private refused = false;
  private told = false;
  private closed = false;
  /** The last write of each path still under way: a path's files are written in the order they arrived. */
  private readonly pathTails = new Map<string, Promise<unknown>>();
  /** The totals' save under way, and whether they changed since it began. */
  private saving: Promise<void> | null = null;
  private unsaved = false;
  private saveWarned = false;
  private readonly gate = new WriteGate(MEDIA_WRITES_AT_ONCE, MEDIA_WRITE_BYTES_AT_ONCE);

  constructor(
    private readonly kv: Pick<KeyValuePort, "getItem" | "setItem" | "removeItem" | "getAllKeys">,
    private readonly deviceId: string,
    readonly limits: MediaQuotaLimits = { bytes: AGENT_MEDIA_QUOTA_BYTES, files: AGENT_MEDIA_QUOTA_FILES },
    private readonly disk?: MediaFolderListing,
  ) {}

  private recordKey(): string {
    return MEDIA_LEDGER_RECORD_PREFIX + deviceFolderName(this.deviceId);
  }

  private wholeKey(): string {
    return MEDIA_LEDGER_KEY_PREFIX + this.deviceId;
  }

  private entryPrefix(): string {
    return `${MEDIA_LEDGER_ENTRY_PREFIX}${deviceFolderName(this.deviceId)}/`;
  }

  /** The keys of the ledgers earlier versions kept for this agent. */
  private async legacyKeys(): Promise<string[]> {
    const prefix = this.entryPrefix();
    const whole = this.wholeKey();
    return (await this.kv.getAllKeys()).filter((key) => key === whole || key.startsWith(prefix));
  }

  /** The ledger, once per run: read from the agent's folder, or, when it cannot be listed, the stored totals. */
  private entries(): Promise<Ledger> {
    this.ledger ??= this.load();
    return this.ledger;
  }

  private async load(): Promise<Ledger> {
    const listed = this.disk === undefined ? null : await this.listDisk(this.disk);
    if (listed === null) {
      const stored = await this.storedTotals();
      this.totalBytes = stored.bytes;
      return { paths: new Map(), unnamedFiles: stored.files };
    }
    const started = performance.now();
    const ledger: Ledger = { paths: listed.paths, unnamedFiles: listed.truncated ? 1 : 0 };
    for (const size of listed.paths.values()) this.totalBytes += size;
    let corrected = false;
    try {
      const legacy = await this.legacyKeys();
      corrected = legacy.length > 0;
      for (const key of legacy) await this.kv.removeItem(key);
      const stored = parseLedgerTotals(await this.kv.getItem(this.recordKey()));
      if (stored === null || stored.bytes !== this.totalBytes || stored.files !== listed.paths.size + ledger.unnamedFiles) corrected = true;
    } catch (error) {
      console.warn("media quota: reading the stored ledger failed", error);
    }
    this.reconciled = {
      files: listed.paths.size,
      bytes: this.totalBytes,
      truncated: listed.truncated,
      corrected,
      elapsedMs: performance.now() - started,
    };
    if (corrected) void this.saveTotals(ledger);
    return ledger;
  }

  /** The totals the store holds: this version's, else those of an earlier version's ledger; a failed read counts as none. */
  private async storedTotals(): Promise<LedgerTotals> {
    try {
      const stored = parseLedgerTotals(await this.kv.getItem(this.recordKey()));
      if (stored !== null) return stored;
      const prefix = this.entryPrefix();
      const keys = (await this.legacyKeys()).filter((key) => key.startsWith(prefix));
      const values = await Promise.all(keys.map((key) => this.kv.getItem(key)));
      return legacyTotals(await this.kv.getItem(this.wholeKey()), new Map(keys.map((key, i) => [key.slice(prefix.length), values[i] ?? null])));
    } catch {
      return { bytes: 0, files: 0 };
    }
  }

  /** Every file of the agent's folder by its stored path and size; null when the folder cannot be listed. */
  private async listDisk(disk: MediaFolderListing): Promise<{ paths: Map<string, number>; truncated: boolean } | null> {
    try {
      const listing = await disk.list(disk.folder);
      return { paths: new Map(listing.files.map((file) => [disk.folder + file.name, file.sizeBytes])), truncated: listing.truncated };
    } catch (error) {
      console.warn("media quota: listing the agent's files failed; the stored totals stand", error);
      return null;
    }
  }

  /**
   * Reads the ledger from the agent's folder now, unless this run has already read it; resolves
   * with how that went (null when it could not be listed, or had been read without a folder).
   */
  async reconcile(): Promise<LedgerReconcile | null> {
    await this.entries();
    return this.reconciled;
  }

  /**
   * Saves the agent's totals, the charges made meanwhile joining the save under way; resolves once
   * the totals as they are now are saved, or their save failed (which fails nothing else).
   */
  private saveTotals(ledger: Ledger): Promise<void> {
    this.unsaved = true;
    this.saving ??= (async () => {
      await Promise.resolve();
      while (this.unsaved && !this.closed) {
        this.unsaved = false;
        const value = `${this.totalBytes} ${ledger.paths.size + ledger.unnamedFiles}`;
        try {
          await this.kv.setItem(this.recordKey(), value);
        } catch (error) {
          if (!this.saveWarned) console.warn("media quota: saving the agent's totals failed; its files are still charged in this run", error);
          this.saveWarned = true;
        }
      }
      this.saving = null;
    })();
    return this.saving;
  }

  /** Whether `path` may hold `bytes` (its present bytes no longer counting). */
  private fits(ledger: Ledger, path: string, bytes: number): boolean {
    const used = this.totalBytes - (ledger.paths.get(path) ?? 0);
    const files = ledger.paths.size + ledger.unnamedFiles + (ledger.paths.has(path) ? 0 : 1);
    return !this.closed && used + bytes <= this.limits.bytes && files <= this.limits.files;
  }

  /** Enters `path` with `bytes` (or takes it out, for null) in memory, and saves the totals. */
  private record(ledger: Ledger, path: string, bytes: number | null): Promise<void> {
    this.totalBytes += (bytes ?? 0) - (ledger.paths.get(path) ?? 0);
    if (bytes === null) ledger.paths.delete(path);
    else ledger.paths.set(path, bytes);
    return this.saveTotals(ledger);
  }

  /** The bytes the agent's files take, as the ledger knows them. */
  async usedBytes(): Promise<number> {
    await this.entries();
    return this.totalBytes;
  }

  /** Runs `step` after every earlier write to `path` has ended; writes to other paths go on meanwhile. */
  private afterPath<T>(path: string, step: () => Promise<T>): Promise<T> {
    const run = (this.pathTails.get(path) ?? Promise.resolve()).then(step, step);
    const tail = run.catch(() => undefined);
    this.pathTails.set(path, tail);
    void tail.then(() => {
      if (this.pathTails.get(path) === tail) this.pathTails.delete(path);
    });
    return run;
  }

  /**
   * Writes a file of `bytes` at `path` (replacing one there) with `write`, after every earlier file
   * of the agent at that path, when the quota has room for it: false, with nothing written, when
   * not. `write` calls the charge it is given before each piece; the ledger then holds, for the
   * path, the length the file has once the piece is written. A failed write leaves the path charged
   * for the pieces written before it (a failed first piece leaves what was there before: the host
   * takes out what a failed write left).
   */
  store(path: string, bytes: number, write: (charge: ChargePiece) => Promise<void>): Promise<boolean> {
    return this.afterPath(path, () => this.gate.run(bytes, () => this.storeNow(path, bytes, write)));
  }

  /** `store` once the file's turn has come. */
  private async storeNow(path: string, bytes: number, write: (charge: ChargePiece) => Promise<void>): Promise<boolean> {
    const ledger = await this.entries();
    if (!this.fits(ledger, path, bytes)) {
      this.refused = true;
      return false;
    }
    // `written`: the path's bytes on disk for sure; `charged`: what the ledger holds, which counts the piece in flight
    let written = ledger.paths.get(path) ?? null;
    let charged = written;
    const charge: ChargePiece = async (endBytes) => {
      written = charged; // the piece charged before this one has been written
      if (!this.fits(ledger, path, endBytes)) throw new QuotaRefusal();
      charged = endBytes;
      await this.record(ledger, path, endBytes);
    };
    try {
      await write(charge);
      return true;
    } catch (error) {
      // settled at what is on disk for sure
      if (charged !== written) await this.record(ledger, path, written);
      if (!(error instanceof QuotaRefusal)) throw error;
      this.refused = true;
      return false;
    }
  }

  /** Takes the agent's ledger out of the store, after the files being written; no file is stored after. */
  async forget(): Promise<void> {
    this.closed = true;
    await Promise.all([...this.pathTails.values(), this.saving]);
    await Promise.all([this.recordKey(), ...(await this.legacyKeys())].map((key) => this.kv.removeItem(key)));
    this.ledger = Promise.resolve({ paths: new Map(), unnamedFiles: 0 });
    this.totalBytes = 0;
  }

  /** The notice of the first refused file, once; null before any refusal and after the notice. */
  takeNotice(now: number): ChatMessage | null {
    if (!this.refused || this.told) return null;
    this.told = true;
    return { id: `media-quota-${now}`, role: "session_meta", kind: "text", content: MEDIA_QUOTA_NOTICE, ts: now, createdAt: clockText(now) };
  }
}
