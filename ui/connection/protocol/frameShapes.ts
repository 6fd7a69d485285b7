// The checks of inbound JSON, each written once as a shape that gives both the check and the type
// of what passes it (`Infer<typeof shape>`). A shape reads a value and returns it as checked, or
// `FAIL`. Records are checked in place, member after member in the order they are written, and keep
// the members they do not name; the first member that must be readable and is not fails the record.

import { isRecord, type JsonRecord } from "./isRecord";

/** What a shape returns for a value it cannot read. */
export const FAIL: unique symbol = Symbol("unreadable");
export type Fail = typeof FAIL;

export interface Shape<T> {
  /** The value as checked (a list may come back shorter, a record without some members), or FAIL. */
  readonly read: (value: unknown) => T | Fail;
}

export type Infer<S> = S extends Shape<infer T> ? T : never;

/** Members a record does not name are kept, so every record read from the wire is open. */
export interface Open {
  [member: string]: unknown;
}

/** Why a record was refused: an error message, or an error (see `frameError`) made from the record and the member that failed. */
export type Failure = string | ((owner: JsonRecord, member: string) => Error);

const shape = <T>(read: (value: unknown) => T | Fail): Shape<T> => ({ read });

/** A shape that takes a value as it is when `ok` holds. */
export function is<T>(ok: (value: unknown) => value is T): Shape<T>;
export function is(ok: (value: unknown) => boolean): Shape<unknown>;
export function is(ok: (value: unknown) => boolean): Shape<unknown> {
  return shape((value) => (ok(value) ? value : FAIL));
}

// The shapes most members use read in one step.
export const str: Shape<string> = shape((value) => (typeof value === "string" ? value : FAIL));
export const nonEmptyStr: Shape<string> = shape((value) => (typeof value === "string" && value.length > 0 ? value : FAIL));
/** A finite number. */
export const num: Shape<number> = shape((value) => (typeof value === "number" && Number.isFinite(value) ? value : FAIL));
export const bool: Shape<boolean> = shape((value) => (typeof value === "boolean" ? value : FAIL));
export const strOrNum: Shape<string | number> = shape((value) => (typeof value === "string" || typeof value === "number" ? value : FAIL));
export const anything: Shape<unknown> = shape((value) => value);
/** True only for true; never fails. */
export const flag: Shape<boolean> = shape((value) => value === true);
/** Whether the value is truthy; never fails. */
export const truthy: Shape<boolean> = shape((value) => Boolean(value));

/** How far from the epoch, either way, a time `Date` can show lies, in ms. */
export const MAX_DATE_MS = 8.64e15;

/**
 * Seconds since the epoch, a time `Date` can show: a time before 1970, past the calendar, infinite
 * (JSON's 1e999) or not a number is no time, and an optional member holding one is left out.
 */
export const epochSeconds: Shape<number> = shape((value) => (typeof value === "number" && value >= 0 && value * 1000 <= MAX_DATE_MS ? value : FAIL));

/** A duration or an amount (seconds, ms, tokens): a number from 0 to the largest safe integer. */
export const amount: Shape<number> = shape((value) => (typeof value === "number" && value >= 0 && value <= Number.MAX_SAFE_INTEGER ? value : FAIL));

/** A safe integer from `min` to `max`. */
export function int(min: number, max = Number.MAX_SAFE_INTEGER): Shape<number> {
  return is((value): value is number => Number.isSafeInteger(value) && (value as number) >= min && (value as number) <= max);
}

/** A string whose length is from `min` to `max`, matching `pattern` when given. */
export function text(min: number, max: number, pattern?: RegExp): Shape<string> {
  return is(
    (value): value is string => typeof value === "string" && value.length >= min && value.length <= max && (pattern === undefined || pattern.test(value)),
  );
}

export function oneOf<const V extends readonly (string | number | boolean)[]>(...values: V): Shape<V[number]> {
  return is((value): value is V[number] => values.includes(value as V[number]));
}

export function either<A, B>(a: Shape<A>, b: Shape<B>): Shape<A | B> {
  return shape((value) => {
    const first = a.read(value);
    return first === FAIL ? b.read(value) : first;
  });
}

export const nullable = <T>(inner: Shape<T>): Shape<T | null> =>
  either(
    inner,
    is((value): value is null => value === null),
  );

/** The shape's value, or for one it cannot read what `fallback` makes of it (FAIL still fails). */
export function or<T>(inner: Shape<T>, fallback: (value: unknown) => NoInfer<T> | Fail): Shape<T> {
  return shape((value) => {
    const read = inner.read(value);
    return read === FAIL ? fallback(value) : read;
  });
}

