// One agent's persisted send queue. Messages wait in queue order, go out one at a time, survive a
// restart in the key-value store and end acknowledged (removed) or failed (kept for a retry).
// Against an agent that recognises a message sent twice under one id ("outbox_v1") an unanswered
// message is resent and reconciled through a status request; against any other it goes out once.
import type { ChatMessage } from "../chatMessage";

export const OFFLINE_FAILURE_MS = 600000;
export const ACK_RETRY_MS = 15000;
export const MEDIA_ACK_RETRY_MS = 150000;
/** Files smaller than this travel inline; larger ones are uploaded first. */
export const INLINE_LIMIT = 262144;
export const OUTBOX_KEY_PREFIX = "orv.outbox.v1.";

export interface OutboxFile {
  uri: string;
  name: string;
  mime: string;
  size: number;
}

export interface OutboxEntry {
  message: ChatMessage;
  files: OutboxFile[];
  attempted: boolean;
  /** Ms; absent until the first attempt. */
  lastAttempt?: number;
  /** Ms; when the queue last went offline while the entry waited; null while online. */
  offlineSince: number | null;
}

export interface OutboxStorage {
  getItem(key: string): Promise<string | null | undefined>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

export interface MessageStatusAnswer {
  accepted: string[];
  unknown: string[];
}

export interface OutboxOptions {
  storage: OutboxStorage;
  status: (ids: string[]) => Promise<MessageStatusAnswer>;
  /** Sends one entry; calls `markAttempted` right before the message frame leaves. */
  send: (entry: OutboxEntry, markAttempted: () => void) => Promise<void>;
  now?: () => number;
}

/** A send failure with this flag set fails the entry for good. */
export interface PermanentSendError extends Error {
  permanent: true;
}

export function permanentSendError(message: string): PermanentSendError {
  return Object.assign(new Error(message), { permanent: true as const });
}

function isPermanent(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { permanent?: unknown }).permanent === true;
}

export function ackRetryMs(entry: OutboxEntry): number {
  const m = entry.message;
  const media = entry.files.length > 0 || m.kind === "voice" || (Array.isArray(m.attachments) && m.attachments.length > 0);
  return media ? MEDIA_ACK_RETRY_MS : ACK_RETRY_MS;
}

function isTextEntry(entry: OutboxEntry): boolean {
  return entry.files.length === 0 && entry.message.kind !== "voice" && !entry.message.audioUri;
}

function outboxError(code: string): Error {
  return new Error(code);
}

export class Outbox {
  private entries: OutboxEntry[] = [];
  private key = "";
  private online = false;
  private idempotent = false;
  private busy = false;
  private epoch = 0;
  private writes: Promise<unknown> = Promise.resolve();
  private flushing: Promise<void> | null = null;
  private opening: Promise<unknown> = Promise.resolve();
  private readonly options: OutboxOptions;
  private readonly now: () => number;

  constructor(options: OutboxOptions) {
    this.options = options;
    this.now = options.now ?? (() => Date.now());
  }

  get deviceId(): string {
    return this.key.startsWith(OUTBOX_KEY_PREFIX) ? this.key.slice(OUTBOX_KEY_PREFIX.length) : "";
  }

  get isOnline(): boolean {
    return this.online;
  }

  /** The queue as it stands (a copy of the list; entries are replaced, never edited). */
  getEntries(): OutboxEntry[] {
    return [...this.entries];
  }

  private replace(id: string, update: (entry: OutboxEntry) => OutboxEntry): boolean {
    const index = this.entries.findIndex((entry) => entry.message.id === id);
    if (index < 0) return false;
    const next = [...this.entries];
    next[index] = update(next[index] as OutboxEntry);
    this.entries = next;
    return true;
  }

  private find(id: string): OutboxEntry | undefined {
    return this.entries.find((entry) => entry.message.id === id);
  }

  save(): Promise<void> {
    const key = this.key;
    if (!key) return Promise.resolve();
    const text = JSON.stringify(this.entries);
    const write = this.writes.then(
      () => this.options.storage.setItem(key, text),
      () => this.options.storage.setItem(key, text),
    );
    this.writes = write.catch(() => undefined);
    return write;
  }

  open(deviceId: string): Promise<void> {
    const run = this.opening.then(
      () => this.openNow(deviceId),
      () => this.openNow(deviceId),
    );
    this.opening = run.catch(() => undefined);
    return run;
  }

  private async openNow(deviceId: string): Promise<void> {
    const key = OUTBOX_KEY_PREFIX + deviceId;
    if (this.key === key) return;
    const lastSave = this.goOffline();
    lastSave?.catch(() => undefined);
    // the old queue's last write lands before the key changes; its failure fails the open
    await this.writes;
    if (lastSave) await lastSave;
    this.key = key;
    this.epoch += 1;
    // the previous device's entries never reach the new one, even when its value is unreadable
    this.entries = [];
    const text = await this.options.storage.getItem(key);
    let parsed: unknown = [];
    if (typeof text === "string" && text !== "") {
      parsed = JSON.parse(text);
      if (!Array.isArray(parsed)) throw outboxError("invalid_outbox");
    }
    this.entries = parsed as OutboxEntry[];
  }

  async enqueue(message: ChatMessage, files: OutboxFile[] = []): Promise<void> {
    if (!this.key) throw outboxError("outbox_not_ready");
    if (this.find(message.id)) return;
    const entry: OutboxEntry = {
      message: { ...message, outboxId: message.id, status: "sending" },
      files: [...files],
      attempted: false,
      offlineSince: this.online ? null : this.now(),
    };
    this.entries = [...this.entries, entry];
    await this.save();
    await this.flush().catch(() => undefined);
  }

