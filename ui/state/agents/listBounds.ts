// How much of each list an agent fills the page keeps, in one place. An agent may send any number of
// models, sessions, devices, channel accounts, tasks or archive files; the page keeps the first ones
// up to the list's bound and counts the rest, which the screens show as "и ещё N". The bounds are far
// above what an honest agent sends (the page asks for 30 sessions; a person pairs a few devices).

export const LIST_BOUNDS = {
  models: 2000,
  sessions: 1000,
  devices: 500,
  channels: 200,
  tasks: 2000,
  files: 2000,
} as const;

export type BoundedList = keyof typeof LIST_BOUNDS;

/** How many entries of each list the page left out, per list; absent means none. */
export type LeftOut = Partial<Record<BoundedList, number>>;

export interface Kept<T> {
  items: T[];
  /** The entries past the bound, not kept. */
  leftOut: number;
}

/**
 * The first entries of `items` up to the list's bound, and how many were left out. The first entry
 * past the bound that `mustKeep` names (the active session, this device) takes the last place.
 */
export function keepBounded<T>(list: BoundedList, items: readonly T[], mustKeep?: (item: T) => boolean): Kept<T> {
  const bound = LIST_BOUNDS[list];
  if (items.length <= bound) return { items: [...items], leftOut: 0 };
  const kept = items.slice(0, bound);
  if (mustKeep !== undefined && !kept.some(mustKeep)) {
    const late = items.slice(bound).find(mustKeep);
    if (late !== undefined) kept[bound - 1] = late;
  }
  return { items: kept, leftOut: items.length - bound };
}

/** `counts` with `list` set to `leftOut` (dropped when 0); the same object when nothing changes. */
export function withLeftOut(counts: LeftOut | undefined, list: BoundedList, leftOut: number): LeftOut {
  const current = counts ?? {};
  if ((current[list] ?? 0) === leftOut) return current;
  const next = { ...current };
  if (leftOut > 0) next[list] = leftOut;
  else delete next[list];
  return next;
}