/**
 * A checked value turned into another, or refused when `next` returns FAIL. (Not named `then`: a
 * module that exports `then` is taken for a promise when it is imported dynamically.)
 */
export function refine<T, U>(inner: Shape<T>, next: (value: T) => U | Fail): Shape<U> {
  return shape((value) => {
    const read = inner.read(value);
    if (read === FAIL) return FAIL;
    return next(read);
  });
}

/** A list every element of which reads; the elements are checked in place. */
export function listOf<T>(element: Shape<T>): Shape<T[]> {
  return shape((value) => {
    if (!Array.isArray(value)) return FAIL;
    for (let i = 0; i < value.length; i++) {
      const read = element.read(value[i]);
      if (read === FAIL) return FAIL;
      if (read !== value[i]) value[i] = read;
    }
    return value as T[];
  });
}

/**
 * The elements of a list that read; the others are left out. A list whose every element reads as
 * itself comes back as it is, so an empty or clean list costs no copy.
 */
export function rowsOf<T>(element: Shape<T>): Shape<T[]> {
  return shape((value) => (Array.isArray(value) ? readRows(element, value).rows : FAIL));
}

const ALL_READ: readonly number[] = Object.freeze([]);

/**
 * The elements of a list that read, and the positions of those that do not. A list whose every
 * element reads as itself comes back as it is.
 */
export function readRows<T>(element: Shape<T>, list: readonly unknown[]): { rows: T[]; unreadable: readonly number[] } {
  let rows: T[] | undefined;
  let unreadable: number[] | undefined;
  for (let i = 0; i < list.length; i++) {
    const item: unknown = list[i];
    const read = element.read(item);
    if (rows === undefined) {
      if (read === item) continue;
      rows = list.slice(0, i) as T[];
    }
    if (read !== FAIL) rows.push(read);
    else (unreadable ??= []).push(i);
  }
  return { rows: rows ?? (list as T[]), unreadable: unreadable ?? ALL_READ };
}

/** For `or`: an empty list in place of an unreadable one. */
export const none = (): never[] => [];

// ---- records ----

/** A member that may be absent; one that is there but unreadable is left out, or with `strict` fails the record. */
interface Optional<T> {
  readonly optional: Shape<T>;
  readonly strict: boolean;
}

/** A member that must read, with its own failure. */
interface Needed<T> {
  readonly need: Shape<T>;
  readonly failure: Failure;
}

export const opt = <T>(inner: Shape<T>): Optional<T> => ({ optional: inner, strict: false });
export const maybe = <T>(inner: Shape<T>): Optional<T> => ({ optional: inner, strict: true });
export const need = <T>(inner: Shape<T>, failure: Failure): Needed<T> => ({ need: inner, failure });

type Member = Shape<unknown> | Optional<unknown> | Needed<unknown>;
type Members = Readonly<Record<string, Member>>;

type MemberType<M> = M extends Shape<infer T> ? T : M extends Optional<infer T> ? T : M extends Needed<infer T> ? T : never;
type OptionalKeys<M extends Members> = { [K in keyof M]: M[K] extends Optional<unknown> ? K : never }[keyof M];
type Flat<T> = { [K in keyof T]: T[K] };

export type RecordOf<M extends Members> = Flat<{ [K in Exclude<keyof M, OptionalKeys<M>>]: MemberType<M[K]> } & { [K in OptionalKeys<M>]?: MemberType<M[K]> }> &
  Open;

const NEEDED = 0;
const LENIENT = 1;
const STRICT = 2;
const INLINE_STRING = 1;
const INLINE_NUMBER = 2;
const INLINE_TIME = 3;

/** Why a record was refused: the member that failed (none when the value is no object) and that member's own failure, if it has one. */
export class Refusal {
  constructor(
    readonly member: string | undefined,
    readonly failure: Failure | undefined,
  ) {}
}

/** A shape whose value is an object: it can also say which member refused a value. */
export interface RecordShape<T> extends Shape<T> {
  /** The value as checked, or why it was refused (a refused refinement names no member). */
  readonly check: (value: unknown) => T | Refusal;
}

const NOT_AN_OBJECT = new Refusal(undefined, undefined);

/**
 * Reads a record's members by name, in the order they are written: for the records an agent sends
 * by the thousand (a history page's rows), where the engine reads a member named in the code several
 * times faster than one whose name is a value.
 */
export type MemberReader<M extends Members> = (value: MemberValues<M>) => unknown[];

