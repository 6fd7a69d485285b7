// Seal + open throughput of the interface's crypto (noble AES-256-GCM) beside Node's native
// AES-256-GCM on the same data: once for the bare primitive, once for the whole envelope
// (JSON text, base64url and the counter rules) against the test peer's Node implementation.
import { aesGcmOpen, aesGcmSeal, randomBytes } from "../../ui/connection/crypto/crypto";
import { FrameDecryptor, FrameEncryptor } from "../../ui/connection/crypto/envelope";
import { PeerOpener, PeerSealer, gcmOpen, gcmSeal } from "../../tests/peer/crypto";
import { compareAlternating } from "./alternating";

interface Result {
  opsPerSec: number;
  mibPerSec: number;
}

function compare(bytes: number, ours: () => void, node: () => void): [Result, Result] {
  const result = (rate: number): Result => ({ opsPerSec: rate, mibPerSec: (rate * bytes) / (1024 * 1024) });
  const [a, b] = compareAlternating(ours, node);
  return [result(a), result(b)];
}

function row(name: string, size: number, ours: Result, node: Result): void {
  const ratio = node.opsPerSec / ours.opsPerSec;
  console.log(
    `${name.padEnd(9)} ${String(size / 1024).padStart(4)} KiB  ours ${ours.opsPerSec.toFixed(0).padStart(7)} op/s ${ours.mibPerSec.toFixed(1).padStart(7)} MiB/s` +
      `   node ${node.opsPerSec.toFixed(0).padStart(7)} op/s ${node.mibPerSec.toFixed(1).padStart(7)} MiB/s   node/ours ${ratio.toFixed(1)}x`,
  );
}

export function main(): void {
  const key = randomBytes(32);
  const aad = randomBytes(20);
  console.log(`seal + open, AES-256-GCM (${process.version}, ${process.arch})`);
  for (const size of [1024, 256 * 1024]) {
    const data = randomBytes(size);
    const nonce = randomBytes(12);
    const [ours, node] = compare(
      size,
      () => aesGcmOpen(key, nonce, aesGcmSeal(key, nonce, data, aad), aad),
      () => gcmOpen(key, nonce, gcmSeal(key, nonce, data, aad), aad),
    );
    row("primitive", size, ours, node);
  }
  for (const size of [1024, 256 * 1024]) {
    const frame = { t: "msg", id: "client-bench", text: "x".repeat(size) };
    const encryptor = new FrameEncryptor(key, "dev-bench", "c2s", randomBytes(4));
    const decryptor = new FrameDecryptor(key, "dev-bench", "c2s");
    const sealer = new PeerSealer(key, "dev-bench", "c2s");
    const opener = new PeerOpener(key, "dev-bench", "c2s");
    const [ours, node] = compare(
      size,
      () => decryptor.decrypt(encryptor.encrypt(frame)),
      () => opener.open(sealer.seal(frame)),
    );
    row("envelope", size, ours, node);
  }
}
