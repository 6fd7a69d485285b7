// The QR encoder on the largest payload version 12 holds, at L and at M, beside the npm "qrcode"
// package making the same symbol (one byte segment, version 12, mask 0) in the same run.
// Usage: node bench/ui/run.mjs bench/ui/qrMatrix.bench.ts
import QRCode from "qrcode";
import { qrMatrix, type QrLevel } from "../../ui/connection/pairing/qrMatrix";
import { compareAlternating } from "./alternating";

const LARGEST: Record<QrLevel, number> = { L: 367, M: 287 };

export function main(): void {
  for (const level of ["L", "M"] as const) {
    let text = "";
    for (let i = 0; i < LARGEST[level]; i++) text += String.fromCharCode(32 + ((i * 31) % 95));
    const bytes = Buffer.from(text, "latin1");
    const ours = () => void qrMatrix(text, level);
    const theirs = () => void QRCode.create([{ data: bytes, mode: "byte" }], { version: 12, errorCorrectionLevel: level, maskPattern: 0 });
    const [a, b] = compareAlternating(ours, theirs, 7, 300, 50);
    console.log(
      `version 12 ${level} (${LARGEST[level]} bytes)  ours ${a.toFixed(0).padStart(6)} op/s  ${(1e6 / a).toFixed(1).padStart(6)} µs` +
        `   qrcode ${b.toFixed(0).padStart(6)} op/s  ${(1e6 / b).toFixed(1).padStart(6)} µs   ours/qrcode speed ${(a / b).toFixed(2)}x`,
    );
  }
}