  async connect(idempotent: boolean): Promise<void> {
    await this.expire();
    this.online = true;
    this.idempotent = idempotent;
    this.epoch += 1;
    this.entries = this.entries.map((entry) => (entry.offlineSince === null ? entry : { ...entry, offlineSince: null }));
    await this.save();
    await this.flush(true);
  }

  /** Empties the queue and takes it out of storage, after its last write; nothing is stored after. */
  async forget(): Promise<void> {
    const key = this.key;
    this.online = false;
    this.epoch += 1;
    this.entries = [];
    this.key = "";
    await this.writes;
    if (key) await this.options.storage.removeItem(key);
  }

  disconnect(): void {
    this.goOffline()?.catch(() => undefined);
  }

  /** Offline, with the save of an open queue (null when none is open). */
  private goOffline(): Promise<void> | null {
    this.online = false;
    this.epoch += 1;
    const now = this.now();
    this.entries = this.entries.map((entry) => (entry.offlineSince === null ? { ...entry, offlineSince: now } : entry));
    return this.key ? this.save() : null;
  }

  async ack(id: string): Promise<void> {
    if (!this.find(id)) return;
    this.entries = this.entries.filter((entry) => entry.message.id !== id);
    await this.save();
    this.flush().catch(() => undefined);
  }

  async reject(id: string): Promise<void> {
    if (!this.replace(id, (entry) => ({ ...entry, message: { ...entry.message, status: "failed" } }))) return;
    await this.save();
  }

  async retry(id: string): Promise<void> {
    const offlineSince = this.online ? null : this.now();
    const found = this.replace(id, (entry) => {
      const next: OutboxEntry = { ...entry, message: withoutError({ ...entry.message, status: "sending" }), attempted: false, offlineSince };
      delete next.lastAttempt;
      return next;
    });
    if (!found) return;
    await this.save();
    await this.flush(true).catch(() => undefined);
  }

  async remove(id: string): Promise<void> {
    this.entries = this.entries.filter((entry) => entry.message.id !== id);
    await this.save();
  }

  async clearFailed(): Promise<void> {
    const kept = this.entries.filter((entry) => entry.message.status !== "failed");
    if (kept.length === this.entries.length) return;
    this.entries = kept;
    if (this.key) await this.save();
  }

  async expire(): Promise<void> {
    const now = this.now();
    let any = false;
    this.entries = this.entries.map((entry) => {
      if (entry.message.status !== "sending" || entry.offlineSince === null || entry.offlineSince === undefined) return entry;
      if (now - entry.offlineSince <= OFFLINE_FAILURE_MS) return entry;
      any = true;
      return { ...entry, message: { ...entry.message, status: "failed" } };
    });
    if (any) await this.save();
  }

  async tick(): Promise<void> {
    if (this.online) await this.flush();
    else await this.expire();
  }

  async flush(force = false, wait = false): Promise<void> {
    const running = this.flushing;
    if (running) {
      if (!force && !wait) return;
      await running;
      if (force) await this.flush(true);
      return;
    }
    const pass = this.flushOnce(force);
    this.flushing = pass;
    try {
      await pass;
    } finally {
      if (this.flushing === pass) this.flushing = null;
    }
  }

  async flushOnce(force = false): Promise<void> {
    if (this.busy || !this.online) return;
    this.busy = true;
    const epoch = this.epoch;
    const moved = () => this.epoch !== epoch || !this.online;
    try {
      if (this.idempotent && (force || this.entries.some((entry) => entry.attempted))) {
        const ids = this.entries.filter((entry) => entry.message.status === "sending").map((entry) => entry.message.id);
        if (ids.length > 0) {
          const answer = await this.options.status(ids);
          if (this.epoch !== epoch) return;
          for (const id of answer.accepted) await this.ack(id);
        }
      }
      if (moved()) return;
      let entry = this.firstSending();
      if (!this.idempotent) {
        while (entry && entry.attempted) {
          if (this.now() - (entry.lastAttempt ?? 0) < ackRetryMs(entry)) return;
          const failedId = entry.message.id;
          this.replace(failedId, (e) => ({ ...e, message: { ...e.message, status: "failed" } }));
          await this.save();
          if (moved()) return;
          entry = this.firstSending();
        }
      }
      if (!entry) return;
      if (!force && entry.lastAttempt !== undefined && this.now() - entry.lastAttempt < ackRetryMs(entry)) return;
      const id = entry.message.id;
      let marked = false;
      const mark = () => {
        if (marked) return;
        marked = true;
        const now = this.now();
        this.replace(id, (e) => ({ ...e, attempted: true, lastAttempt: now, message: { ...e.message, sentAt: now } }));
      };
      if (isTextEntry(entry)) {
        mark();
        await this.save();
        if (moved()) return;
      }
      const current = this.find(id) ?? entry;
      try {
        await this.options.send(current, mark);
        mark();
        if (!moved() && this.find(id)) {
          const now = this.now();
          this.replace(id, (e) => ({ ...e, lastAttempt: now }));
          await this.save();
        }
      } catch (error) {
        if (isPermanent(error)) {
          const message = error instanceof Error && error.message ? error.message : "media_failed";
          this.replace(id, (e) => ({ ...e, message: { ...e.message, status: "failed", deliveryError: message } }));
        }
        if (this.epoch === epoch && this.find(id)) await this.save();
      }
    } finally {
      this.busy = false;
    }
  }

  private firstSending(): OutboxEntry | undefined {
    return this.entries.find((entry) => entry.message.status === "sending");
  }
}

function withoutError(message: ChatMessage): ChatMessage {
  const next = { ...message };
  delete next.deliveryError;
  return next;
}
