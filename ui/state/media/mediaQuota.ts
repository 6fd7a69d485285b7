// How much disk the files of one agent may take. Every picture, voice message and document the page writes
// under the agent's folder is entered in a ledger (stored path and bytes) kept in the page's own
// store. A file that would take the agent past its quota is not written: its message arrives as not
// downloaded, to be fetched from the agent's archive, and the person is told once per run.
// The agent's files are written one after another, and each piece of a file is charged before it
// is written: the charge is saved as a reservation first and settled once the file is written, so
// what the ledger holds is what is on disk however many files arrive together. The ledger keeps one
// key per stored path: storing a file costs the same however many are stored.
// A run that ends in the middle of a write (the program killed, the page's store not yet on disk)
// can leave the ledger and the disk apart, so the first time a run needs the ledger it makes it true
// again from the agent's folder as the host lists it (`reconcileLedger`): every file there charged
// its size, nothing else. Files arriving meanwhile wait for it; nothing else does.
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

/** The whole ledger in one value, as earlier versions kept it: still read, never written. */
export const MEDIA_LEDGER_KEY_PREFIX = "orv.mediaLedger.v1.";
/** One key per stored file: this prefix, the agent's folder name, "/" and the file's path; the value is its bytes. */
export const MEDIA_LEDGER_ENTRY_PREFIX = "orv.mediaLedger.v2.";

/** The value of an entry saved before its file is written, until the write settles it. */
const RESERVED_MARK = "reserved";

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

/** One stored entry: the bytes charged, and whether they were a reservation the write never settled. */
export interface LedgerEntry {
  bytes: number;
  reserved: boolean;
}

/** An entry's stored value: its bytes, then its marks, separated by spaces; null for a value that is none. */
function parseEntry(value: string | null): LedgerEntry | null {
  const [count, ...marks] = (value ?? "").split(" ");
  const bytes = count === "" ? null : byteCount(Number(count));
  return bytes === null ? null : { bytes, reserved: marks.includes(RESERVED_MARK) };
}

function entryValue(entry: LedgerEntry): string {
  return entry.reserved ? `${entry.bytes} ${RESERVED_MARK}` : String(entry.bytes);
}

/** The entries of a whole ledger as earlier versions stored it: a JSON list of [path, bytes]. */
function parseWholeLedger(text: string | null, into: Map<string, LedgerEntry>): void {
  if (text === null) return;
  try {
    const entries: unknown = JSON.parse(text);
    if (!Array.isArray(entries)) return;
    for (const entry of entries) {
      if (!Array.isArray(entry)) continue;
      const [path, bytes] = entry as unknown[];
      const count = byteCount(bytes);
      if (typeof path === "string" && count !== null) into.set(path, { bytes: count, reserved: false });
    }
  } catch {
    // A damaged ledger counts as empty.
  }
}

/** One change of the stored ledger: the path's entry set to its bytes on disk, or taken out (null). */
export type LedgerChange = readonly [path: string, bytes: number | null];

/**
 * The ledger made true from the agent's folder: `stored` as the page's store holds it, `onDisk` every
 * file of the folder (path and size). The true ledger charges every file its size on disk and holds
 * nothing else: an entry whose file is gone goes, a file without an entry is entered, a size the
 * ledger has wrong is set right, and a reservation whose write never settled is settled at what the
 * write left. `changes` are the stored entries to write or take out to get there.
 */
export function reconcileLedger(
  stored: ReadonlyMap<string, LedgerEntry>,
  onDisk: ReadonlyMap<string, number>,
): { ledger: Map<string, number>; changes: LedgerChange[] } {
  const changes: LedgerChange[] = [];
  for (const [path, entry] of stored) {
    const bytes = onDisk.get(path);
    if (bytes === undefined) changes.push([path, null]);
    else if (entry.reserved || entry.bytes !== bytes) changes.push([path, bytes]);
  }
  for (const [path, bytes] of onDisk) if (!stored.has(path)) changes.push([path, bytes]);
  return { ledger: new Map(onDisk), changes };
}

