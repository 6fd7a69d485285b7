// The drawing of a QR matrix as one SVG path: for every row, one rectangle per maximal run of dark
// modules, shifted by the quiet zone. Kept apart from the component so the runs can be read back.

/** The path data of a matrix's dark runs, each "M x y h n v 1 h -n z", with the quiet zone added. */
export function qrRunsPath(matrix: readonly (readonly boolean[])[], quietZone: number): string {
  const parts: string[] = [];
  matrix.forEach((row, y) => {
    let x = 0;
    while (x < row.length) {
      if (!row[x]) {
        x += 1;
        continue;
      }
      const start = x;
      while (x < row.length && row[x]) x += 1;
      const run = x - start;
      parts.push(`M${start + quietZone} ${y + quietZone}h${run}v1h-${run}z`);
    }
  });
  return parts.join("");
}
