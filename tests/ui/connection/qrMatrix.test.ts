// The QR encoder: capacity limits and errors as one table, module-for-module agreement with an
// independent encoder (the npm "qrcode" package, same fixed choices), and an independent reader
// ("jsqr") decoding the symbols back to the same bytes.
import jsQR from "jsqr";
import QRCode from "qrcode";
import { describe, expect, it } from "vitest";
import { QR_ERRORS, qrMatrix, type QrLevel } from "../../../ui/connection/pairing/qrMatrix";

/** Byte capacity per version at L and M without ECI (the ECI header costs 12 bits, one byte here). */
const CAPACITY: Record<QrLevel, number[]> = {
  L: [0, 17, 32, 53, 78, 106, 134, 154, 192, 230, 271, 321, 367],
  M: [0, 14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287],
};

const versionOf = (matrix: boolean[][]) => (matrix.length - 17) / 4;

function ascii(length: number, seed = 0): string {
  let text = "";
  for (let i = 0; i < length; i++) text += String.fromCharCode(32 + ((i * 31 + seed * 7) % 95));
  return text;
}

function outcome(text: string, level?: string): number | string {
  try {
    const matrix = qrMatrix(text, level);
    expect(matrix.every((row) => row.length === matrix.length)).toBe(true);
    return versionOf(matrix);
  } catch (error) {
    return (error as Error).message;
  }
}

describe("qrMatrix limits", () => {
  // "é" is two bytes of 128 or more, so each text below with it carries the ECI header.
  it.each<[string, string, string | undefined, number | string]>([
    ["one ASCII character, default level", "a", undefined, 1],
    ["17 ASCII at L", "a".repeat(17), "L", 1],
    ["18 ASCII at L", "a".repeat(18), "L", 2],
    ["14 ASCII at M", "a".repeat(14), "M", 1],
    ["15 ASCII at M", "a".repeat(15), "M", 2],
    ["16 bytes with ECI at L", "é".repeat(8), "L", 1],
    ["17 bytes with ECI at L", "é".repeat(8) + "a", "L", 2],
    ["32 ASCII at L", "a".repeat(32), "L", 2],
    ["31 bytes with ECI at L", "é" + "a".repeat(29), "L", 2],
    ["32 bytes with ECI at L", "é" + "a".repeat(30), "L", 3],
    ["230 ASCII at L (last 8-bit count)", "a".repeat(230), "L", 9],
    ["231 ASCII at L", "a".repeat(231), "L", 10],
    ["180 ASCII at M", "a".repeat(180), "M", 9],
    ["179 bytes with ECI at M", "é" + "a".repeat(177), "M", 9],
    ["213 ASCII at M", "a".repeat(213), "M", 10],
    ["212 bytes with ECI at M", "é" + "a".repeat(210), "M", 10],
    ["367 ASCII at L", "a".repeat(367), "L", 12],
    ["368 ASCII at L", "a".repeat(368), "L", QR_ERRORS.capacity],
    ["366 bytes with ECI at L", "é".repeat(183), "L", 12],
    ["367 bytes with ECI at L", "é".repeat(183) + "a", "L", QR_ERRORS.capacity],
    ["287 ASCII at M", "a".repeat(287), "M", 12],
    ["288 ASCII at M", "a".repeat(288), "M", QR_ERRORS.capacity],
    ["286 bytes with ECI at M", "é".repeat(143), "M", 12],
    ["a lone surrogate is three bytes with ECI", "\ud800" + "a".repeat(13), "L", 1],
    ["a lone surrogate and one more byte", "\ud800" + "a".repeat(14), "L", 2],
    ["blanks are not empty", "   ", "L", 1],
    ["empty", "", "L", QR_ERRORS.empty],
    ["empty is reported before the level", "", "Q", QR_ERRORS.empty],
    ["level Q", "a", "Q", QR_ERRORS.level],
    ["level H", "a", "H", QR_ERRORS.level],
    ["lower-case level", "a", "l", QR_ERRORS.level],
    ["empty level", "a", "", QR_ERRORS.level],
  ])("%s", (_name, text, level, expected) => {
    expect(outcome(text, level)).toBe(expected);
  });

  it("encodes a lone surrogate exactly as U+FFFD", () => {
    expect(qrMatrix("x\udc00y")).toEqual(qrMatrix("x\ufffdy"));
    expect(qrMatrix("x\udc00y")).not.toEqual(qrMatrix("x?y"));
  });

  it("names its level and mask 000 in the format information", () => {
    for (const level of ["L", "M"] as const) {
      const m = qrMatrix("orv", level);
      let bits = 0;
      const first = [...[0, 1, 2, 3, 4, 5, 7, 8].map((row) => m[row]?.[8]), m[8]?.[7], ...[5, 4, 3, 2, 1, 0].map((column) => m[8]?.[column])];
      first.forEach((dark, i) => (bits |= (dark ? 1 : 0) << i));
      const data = (bits ^ 21522) >>> 10;
      expect({ levelBits: data >>> 3, mask: data & 7 }).toEqual({ levelBits: level === "L" ? 1 : 0, mask: 0 });
    }
  });
});

