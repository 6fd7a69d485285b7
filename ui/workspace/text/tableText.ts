// Reads the text of a table artifact: a pipe table, else delimited text (comma, semicolon or tab).
import { cellAlignment, fitRow, splitTableRow, TABLE_DELIMITER_CELL, type TableAlignment } from "./markdownBlocks";
import { normalizeLineEnds } from "./textScan";

export interface ParsedTable {
  headers: string[];
  /** Each row exactly as wide as `headers`. */
  rows: string[][];
  alignments: TableAlignment[];
  format: "markdown" | "csv";
}

/** Whether a line is a pipe table's delimiter row: every cell an optional ":", dashes, an optional ":". */
export function isDelimiterRow(line: string): boolean {
  return line.includes("-") && splitPipeRow(line).every((cell) => TABLE_DELIMITER_CELL.test(cell));
}

/** Cells of a pipe row; the same split as the markdown subset's table rows. */
export const splitPipeRow = splitTableRow;

/**
 * Rows of a delimited text. Double quotes switch quoting (two in a row inside quotes give one);
 * quoted delimiters and line feeds stay in the cell; cells are trimmed; all-empty rows are dropped.
 */
export function parseDelimited(text: string, delimiter: string): string[][] {
  const source = normalizeLineEnds(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  // Characters are taken over in runs: `from` is where the run not yet added to the cell starts.
  let from = 0;
  const take = (to: number): void => {
    cell += source.slice(from, to);
  };
  const endCell = (at: number): void => {
    take(at);
    row.push(cell.trim());
    cell = "";
  };
  const endRow = (at: number): void => {
    endCell(at);
    if (row.some((value) => value !== "")) rows.push(row);
    row = [];
  };
  for (let i = 0; i < source.length; i += 1) {
    const char = source[i];
    if (char === '"') {
      take(i);
      if (quoted && source[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else quoted = !quoted;
    } else if (quoted) continue;
    else if (char === delimiter) endCell(i);
    else if (char === "\n") endRow(i);
    else continue;
    from = i + 1;
  }
  endRow(source.length);
  return rows;
}

export function parseTableText(text: string): ParsedTable {
  const lines = normalizeLineEnds(text)
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const [first = "", second] = lines;
  if (second !== undefined && first.includes("|") && isDelimiterRow(second)) {
    const headers = splitPipeRow(first);
    return {
      headers,
      rows: lines.slice(2).map((line) => fitRow(splitPipeRow(line), headers.length)),
      alignments: splitPipeRow(second).map(cellAlignment),
      format: "markdown",
    };
  }
  const delimiter = first.includes("\t") ? "\t" : first.includes(";") && !first.includes(",") ? ";" : ",";
  const [headers = [], ...rest] = parseDelimited(text, delimiter);
  return { headers, rows: rest.map((row) => fitRow(row, headers.length)), alignments: headers.map(() => "left"), format: "csv" };
}
