// File bytes through the real bridge inside the real program's page engine: 6 MiB written and read
// back raw as the bulk paths do (writes over the host's scheme, reads through its page extension),
// beside reads over the scheme alone (the fallback without the extension) and the same through the
// chunk commands with the page's base64 (what they used before), each the median of a few rounds.
// Injected into the main page through the test script switch; run by bench/ui/fileBridge.mjs.
import { base64Decode, base64Encode } from "../../ui/connection/protocol/base64";
import { schemeFileBytes } from "../../ui/connection/platform/fileBytes";
import { createNativePlatformPorts } from "../../ui/connection/platform/nativePorts";
import { hostBridge } from "../../ui/state/host/hostBridge";
import { createPagePlatformPorts } from "../../ui/state/host/pagePorts";

export const BENCH_BYTES = 6 * 1024 * 1024;
const ROUNDS = 7;
const PATH = "orv-archive/bench/file-bridge.bin";

interface TestHost {
  webkit?: { messageHandlers?: { orvtest?: { postMessage(message: unknown): void } } };
}

function report(message: unknown): void {
  (globalThis as unknown as TestHost).webkit?.messageHandlers?.orvtest?.postMessage(message);
}

async function medianMs(round: () => Promise<void>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    const start = performance.now();
    await round();
    times.push(performance.now() - start);
  }
  return times.sort((a, b) => a - b)[ROUNDS >> 1]!;
}

function same(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

async function run(): Promise<void> {
  const key = hostBridge.fileBytesKey();
  if (key === undefined) throw new Error("the host gave the page no file bytes key");
  if (hostBridge.fileReader() === undefined) throw new Error("the host's page extension is not loaded");
  const raw = createPagePlatformPorts(hostBridge).files;
  const scheme = schemeFileBytes(key);
  const chunks = createNativePlatformPorts(hostBridge.invoke, hostBridge.listen).files;
  const bytes = new Uint8Array(BENCH_BYTES).map((_, i) => (i * 2654435761) >>> 13);
  let readBack: Uint8Array = new Uint8Array(0);
  const rawWriteMs = await medianMs(async () => void (await raw.writeBytes(PATH, 0, bytes, true)));
  const rawReadMs = await medianMs(async () => void (readBack = (await raw.readBytes(PATH, 0, BENCH_BYTES)).bytes));
  if (!same(readBack, bytes)) throw new Error("the raw read gave other bytes back");
  readBack = new Uint8Array(0);
  const schemeReadMs = await medianMs(async () => void (readBack = (await scheme.readBytes(PATH, 0, BENCH_BYTES)).bytes));
  if (!same(readBack, bytes)) throw new Error("the scheme read gave other bytes back");
  const chunkWriteMs = await medianMs(async () => void (await chunks.writeChunk(PATH, 0, base64Encode(bytes), true)));
  const chunkReadMs = await medianMs(async () => void (readBack = base64Decode((await chunks.readChunk(PATH, 0, BENCH_BYTES)).dataBase64)));
  if (!same(readBack, bytes)) throw new Error("the chunk read gave other bytes back");
  report({ bench: "file-bridge", userAgent: navigator.userAgent, bytes: BENCH_BYTES, rawWriteMs, rawReadMs, schemeReadMs, chunkWriteMs, chunkReadMs });
}

// In the main window only, once the page has loaded, so that the benchmark competes with neither.
addEventListener("load", () => {
  if (new URLSearchParams(location.search).get("window") === "quick-launcher") return;
  setTimeout(() => {
    run().catch((error: unknown) => report({ bench: "file-bridge", error: String(error) }));
  }, 500);
});
