// How much disk the files of one agent may take. Every picture, voice message and document the page writes
// under the agent's folder is entered in a ledger (stored path and bytes) kept in the page's own
// store, so the amount already on disk is known at start without reading or listing a file. A file
// that would take the agent past its quota is not written: its message arrives as not downloaded,
// to be fetched from the agent's archive, and the person is told once per run.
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

export const MEDIA_LEDGER_KEY_PREFIX = "orv.mediaLedger.v1.";

const MIB = 1024 * 1024;

export const MEDIA_QUOTA_NOTICE = `Файлы агента заняли отведённое им место на диске (${AGENT_MEDIA_QUOTA_BYTES / MIB} МиБ или ${AGENT_MEDIA_QUOTA_FILES} файлов): новые файлы не сохраняются, их можно скачать из архива агента`;

/** The bytes standard base64 text decodes to, told from its length alone. */
export function base64ByteLength(base64: string): number {
  const pad = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((base64.length * 3) / 4) - pad);
}

function parseLedger(text: string | null): Map<string, number> {
  const ledger = new Map<string, number>();
  if (text === null) return ledger;
  try {
    const entries: unknown = JSON.parse(text);
    if (!Array.isArray(entries)) return ledger;
    for (const entry of entries) {
      if (!Array.isArray(entry)) continue;
      const [path, bytes] = entry as unknown[];
      if (typeof path === "string" && typeof bytes === "number" && Number.isFinite(bytes) && bytes >= 0) ledger.set(path, bytes);
    }
  } catch {
    // A damaged ledger counts as empty; the next stored file writes a sound one.
  }
  return ledger;
}

export class AgentMediaQuota {
  private ledger: Promise<Map<string, number>> | null = null;
  private totalBytes = 0;
  private refused = false;
  private told = false;

  constructor(
    private readonly kv: Pick<KeyValuePort, "getItem" | "setItem">,
    private readonly deviceId: string,
    readonly limits: MediaQuotaLimits = { bytes: AGENT_MEDIA_QUOTA_BYTES, files: AGENT_MEDIA_QUOTA_FILES },
  ) {}

  private key(): string {
    return MEDIA_LEDGER_KEY_PREFIX + this.deviceId;
  }

  /** The ledger, read from the store once; a failed read counts as empty. */
  private entries(): Promise<Map<string, number>> {
    this.ledger ??= this.kv
      .getItem(this.key())
      .then(parseLedger, () => new Map<string, number>())
      .then((ledger) => {
        for (const bytes of ledger.values()) this.totalBytes += bytes;
        return ledger;
      });
    return this.ledger;
  }

  /** The bytes the agent's files take, as the ledger knows them. */
  async usedBytes(): Promise<number> {
    await this.entries();
    return this.totalBytes;
  }

  /**
   * Whether a file of `bytes` may be written at `path` (a file already there is replaced, so its
   * bytes no longer count). An admitted file is entered in the ledger before it is written.
   */
  async admit(path: string, bytes: number): Promise<boolean> {
    const ledger = await this.entries();
    const used = this.totalBytes - (ledger.get(path) ?? 0);
    const files = ledger.size + (ledger.has(path) ? 0 : 1);
    if (used + bytes > this.limits.bytes || files > this.limits.files) {
      this.refused = true;
      return false;
    }
    ledger.set(path, bytes);
    this.totalBytes = used + bytes;
    this.save(ledger);
    return true;
  }

  /**
   * After a write of `path` failed: the file holds `bytes` (its entry goes when none, as a file
   * whose first write failed is not there to count).
   */
  async settle(path: string, bytes: number): Promise<void> {
    const ledger = await this.entries();
    this.totalBytes -= ledger.get(path) ?? 0;
    if (bytes > 0) ledger.set(path, bytes);
    else ledger.delete(path);
    this.totalBytes += bytes;
    this.save(ledger);
  }

  private save(ledger: Map<string, number>): void {
    this.kv.setItem(this.key(), JSON.stringify([...ledger])).catch((error: unknown) => console.warn("media quota: saving the ledger failed", error));
  }

  /** The notice of the first refused file, once; null before any refusal and after the notice. */
  takeNotice(now: number): ChatMessage | null {
    if (!this.refused || this.told) return null;
    this.told = true;
    return { id: `media-quota-${now}`, role: "session_meta", kind: "text", content: MEDIA_QUOTA_NOTICE, ts: now, createdAt: clockText(now) };
  }
}
