// How much disk the files of one agent may take. Every picture, voice message and document the page writes
// under the agent's folder is entered in a ledger (stored path and bytes) kept in the page's own
// store, so the amount already on disk is known at start without reading or listing a file. A file
// that would take the agent past its quota is not written: its message arrives as not downloaded,
// to be fetched from the agent's archive, and the person is told once per run.
// The agent's files are written one after another, and each piece of a file is charged before it
// is written, so what the ledger holds is what is on disk however many files arrive together. The
// ledger keeps one key per stored path: storing a file costs the same however many are stored.
import { deviceFolderName } from "../../connection/agents/deviceId";
import type { KeyValuePort } from "../../connection/platform/platformPorts";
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

/** The entries of a whole ledger as earlier versions stored it: a JSON list of [path, bytes]. */
function parseWholeLedger(text: string | null, into: Map<string, number>): void {
  if (text === null) return;
  try {
    const entries: unknown = JSON.parse(text);
    if (!Array.isArray(entries)) return;
    for (const entry of entries) {
      if (!Array.isArray(entry)) continue;
      const [path, bytes] = entry as unknown[];
      const count = byteCount(bytes);
      if (typeof path === "string" && count !== null) into.set(path, count);
    }
  } catch {
    // A damaged ledger counts as empty.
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

export class AgentMediaQuota {
  private ledger: Promise<Map<string, number>> | null = null;
  private totalBytes = 0;
  private refused = false;
  private told = false;
  private closed = false;
  /** The agent's files, written one at a time in the order they arrived. */
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly kv: Pick<KeyValuePort, "getItem" | "setItem" | "removeItem" | "getAllKeys">,
    private readonly deviceId: string,
    readonly limits: MediaQuotaLimits = { bytes: AGENT_MEDIA_QUOTA_BYTES, files: AGENT_MEDIA_QUOTA_FILES },
  ) {}

  private wholeKey(): string {
    return MEDIA_LEDGER_KEY_PREFIX + this.deviceId;
  }

  private entryPrefix(): string {
    return `${MEDIA_LEDGER_ENTRY_PREFIX}${deviceFolderName(this.deviceId)}/`;
  }

  /** The ledger, read from the store once: an earlier whole ledger, then the entries kept since. A failed read counts as empty. */
  private entries(): Promise<Map<string, number>> {
    this.ledger ??= this.read().then((ledger) => {
      for (const bytes of ledger.values()) this.totalBytes += bytes;
      return ledger;
    });
    return this.ledger;
  }

  private async read(): Promise<Map<string, number>> {
    const ledger = new Map<string, number>();
    try {
      parseWholeLedger(await this.kv.getItem(this.wholeKey()), ledger);
      const prefix = this.entryPrefix();
      const keys = (await this.kv.getAllKeys()).filter((key) => key.startsWith(prefix));
      const values = await Promise.all(keys.map((key) => this.kv.getItem(key)));
      keys.forEach((key, i) => {
        const count = byteCount(Number(values[i] ?? ""));
        if (count !== null && values[i] !== "") ledger.set(key.slice(prefix.length), count);
      });
    } catch {
      ledger.clear();
    }
    return ledger;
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

  /** Enters `path` with `bytes` (or takes it out, for null) in memory and in the store. */
  private async record(ledger: Map<string, number>, path: string, bytes: number | null): Promise<void> {
    this.totalBytes += (bytes ?? 0) - (ledger.get(path) ?? 0);
    const key = this.entryPrefix() + path;
    if (bytes === null) {
      ledger.delete(path);
      await this.kv.removeItem(key);
    } else {
      ledger.set(path, bytes);
      await this.kv.setItem(key, String(bytes));
    }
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
   * path, the length the file has once the piece is written. A failed write leaves the path charged
   * for the pieces written before it (a failed first piece leaves what was there before).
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
        if (charged !== written) await this.record(ledger, path, written).catch(() => undefined);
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
