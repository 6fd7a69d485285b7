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