/** Where the agent's files lie and how to list them: the ledger is made true from this folder. */
export interface MediaFolderListing {
  /** The folder every stored path of the agent lies directly in, ending in "/". */
  folder: string;
  list(folder: string): Promise<FolderListing>;
}

/** How making a ledger true went: the files listed, the entries changed and how long it took. */
export interface LedgerReconcile {
  files: number;
  changes: number;
  elapsedMs: number;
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

export class AgentMediaQuota {
  private ledger: Promise<Map<string, number>> | null = null;
  private totalBytes = 0;
  /** How the ledger was made true in this run; null until then, or when there was no folder to list or it failed. */
  private reconciled: LedgerReconcile | null = null;
  private refused = false;
  private told = false;
  private closed = false;
  /** The agent's files, written one at a time in the order they arrived. */
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly kv: Pick<KeyValuePort, "getItem" | "setItem" | "removeItem" | "getAllKeys">,
    private readonly deviceId: string,
    readonly limits: MediaQuotaLimits = { bytes: AGENT_MEDIA_QUOTA_BYTES, files: AGENT_MEDIA_QUOTA_FILES },
    private readonly disk?: MediaFolderListing,
  ) {}

  private wholeKey(): string {
    return MEDIA_LEDGER_KEY_PREFIX + this.deviceId;
  }

  private entryPrefix(): string {
    return `${MEDIA_LEDGER_ENTRY_PREFIX}${deviceFolderName(this.deviceId)}/`;
  }

  /**
   * The ledger, once per run: read from the store (an earlier whole ledger, then the entries kept
   * since; a failed read counts as empty), then made true from the agent's folder. When the folder
   * cannot be listed the stored ledger stands, a reservation counting in full.
   */
  private entries(): Promise<Map<string, number>> {
    this.ledger ??= this.load().then((ledger) => {
      for (const bytes of ledger.values()) this.totalBytes += bytes;
      return ledger;
    });
    return this.ledger;
  }

  private async load(): Promise<Map<string, number>> {
    const stored = await this.read();
    const listed = this.disk === undefined ? null : await this.listDisk(this.disk);
    if (listed === null) return new Map([...stored].map(([path, entry]) => [path, entry.bytes]));
    const started = performance.now();
    const { ledger, changes } = reconcileLedger(stored, listed);
    try {
      await Promise.all(changes.map(([path, bytes]) => this.save(path, bytes === null ? null : { bytes, reserved: false })));
      // what an earlier version kept whole is in the entries now
      if ((await this.kv.getItem(this.wholeKey())) !== null) await this.kv.removeItem(this.wholeKey());
    } catch (error) {
      console.warn("media quota: saving the ledger made true failed", error);
    }
    this.reconciled = { files: listed.size, changes: changes.length, elapsedMs: performance.now() - started };
    return ledger;
  }

  private async read(): Promise<Map<string, LedgerEntry>> {
    const ledger = new Map<string, LedgerEntry>();
    try {
      parseWholeLedger(await this.kv.getItem(this.wholeKey()), ledger);
      const prefix = this.entryPrefix();
      const keys = (await this.kv.getAllKeys()).filter((key) => key.startsWith(prefix));
      const values = await Promise.all(keys.map((key) => this.kv.getItem(key)));
      keys.forEach((key, i) => {
        const entry = parseEntry(values[i] ?? null);
        if (entry !== null) ledger.set(key.slice(prefix.length), entry);
      });
    } catch {
      ledger.clear();
    }
    return ledger;
  }

  /** Every file of the agent's folder by its stored path and size; null when the folder cannot be listed. */
  private async listDisk(disk: MediaFolderListing): Promise<Map<string, number> | null> {
    try {
      const listing = await disk.list(disk.folder);
      return new Map(listing.files.map((file) => [disk.folder + file.name, file.sizeBytes]));
    } catch (error) {
      console.warn("media quota: listing the agent's files failed; the ledger stands as stored", error);
      return null;
    }
  }

  /**
   * Makes the ledger true from the agent's folder now, unless this run has already read it; resolves
   * with how that went (null when it could not be listed, or had been read without a folder).
   */
  async reconcile(): Promise<LedgerReconcile | null> {
    await this.entries();
    return this.reconciled;
  }

