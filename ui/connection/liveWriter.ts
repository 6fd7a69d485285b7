// Orders the outgoing frames of one connection while a live call runs: control frames overtake
// audio, both queues are bounded, and everything queued in one run of work leaves in one deferred
// drain.

export type LiveWriteKind = "audio" | "control";

/** Writes one JSON text to the wire, or throws. */
export type LiveWriteSink = (text: string) => void;
export type LiveWriteErrorHandler = (error: unknown) => void;
/** Runs a step after the current run of work, before the next event (a microtask on the page). */
export type DeferredScheduler = (step: () => void) => void;

export const LIVE_AUDIO_QUEUE_LIMIT = 32;
export const LIVE_CONTROL_QUEUE_LIMIT = 128;

interface PlayedKey {
  live_session_id: unknown;
  connection_epoch: unknown;
  generation_epoch: unknown;
  response_id: unknown;
}

function parsePlayed(text: string): PlayedKey | null {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    const frame = value as Record<string, unknown>;
    return frame.t === "live.played" ? (frame as unknown as PlayedKey) : null;
  } catch {
    return null;
  }
}

function samePlayedTarget(a: PlayedKey, b: PlayedKey): boolean {
  return (
    a.live_session_id === b.live_session_id &&
    a.connection_epoch === b.connection_epoch &&
    a.generation_epoch === b.generation_epoch &&
    a.response_id === b.response_id
  );
}

export class LiveWriter {
  control: string[] = [];
  audio: string[] = [];
  scheduled = false;
  epoch = 0;
  readonly write: LiveWriteSink;
  readonly error: LiveWriteErrorHandler;
  private readonly defer: DeferredScheduler;

  constructor(write: LiveWriteSink, error: LiveWriteErrorHandler = () => {}, defer: DeferredScheduler = queueMicrotask) {
    if (typeof write !== "function") throw new TypeError("write must be a function");
    this.write = write;
    this.error = error;
    this.defer = defer;
  }

  enqueue(text: string, kind: LiveWriteKind): void {
    if (typeof text !== "string") throw new TypeError("text must be a string");
    if (kind === "control" && this.replaceQueuedPlayed(text)) return;
    const queue = kind === "audio" ? this.audio : this.control;
    const limit = kind === "audio" ? LIVE_AUDIO_QUEUE_LIMIT : LIVE_CONTROL_QUEUE_LIMIT;
    if (queue.length >= limit) throw new Error("LIVE_QUEUE_OVERFLOW");
    queue.push(text);
    this.scheduleDrain();
  }

  /** Writes every queued text now, control first; a throw from the sink leaves the rest queued. */
  drain(): void {
    for (;;) {
      const text = this.control.length > 0 ? this.control.shift() : this.audio.shift();
      if (text === undefined) return;
      this.write(text);
    }
  }

  dropAudio(): void {
    this.audio = [];
  }

  clear(): void {
    this.epoch += 1;
    this.control = [];
    this.audio = [];
    this.scheduled = false;
  }

  /** A played report replaces the newest queued control frame when both report the same generation. */
  private replaceQueuedPlayed(text: string): boolean {
    const last = this.control[this.control.length - 1];
    if (last === undefined) return false;
    const next = parsePlayed(text);
    if (!next) return false;
    const queued = parsePlayed(last);
    if (!queued || !samePlayedTarget(queued, next)) return false;
    this.control[this.control.length - 1] = text;
    return true;
  }

  private scheduleDrain(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    const epoch = this.epoch;
    this.defer(() => {
      if (this.epoch !== epoch) return;
      this.scheduled = false;
      try {
        this.drain();
      } catch (error) {
        this.clear();
        this.error(error);
      }
    });
  }
}
