// How the readers of what the pool owns hold it (the controller, the store, an agent's detail).

/**
 * A value as its readers hold it: nothing in it, at any depth, they can assign, add, remove or
 * replace (lists, sets and maps read-only, every record's fields read-only).
 */
export type Held<T> = T extends string | number | boolean | bigint | symbol | null | undefined | ((...args: never[]) => unknown)
  ? T
  : T extends ReadonlyMap<infer K, infer V>
    ? ReadonlyMap<K, Held<V>>
    : T extends ReadonlySet<infer E>
      ? ReadonlySet<Held<E>>
      : T extends readonly (infer E)[]
        ? readonly Held<E>[]
        : T extends object
          ? { readonly [K in keyof T]: Held<T[K]> }
          : T;
