// Orders the outgoing frames of one connection while a live call runs: control frames overtake
// audio, both queues are bounded, and everything queued in one run of work leaves in one deferred
// drain.
import { isRecord } from "../protocol/isRecord";

export type LiveWriteKind = "audio" | "control";

/** Writes one frame to the wire, or throws. */
export type LiveWriteSink<F> = (frame: F) => void;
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

function playedOf(frame: unknown): PlayedKey | null {
  return isRecord(frame) && frame.t === "live.played" ? (frame as unknown as PlayedKey) : null;
}

function samePlayedTarget(a: PlayedKey, b: PlayedKey): boolean {
  return (
    a.live_session_id === b.live_session_id &&
    a.connection_epoch === b.connection_epoch &&
    a.generation_epoch === b.generation_epoch &&
    a.response_id === b.response_id
  );
}

/** Queues frames as they are (objects are not serialised here); the sink writes each one once. */
export class LiveWriter<F = unknown> {
  control: F[] = [];
  audio: F[] = [];
  scheduled = false;
  epoch = 0;
  readonly write: LiveWriteSink<F>;
  readonly error: LiveWriteErrorHandler;
  private readonly defer: DeferredScheduler;

  // The page's queueMicrotask must be called on the window (WebKit refuses it as another object's method).
  constructor(write: LiveWriteSink<F>, error: LiveWriteErrorHandler = () => {}, defer: DeferredScheduler = (task) => queueMicrotask(task)) {
    if (typeof write !== "function") throw new TypeError("write must be a function");
    this.write = write;
    this.error = error;
    this.defer = defer;
  }

  enqueue(frame: F, kind: LiveWriteKind): void {
    if (kind === "control" && this.replaceQueuedPlayed(frame)) return;
    const queue = kind === "audio" ? this.audio : this.control;
    const limit = kind === "audio" ? LIVE_AUDIO_QUEUE_LIMIT : LIVE_CONTROL_QUEUE_LIMIT;
    if (queue.length >= limit) throw new Error("LIVE_QUEUE_OVERFLOW");
    queue.push(frame);
    this.scheduleDrain();
  }

  /** Writes every queued frame now, control first; a throw from the sink leaves the rest queued. */
  drain(): void {
    for (;;) {
      const queue = this.control.length > 0 ? this.control : this.audio;
      if (queue.length === 0) return;
      this.write(queue.shift() as F);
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
  private replaceQueuedPlayed(frame: F): boolean {
    if (this.control.length === 0) return false;
    const next = playedOf(frame);
    if (!next) return false;
    const queued = playedOf(this.control[this.control.length - 1]);
    if (!queued || !samePlayedTarget(queued, next)) return false;
    this.control[this.control.length - 1] = frame;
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
