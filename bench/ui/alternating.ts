// Timing for the interface's benchmarks: two implementations measured in alternating rounds, each
// side's best round kept, so that a busy machine slows both alike instead of whichever happened to
// run during a burst.

/** Runs `run` for at least `minMs` and returns its rate in operations per second. */
export function opsPerSec(run: () => void, minMs: number): number {
  let ops = 0;
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < minMs) {
    run();
    ops += 1;
    elapsed = performance.now() - start;
  }
  return (ops * 1000) / elapsed;
}

/** The best rate of each side over alternating rounds, after a few warm-up calls of each. */
export function compareAlternating(ours: () => void, theirs: () => void, rounds = 5, roundMs = 400, warmup = 5): [number, number] {
  for (let i = 0; i < warmup; i++) {
    ours();
    theirs();
  }
  let best: [number, number] = [0, 0];
  for (let round = 0; round < rounds; round++) {
    best = [Math.max(best[0], opsPerSec(ours, roundMs)), Math.max(best[1], opsPerSec(theirs, roundMs))];
  }
  return best;
}

/** `opsPerSec` for an operation that completes asynchronously: each call awaited before the next. */
export async function opsPerSecAsync(run: () => Promise<unknown>, minMs: number): Promise<number> {
  let ops = 0;
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < minMs) {
    await run();
    ops += 1;
    elapsed = performance.now() - start;
  }
  return (ops * 1000) / elapsed;
}

/** `compareAlternating` for asynchronous operations. */
export async function compareAlternatingAsync(
  ours: () => Promise<unknown>,
  theirs: () => Promise<unknown>,
  rounds = 5,
  roundMs = 400,
): Promise<[number, number]> {
  for (let i = 0; i < 5; i++) await Promise.all([ours(), theirs()]);
  let best: [number, number] = [0, 0];
  for (let round = 0; round < rounds; round++) {
    best = [Math.max(best[0], await opsPerSecAsync(ours, roundMs)), Math.max(best[1], await opsPerSecAsync(theirs, roundMs))];
  }
  return best;
}
