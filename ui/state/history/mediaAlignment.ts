// Pairs history rows with local media messages by an order-preserving alignment: the most pairs,
// then the least total time distance; a pairing on which equally good alignments disagree is left
// out rather than guessed.
//
// The alignment is the dynamic programme over every (row, local) state, computed sparsely. Two
// facts make that exact rather than approximate: a row (or local) that can pair with nothing
// leaves every state as it is, so it is dropped; and where the rows and locals split in two so
// that no pair could cross the split, the states at the split all equal the state at its corner,
// so each part is aligned on its own, last first, starting from the corner the later part left.
// Only rows and locals within `MEDIA_MATCH_WINDOW_MS` of each other meet, and pair sets are
// shared lists, never copied per state.
import type { ChatMessage } from "../chatMessage";
import { MEDIA_MATCH_WINDOW_MS, isFiniteNumber, lowerBound, messageTime } from "./historyTerms";

export interface MediaRow {
  /** Position of the row in its page. */
  index: number;
  /** Row time in ms. */
  timeMs: number;
}

/** One pair of an alignment; a list of them is sorted by row and shared between states. */
interface PairNode {
  /** Row position among the rows kept for the alignment. */
  row: number;
  /** Local position among the locals kept for the alignment. */
  local: number;
  next: PairNode | null;
}

interface AlignState {
  count: number;
  distance: number;
  pairs: PairNode | null;
}

interface Edge {
  local: number;
  distance: number;
}

const EMPTY: AlignState = { count: 0, distance: 0, pairs: null };

/** The pairs both lists hold; a list itself when nothing is dropped from it. */
function intersect(a: PairNode | null, b: PairNode | null): PairNode | null {
  const kept: PairNode[] = [];
  let dropped = false;
  let x = a;
  let y = b;
  while (x !== y && x !== null) {
    if (y === null || x.row < y.row) {
      dropped = true;
      if (y === null) break;
      x = x.next;
    } else if (x.row > y.row) {
      y = y.next;
    } else {
      if (x.local === y.local) kept.push(x);
      else dropped = true;
      x = x.next;
      y = y.next;
    }
  }
  if (!dropped) return a;
  let out = x !== null && x === y ? x : null;
  for (let k = kept.length - 1; k >= 0; k--) out = { row: kept[k]!.row, local: kept[k]!.local, next: out };
  return out;
}

function better(a: AlignState, b: AlignState): boolean {
  return a.count > b.count || (a.count === b.count && a.distance < b.distance);
}

function ties(a: AlignState, b: AlignState): boolean {
  return a.count === b.count && a.distance === b.distance;
}

/**
 * The states of one block of rows and locals that no pair leaves, whose borders all hold
 * `corner`; returns the block's first state.
 */
function alignBlock(edges: readonly (readonly Edge[])[], rowFrom: number, rowTo: number, localFrom: number, localTo: number, corner: AlignState): AlignState {
  const width = localTo - localFrom;
  let below: AlignState[] = new Array<AlignState>(width + 1).fill(corner);
  for (let i = rowTo - 1; i >= rowFrom; i--) {
    const current = new Array<AlignState>(width + 1);
    current[width] = corner;
    const rowEdges = edges[i]!;
    let e = rowEdges.length - 1;
    for (let j = width - 1; j >= 0; j--) {
      const local = localFrom + j;
      while (e >= 0 && rowEdges[e]!.local > local) e--;
      const skipRow = below[j]!;
      const skipLocal = current[j + 1]!;
      let best = better(skipLocal, skipRow) ? skipLocal : skipRow;
      let paired: AlignState | null = null;
      if (e >= 0 && rowEdges[e]!.local === local) {
        const diagonal = below[j + 1]!;
        paired = { count: diagonal.count + 1, distance: diagonal.distance + rowEdges[e]!.distance, pairs: null };
        if (better(paired, best)) best = paired;
      }
      let pairs = best === paired ? null : best.pairs;
      if (paired !== null && (best === paired || ties(paired, best))) {
        const own = { row: i, local, next: below[j + 1]!.pairs };
        pairs = best === paired ? own : intersect(pairs, own);
      }
      if (best !== skipRow && ties(skipRow, best)) pairs = intersect(pairs, skipRow.pairs);
      if (best !== skipLocal && ties(skipLocal, best)) pairs = intersect(pairs, skipLocal.pairs);
      current[j] = pairs === best.pairs && best !== paired ? best : { count: best.count, distance: best.distance, pairs };
    }
    below = current;
  }
  return below[0]!;
}