describe("qrMatrix against the qrcode package", () => {
  it("equals it module for module for ASCII texts in versions 1 to 12 at L and M", () => {
    let compared = 0;
    for (const level of ["L", "M"] as const) {
      for (let version = 1; version <= 12; version++) {
        const lowest = (CAPACITY[level][version - 1] as number) + 1;
        const highest = CAPACITY[level][version] as number;
        for (const length of new Set([lowest, Math.floor((lowest + highest) / 2), highest])) {
          const text = ascii(length, version);
          const ours = qrMatrix(text, level);
          expect(versionOf(ours)).toBe(version);
          const reference = QRCode.create([{ data: Buffer.from(text, "latin1"), mode: "byte" }], {
            version,
            errorCorrectionLevel: level,
            maskPattern: 0,
          });
          const size = reference.modules.size;
          const theirs = Array.from({ length: size }, (_, row) => Array.from({ length: size }, (_, column) => reference.modules.get(row, column) === 1));
          expect([level, length, ours]).toEqual([level, length, theirs]);
          compared++;
        }
      }
    }
    expect(compared).toBeGreaterThanOrEqual(60);
  });
});

describe("qrMatrix read back by jsqr", () => {
  function read(matrix: boolean[][]): { bytes: number[]; version: number } | null {
    const scale = 4;
    const quiet = 4;
    const side = (matrix.length + 2 * quiet) * scale;
    const pixels = new Uint8ClampedArray(side * side * 4).fill(255);
    matrix.forEach((row, r) =>
      row.forEach((dark, c) => {
        if (!dark) return;
        for (let y = 0; y < scale; y++) {
          for (let x = 0; x < scale; x++) {
            const at = (((r + quiet) * scale + y) * side + (c + quiet) * scale + x) * 4;
            pixels.fill(0, at, at + 3);
          }
        }
      }),
    );
    const result = jsQR(pixels, side, side, { inversionAttempts: "dontInvert" });
    return result && { bytes: result.binaryData, version: result.version };
  }

  it.each<[string, string, QrLevel]>([
    ["version 1, L", "orv", "L"],
    ["version 2, M, Cyrillic", "Привет, агент", "M"],
    ["version 6, L, a desk-login URI", `orv://desk-login?v=1&room=desk-${"x".repeat(27)}&pk=${"A".repeat(43)}&name=%D0%9F%D0%9A`, "L"],
    ["version 7, M (version information)", ascii(110, 3), "M"],
    ["version 9, L, emoji and a lone surrogate", "🙂 \ud800 " + ascii(200, 5), "L"],
    ["version 10, M (16-bit count)", ascii(200, 6), "M"],
    ["version 12, L, full", ascii(367, 7), "L"],
    ["version 12, M, non-ASCII", "ё".repeat(143), "M"],
  ])("%s", (_name, text, level) => {
    const matrix = qrMatrix(text, level);
    const decoded = read(matrix);
    expect(decoded?.version).toBe(versionOf(matrix));
    expect(decoded?.bytes).toEqual([...new TextEncoder().encode(text)]);
  });
});