/** A record's members before they are checked. */
type MemberValues<M extends Members> = { readonly [K in keyof M]: unknown };

/**
 * A JSON object whose named members are checked in place; members it does not name are kept.
 * `readMembers`, when given, reads the members; it is checked once here against the members.
 */
export function record<M extends Members>(members: M, readMembers?: MemberReader<M>): RecordShape<RecordOf<M>> {
  const keys: string[] = [];
  const reads: ((value: unknown) => unknown)[] = [];
  const modes: number[] = [];
  const failures: (Failure | undefined)[] = [];
  const inline: number[] = [];
  for (const [key, member] of Object.entries(members)) {
    keys.push(key);
    const read = "read" in member ? member.read : "need" in member ? member.need.read : member.optional.read;
    reads.push(read);
    inline.push(read === str.read ? INLINE_STRING : read === num.read ? INLINE_NUMBER : read === epochSeconds.read ? INLINE_TIME : 0);
    modes.push("optional" in member ? (member.strict ? STRICT : LENIENT) : NEEDED);
    failures.push("need" in member ? member.failure : undefined);
  }
  const count = keys.length;
  if (readMembers !== undefined) {
    const read = readMembers(Object.fromEntries(keys.map((key, i) => [key, i])) as MemberValues<M>);
    if (read.length !== count || read.some((at, i) => at !== i)) throw new Error(`record: readMembers must read ${keys.join(", ")} in that order`);
  }
  /** -1 when the value passes, else the index of the member that failed (`count`: no object). */
  const failedAt = (value: unknown): number => {
    if (!isRecord(value)) return count;
    const raws = readMembers === undefined ? undefined : readMembers(value as MemberValues<M>);
    for (let i = 0; i < count; i++) {
      const key = keys[i] as string;
      const raw = raws === undefined ? value[key] : raws[i];
      const mode = modes[i];
      if (mode !== NEEDED && raw === undefined) continue;
      // strings and numbers, most of what a frame holds, are checked here without a call
      const kind = inline[i];
      const read =
        kind === INLINE_STRING
          ? typeof raw === "string"
            ? raw
            : FAIL
          : kind === INLINE_NUMBER
            ? typeof raw === "number" && Number.isFinite(raw)
              ? raw
              : FAIL
            : kind === INLINE_TIME
              ? typeof raw === "number" && raw >= 0 && raw * 1000 <= MAX_DATE_MS
                ? raw
                : FAIL
              : (reads[i] as (value: unknown) => unknown)(raw);
      if (read === FAIL) {
        if (mode === LENIENT) {
          delete value[key];
          continue;
        }
        return i;
      }
      if (read !== raw) value[key] = read;
    }
    return -1;
  };
  return {
    read: (value) => (failedAt(value) === -1 ? (value as RecordOf<M>) : FAIL),
    check: (value) => {
      const at = failedAt(value);
      if (at === -1) return value as RecordOf<M>;
      return at === count ? NOT_AN_OBJECT : new Refusal(keys[at], failures[at]);
    },
  };
}

/** A checked record turned into another, or refused when `next` returns FAIL. */
export function refineRecord<T, U>(inner: RecordShape<T>, next: (value: T) => U | Fail): RecordShape<U> {
  const refused = new Refusal(undefined, undefined);
  const check = (value: unknown): U | Refusal => {
    const read = inner.check(value);
    if (read instanceof Refusal) return read;
    const result = next(read);
    return result === FAIL ? refused : result;
  };
  return {
    read: (value) => {
      const result = check(value);
      return result instanceof Refusal ? FAIL : result;
    },
    check,
  };
}

/**
 * Checks a record read from the wire in place, or throws: the failure of the member that failed when
 * it has one, else `failure`.
 */
export function checkRecord<T>(checked: RecordShape<T>, value: JsonRecord, failure: Failure): T {
  const read = checked.check(value);
  if (!(read instanceof Refusal)) return read;
  const member = read.member;
  const reason = (member === undefined ? undefined : read.failure) ?? failure;
  throw typeof reason === "string" ? frameError(Error, reason) : reason(value, member ?? "");
}

/**
 * An error about an agent's frame, of the given kind. It is made without the engine's stack capture:
 * where our code noticed the fault says nothing, and a hostile agent must not make every refusal pay
 * for one (capturing costs more than checking the frame).
 */
export function frameError<E extends Error>(kind: { readonly prototype: E }, message: string): E {
  const error = Object.create(kind.prototype) as E;
  error.message = message;
  return error;
}