/**
 * Row index (in the page) to local message for the pairs of the alignment of `rows` (ascending
 * by time) with `locals` (ascending by `ts`); a row and a local pair only within the match window
 * (by the local's message time) and when `allowed` says so.
 */
export function alignMediaRows<R extends MediaRow>(
  rows: readonly R[],
  locals: readonly ChatMessage[],
  allowed: (row: R, local: ChatMessage) => boolean,
): Map<number, ChatMessage> {
  const pairs = new Map<number, ChatMessage>();
  for (const [index, position] of alignMediaPositions(rows, locals, allowed)) pairs.set(index, locals[position]!);
  return pairs;
}

/** As `alignMediaRows`, with each local named by its position in `locals`. */
export function alignMediaPositions<R extends MediaRow>(
  rows: readonly R[],
  locals: readonly ChatMessage[],
  allowed: (row: R, local: ChatMessage) => boolean,
): Map<number, number> {
  const timed = locals
    .flatMap((local, position) => {
      const time = messageTime(local);
      return time === undefined ? [] : [{ position, time }];
    })
    .sort((a, b) => a.time - b.time);
  const times = timed.map((l) => l.time);

  // Every row's possible pairs, by local position.
  const rowEdges: Edge[][] = [];
  const keptRows: number[] = [];
  const usedLocals = new Uint8Array(locals.length);
  rows.forEach((row, r) => {
    const t = row.timeMs;
    if (!isFiniteNumber(t)) return;
    const edges: Edge[] = [];
    for (let k = lowerBound(times, t - 2 * MEDIA_MATCH_WINDOW_MS); k < timed.length && times[k]! <= t + 2 * MEDIA_MATCH_WINDOW_MS; k++) {
      const { position, time } = timed[k]!;
      const distance = Math.abs(t - time);
      if (distance <= MEDIA_MATCH_WINDOW_MS && allowed(row, locals[position]!)) edges.push({ local: position, distance });
    }
    if (edges.length === 0) return;
    edges.sort((a, b) => a.local - b.local);
    for (const edge of edges) usedLocals[edge.local] = 1;
    keptRows.push(r);
    rowEdges.push(edges);
  });
  if (keptRows.length === 0) return new Map();

  // Locals that can pair with some row, renumbered in order.
  const keptLocals: number[] = [];
  const renumbered = new Int32Array(locals.length);
  usedLocals.forEach((used, position) => {
    if (used === 1) {
      renumbered[position] = keptLocals.length;
      keptLocals.push(position);
    }
  });
  for (const edges of rowEdges) for (const edge of edges) edge.local = renumbered[edge.local]!;

  // Blocks: after row i a split is possible when every earlier row's locals precede every later one's.
  const rowCount = keptRows.length;
  const firstLocal = rowEdges.map((edges) => edges[0]!.local);
  const lastLocal = rowEdges.map((edges) => edges[edges.length - 1]!.local);
  const laterFirst = new Array<number>(rowCount + 1);
  laterFirst[rowCount] = keptLocals.length;
  for (let i = rowCount - 1; i >= 0; i--) laterFirst[i] = Math.min(laterFirst[i + 1]!, firstLocal[i]!);
  const blocks: { rowFrom: number; rowTo: number; localFrom: number; localTo: number }[] = [];
  let rowFrom = 0;
  let localFrom = 0;
  let reach = -1;
  for (let i = 0; i < rowCount; i++) {
    reach = Math.max(reach, lastLocal[i]!);
    if (reach < laterFirst[i + 1]!) {
      const localTo = i + 1 === rowCount ? keptLocals.length : reach + 1;
      blocks.push({ rowFrom, rowTo: i + 1, localFrom, localTo });
      rowFrom = i + 1;
      localFrom = localTo;
    }
  }

  let corner = EMPTY;
  for (let b = blocks.length - 1; b >= 0; b--) {
    const block = blocks[b]!;
    corner = alignBlock(rowEdges, block.rowFrom, block.rowTo, block.localFrom, block.localTo, corner);
  }

  const pairs = new Map<number, number>();
  for (let node = corner.pairs; node !== null; node = node.next) pairs.set(rows[keptRows[node.row]!]!.index, keptLocals[node.local]!);
  return pairs;
}