  /** Runs `step` after every earlier one of this agent has ended. */
  private serial<T>(step: () => Promise<T>): Promise<T> {
    const run = this.queue.then(step, step);
    this.queue = run.catch(() => undefined);
    return run;
  }

  /** Whether `path` may hold `bytes` (its present bytes no longer counting). */
  private fits(ledger: Map<string, number>, path: string, bytes: number): boolean {
    const used = this.totalBytes - (ledger.get(path) ?? 0);
    const files = ledger.size + (ledger.has(path) ? 0 : 1);
    return !this.closed && used + bytes <= this.limits.bytes && files <= this.limits.files;
  }

  /** Saves the entry of `path` (or takes it out, for null) in the store. */
  private async save(path: string, entry: LedgerEntry | null): Promise<void> {
    const key = this.entryPrefix() + path;
    if (entry === null) await this.kv.removeItem(key);
    else await this.kv.setItem(key, entryValue(entry));
  }

  /**
   * Enters `path` with `bytes` (or takes it out, for null) in memory and in the store; `reserved`
   * for bytes charged before they are written.
   */
  private async record(ledger: Map<string, number>, path: string, bytes: number | null, reserved = false): Promise<void> {
    this.totalBytes += (bytes ?? 0) - (ledger.get(path) ?? 0);
    if (bytes === null) ledger.delete(path);
    else ledger.set(path, bytes);
    await this.save(path, bytes === null ? null : { bytes, reserved });
  }

  /** The bytes the agent's files take, as the ledger knows them. */
  async usedBytes(): Promise<number> {
    await this.entries();
    return this.totalBytes;
  }

  /**
   * Writes a file of `bytes` at `path` (replacing one there) with `write`, after every file of the
   * agent that arrived before it, when the quota has room for it: false, with nothing written, when
   * not. `write` calls the charge it is given before each piece; the ledger then holds, for the
   * path, the length the file has once the piece is written, saved as a reservation until the whole
   * file is written. A failed write leaves the path charged for the pieces written before it (a
   * failed first piece leaves what was there before).
   */
  store(path: string, bytes: number, write: (charge: ChargePiece) => Promise<void>): Promise<boolean> {
    return this.serial(async () => {
      const ledger = await this.entries();
      if (!this.fits(ledger, path, bytes)) {
        this.refused = true;
        return false;
      }
      // `written`: the path's bytes on disk for sure; `charged`: what the ledger holds, which counts the piece in flight
      let written = ledger.get(path) ?? null;
      let charged = written;
      let reserved = false;
      const charge: ChargePiece = async (endBytes) => {
        written = charged; // the piece charged before this one has been written
        if (!this.fits(ledger, path, endBytes)) throw new QuotaRefusal();
        charged = endBytes;
        reserved = true;
        await this.record(ledger, path, endBytes, true);
      };
      try {
        await write(charge);
        if (reserved) await this.save(path, { bytes: charged!, reserved: false });
        return true;
      } catch (error) {
        // settled at what is on disk for sure
        if (reserved) await this.record(ledger, path, written).catch(() => undefined);
        if (!(error instanceof QuotaRefusal)) throw error;
        this.refused = true;
        return false;
      }
    });
  }

  /** Takes the agent's ledger out of the store, after the file being written; no file is stored after. */
  forget(): Promise<void> {
    this.closed = true;
    return this.serial(async () => {
      const prefix = this.entryPrefix();
      const keys = (await this.kv.getAllKeys()).filter((key) => key.startsWith(prefix));
      await Promise.all([this.wholeKey(), ...keys].map((key) => this.kv.removeItem(key)));
      this.ledger = Promise.resolve(new Map());
      this.totalBytes = 0;
    });
  }

  /** The notice of the first refused file, once; null before any refusal and after the notice. */
  takeNotice(now: number): ChatMessage | null {
    if (!this.refused || this.told) return null;
    this.told = true;
    return { id: `media-quota-${now}`, role: "session_meta", kind: "text", content: MEDIA_QUOTA_NOTICE, ts: now, createdAt: clockText(now) };
  }
}
