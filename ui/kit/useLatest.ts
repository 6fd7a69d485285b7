// The latest value a render gave, for callbacks that run later (listeners, timers, the end of an
// await) and are not rebuilt on every render. It is renewed when the render commits, so nothing
// may read it during a render.
import { useLayoutEffect, useRef } from "react";

export function useLatest<T>(value: T): { readonly current: T } {
  const latest = useRef(value);
  useLayoutEffect(() => {
    latest.current = value;
  });
  return latest;
}
