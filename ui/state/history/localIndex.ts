// Lookups of a message list by role and key (id, outbox id, text, archive id) that the history
// merge asks once per row. A key mostly names one message, so single positions are kept without
// a list.
import type { ChatMessage } from "../chatMessage";
import { lowerBound } from "./historyTerms";

/**
 * A map under two keys: a scope (a role, or a role and a db session) and a key. Keys are the
 * messages' own strings, whose hashes the engine keeps, rather than strings joined per lookup.
 */
class ScopedMap<V> {
  private readonly scopes = new Map<string, Map<string, V>>();

  get(scope: string, key: string): V | undefined {
    return this.scopes.get(scope)?.get(key);
  }

  set(scope: string, key: string, value: V): void {
    let map = this.scopes.get(scope);
    if (map === undefined) {
      map = new Map();
      this.scopes.set(scope, map);
    }
    map.set(key, value);
  }

  values(): V[] {
    return [...this.scopes.values()].flatMap((map) => [...map.values()]);
  }

  /** The number of scope and key pairs. */
  get size(): number {
    let size = 0;
    for (const map of this.scopes.values()) size += map.size;
    return size;
  }

  clear(): void {
    this.scopes.clear();
  }
}

/** Adds a position under a scope and a key to one of the indexes being built (0, 1 …). */
export type AddPosition = (index: number, scope: string, key: string) => void;

/**
 * Positions under each scope and key, in list order. Positions that have gone (matched) are
 * unlinked the first time they are passed over, so each is passed over once in all.
 */
export class PositionIndex {
  /** Under each scope and key: its one position, or with `chains`, the first node of its chain. */
  private readonly heads = new ScopedMap<number>();
  /** The nodes' positions and next nodes, only when some scope and key name several positions. */
  private chains: { positions: number[]; nexts: number[] } | null = null;

  private constructor() {}

  /**
   * `indexCount` indexes of the positions `0 … count - 1` of one list, filled in one pass over it:
   * `keysOf` adds each position's scopes and keys (asked from the last position to the first).
   */
  static build(indexCount: number, count: number, keysOf: (position: number, add: AddPosition) => void): PositionIndex[] {
    const indexes = Array.from({ length: indexCount }, () => new PositionIndex());
    // Keys mostly name one position each: the first position simply overwrites the later ones, and
    // an index gets chains only when fewer pairs came out than were added to it.
    const added = new Array<number>(indexCount).fill(0);
    let position = count - 1;
    const set: AddPosition = (index, scope, key) => {
      added[index]!++;
      indexes[index]!.heads.set(scope, key, position);
    };
    for (; position >= 0; position--) keysOf(position, set);
    indexes.forEach((index, which) => {
      if (added[which] !== index.heads.size) index.chain(which, count, keysOf);
    });
    return indexes;
  }

  /** Builds the index again with chains: some of its scopes and keys name several positions. */
  private chain(which: number, count: number, keysOf: (position: number, add: AddPosition) => void): void {
    this.heads.clear();
    const positions: number[] = [];
    const nexts: number[] = [];
    let position = count - 1;
    const link: AddPosition = (index, scope, key) => {
      if (index !== which) return;
      const node = positions.length;
      positions.push(position);
      nexts.push(this.heads.get(scope, key) ?? -1);
      this.heads.set(scope, key, node);
    };
    for (; position >= 0; position--) keysOf(position, link);
    this.chains = { positions, nexts };
  }

  /** Calls `visit` with the positions that have not gone, in order, until it returns false. */
  visit(scope: string, key: string, gone: (position: number) => boolean, visit: (position: number) => boolean): void {
    if (this.chains === null) {
      const position = this.heads.get(scope, key);
      if (position !== undefined && !gone(position)) visit(position);
      return;
    }
    const { positions, nexts } = this.chains;
    let previous = -1;
    let node = this.heads.get(scope, key) ?? -1;
    while (node >= 0) {
      const next = nexts[node]!;
      if (gone(positions[node]!)) {
        if (previous < 0) this.heads.set(scope, key, next);
        else nexts[previous] = next;
      } else {
        if (!visit(positions[node]!)) return;
        previous = node;
      }
      node = next;
    }
  }

  /** The first position that has not gone, or -1 (asked once per row: no callback is made for it). */
  first(scope: string, key: string, gone: (position: number) => boolean): number {
    if (this.chains === null) {
      const position = this.heads.get(scope, key);
      return position === undefined || gone(position) ? -1 : position;
    }
    const { positions, nexts } = this.chains;
    const head = this.heads.get(scope, key) ?? -1;
    let node = head;
    while (node >= 0 && gone(positions[node]!)) node = nexts[node]!;
    if (node !== head) this.heads.set(scope, key, node);
    return node < 0 ? -1 : positions[node]!;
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
  private readonly entries = new ScopedMap<number | TimedList>();
  private readonly times: number[];

  /** `positions` limits the index to those positions of `messages` (all of them when absent). */
  constructor(
    messages: readonly ChatMessage[],
    scopeOf: (message: ChatMessage) => string,
    keyOf: (message: ChatMessage) => string | undefined,
    timeOf: (message: ChatMessage) => number | undefined,
    positions?: readonly number[],
  ) {
    this.times = new Array<number>(messages.length);
    const add = (position: number): void => {
      const message = messages[position]!;
      const time = timeOf(message);
      if (time === undefined) return;
      const key = keyOf(message);
      if (key === undefined) return;
      const scope = scopeOf(message);
      this.times[position] = time;
      const entry = this.entries.get(scope, key);
      if (entry === undefined) this.entries.set(scope, key, position);
      else if (typeof entry === "number") this.entries.set(scope, key, { positions: [entry, position], times: [] });
      else entry.positions.push(position);
    };
    if (positions === undefined) for (let position = 0; position < messages.length; position++) add(position);
    else for (const position of positions) add(position);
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
  within(scope: string, key: string, t: number, windowMs: number, visit: (position: number, distance: number) => void): void {
    const entry = this.entries.get(scope, key);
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
  nearest(scope: string, key: string, t: number, windowMs: number, usable: (position: number) => boolean): number {
    let best = -1;
    let bestDistance = Infinity;
    this.within(scope, key, t, windowMs, (position, distance) => {
      if (!usable(position)) return;
      if (distance < bestDistance || (distance === bestDistance && position < best)) {
        best = position;
        bestDistance = distance;
      }
    });
    return best;
  }
}
