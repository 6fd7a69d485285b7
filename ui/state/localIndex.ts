// Lookups of a message list by key (id, outbox id, text, archive id) that the history merge asks
// once per row. A key mostly names one message, so single positions are kept without a list.
import type { ChatMessage } from "./chatMessage";
import { lowerBound } from "./historyTerms";

/**
 * Positions under each key, in the order they were added. Positions that have gone (matched)
 * are unlinked the first time they are passed over, so each is passed over once in all.
 */
export class PositionIndex {
  private readonly heads = new Map<string, number>();
  private readonly tails = new Map<string, number>();
  private readonly positions: number[] = [];
  private readonly nexts: number[] = [];

  add(key: string, position: number): void {
    const node = this.positions.length;
    this.positions.push(position);
    this.nexts.push(-1);
    const tail = this.tails.get(key);
    if (tail === undefined) this.heads.set(key, node);
    else this.nexts[tail] = node;
    this.tails.set(key, node);
  }

  /** Calls `visit` with the positions under `key` that have not gone, in order, until it returns false. */
  visit(key: string, gone: (position: number) => boolean, visit: (position: number) => boolean): void {
    let previous = -1;
    let node = this.heads.get(key) ?? -1;
    while (node >= 0) {
      const next = this.nexts[node]!;
      if (gone(this.positions[node]!)) {
        if (previous < 0) this.heads.set(key, next);
        else this.nexts[previous] = next;
      } else {
        if (!visit(this.positions[node]!)) return;
        previous = node;
      }
      node = next;
    }
  }

  /** The first position under `key` that has not gone, or -1. */
  first(key: string, gone: (position: number) => boolean): number {
    let found = -1;
    this.visit(key, gone, (position) => {
      found = position;
      return false;
    });
    return found;
  }
}

interface TimedList {
  positions: number[];
  times: number[];
}

/**
 * Positions of messages by key, searchable by time: the messages a key names that lie within a
 * window of a given time. Messages without a time are not indexed.
 */
export class TimedIndex {
  private readonly entries = new Map<string, number | TimedList>();
  private readonly times: number[];

  constructor(
    messages: readonly ChatMessage[], keyOf: (message: ChatMessage) => string | undefined,
    timeOf: (message: ChatMessage) => number | undefined,
  ) {
    this.times = new Array<number>(messages.length);
    messages.forEach((message, position) => {
      const time = timeOf(message);
      if (time === undefined) return;
      const key = keyOf(message);
      if (key === undefined) return;
      this.times[position] = time;
      const entry = this.entries.get(key);
      if (entry === undefined) this.entries.set(key, position);
      else if (typeof entry === "number") this.entries.set(key, { positions: [entry, position], times: [] });
      else entry.positions.push(position);
    });
    for (const entry of this.entries.values()) {
      if (typeof entry === "number") continue;
      entry.positions.sort((a, b) => this.times[a]! - this.times[b]! || a - b);
      entry.times = entry.positions.map((p) => this.times[p]!);
    }
  }

  /**
   * Calls `visit` with every position under `key` strictly less than `windowMs` from `t`, in
   * time order. The search starts a little early so that rounding never hides one; the distance
   * decides.
   */
  within(key: string, t: number, windowMs: number, visit: (position: number, distance: number) => void): void {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    if (typeof entry === "number") {
      const distance = Math.abs(this.times[entry]! - t);
      if (distance < windowMs) visit(entry, distance);
      return;
    }
    const { positions, times } = entry;
    for (let k = lowerBound(times, t - windowMs - 1); k < times.length && times[k]! <= t + windowMs + 1; k++) {
      const distance = Math.abs(times[k]! - t);
      if (distance < windowMs) visit(positions[k]!, distance);
    }
  }

  /** The position under `key` nearest to `t` within the window (the first on a tie) that `usable` accepts, or -1. */
  nearest(key: string, t: number, windowMs: number, usable: (position: number) => boolean): number {
    let best = -1;
    let bestDistance = Infinity;
    this.within(key, t, windowMs, (position, distance) => {
      if (!usable(position)) return;
      if (distance < bestDistance || (distance === bestDistance && position < best)) {
        best = position;
        bestDistance = distance;
      }
    });
    return best;
  }
}
