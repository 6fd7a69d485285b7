// The socket path benchmark inside the real program's page engine: injected into the main page
// through the test script switch, it times seal + open through a connected socket beside the
// engine's own crypto.subtle AES-GCM on the same sizes (texts of "x", and one of Russian words,
// which is not ASCII), and reports through the test hooks.
// Run by bench/ui/webkit.mjs.
import { SIZES, bestOf, connectedSocket, cyrillicText, rate, socketRound, type Result } from "./socketPath";

interface TestHost {
  webkit?: { messageHandlers?: { orvtest?: { postMessage(message: unknown): void } } };
}

function report(message: unknown): void {
  (globalThis as unknown as TestHost).webkit?.messageHandlers?.orvtest?.postMessage(message);
}

/** The engine's AES-256-GCM alone: seal and open of the frame's bytes. */
async function subtleRound(key: CryptoKey, size: number, ops: number): Promise<Result> {
  const data = new Uint8Array(size + 40).fill(0x78);
  const additionalData = crypto.getRandomValues(new Uint8Array(24));
  const start = performance.now();
  for (let i = 0; i < ops; i += 1) {
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt({ name: "AES-GCM", iv, additionalData }, key, data);
    await crypto.subtle.decrypt({ name: "AES-GCM", iv, additionalData }, key, sealed);
  }
  return rate(size, ops, performance.now() - start);
}

/**
 * The page's clock counts whole milliseconds, so every round runs this many times the operations
 * of the shared sizes: 20 frames of 256 KiB take 6 ms in the engine's AES-GCM, where one
 * millisecond more or less would move the ratio by a sixth.
 */
const OPS_SCALE = 5;

async function run(): Promise<void> {
  const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
  const path = await connectedSocket();
  const rows: { kib: number; text: string; ours: Result; subtle: Result; ratio: number }[] = [];
  const cyrillic = cyrillicText(256 * 1024);
  const texts: [number, number, string | undefined, string][] = [
    ...SIZES.map(([size, ops]): [number, number, string | undefined, string] => [size, ops * OPS_SCALE, undefined, "ASCII"]),
    [new TextEncoder().encode(cyrillic).length, 20 * OPS_SCALE, cyrillic, "Russian"],
  ];
  for (const [size, ops, text, name] of texts) {
    const [ours, subtle] = (await bestOf(3, [() => socketRound(path, size, ops, text), () => subtleRound(key, size, ops)])) as [Result, Result];
    rows.push({ kib: Math.round(size / 1024), text: name, ours, subtle, ratio: subtle.opsPerSec / ours.opsPerSec });
  }
  report({ bench: "socket", userAgent: navigator.userAgent, rows });
}

// In the main window only (the launcher's page gets the script too), once the page has loaded, so
// that the benchmark competes with neither.
addEventListener("load", () => {
  if (new URLSearchParams(location.search).get("window") === "quick-launcher") return;
  setTimeout(() => {
    run().catch((error: unknown) => report({ bench: "socket", error: String(error) }));
  }, 500);
});
