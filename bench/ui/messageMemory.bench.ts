// Memory the state path holds per message: a desktop controller whose one connected agent sends
// 1,000 and then 10,000 text messages through the recording connection the tests use, the window's
// snapshot read every 50 messages and each message's artifacts read once; the heap after a full
// collection, less that of an empty conversation, per message, against the bytes of the messages'
// own text. The figure per message should be about the same at both sizes (nothing held grows
// faster than the conversation).
//
//   node --expose-gc bench/ui/run.mjs bench/ui/messageMemory.bench.ts
//
// Five runs, each in a fresh controller; median and range of the bytes per message.
import type { SocketEvent } from "../../ui/connection/socketTypes";
import { createArtifactExtractor } from "../../ui/workspace/inspector/messageArtifacts";
import { appWorld } from "../../tests/ui/app/appFixture";
import { mixedMessages } from "./mixedMessages";

const AGENT = "a";
const RUNS = Number(process.env.ORV_BENCH_RUNS ?? 5);

function collect(): void {
  const gc = (globalThis as { gc?: () => void }).gc;
  if (gc === undefined) throw new Error("run node with --expose-gc");
  for (let k = 0; k < 3; k++) gc();
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** The benchmarks' mixed conversation (markdown, code, tables, plain replies), each text its own string. */
function textOf(i: number): string {
  return `${mixedMessages(1, i)[0]!.text} (${i})`;
}

/** The heap the controller holds after `count` messages, with the views the window reads. */
async function heldBytes(count: number): Promise<{ bytes: number; textBytes: number; views: number }> {
  collect();
  const world = await appWorld([AGENT]);
  await world.controller.boot();
  world.connect(AGENT);
  await settle();
  collect();
  const before = process.memoryUsage().heapUsed;
  let textBytes = 0;
  const t0 = 1_700_000_000;
  for (let i = 0; i < count; i++) {
    const text = textOf(i);
    // the engine keeps a text of Latin-1 characters at a byte each, any other at two
    textBytes += text.length * (/[^\u0000-\u00ff]/.test(text) ? 2 : 1);
    // through JSON, as frames arrive: flat strings, none joined from parts
    const frame: unknown = JSON.parse(JSON.stringify({ t: "msg", id: `db-m${i}`, role: i % 2 === 0 ? "assistant" : "user", text, ts: t0 + i }));
    world.event(AGENT, { type: "message", frame } as SocketEvent);
    // the window reads a snapshot every so often while messages arrive
    if (i % 50 === 49) world.controller.getSnapshot();
  }
  await settle();
  const list = world.controller.getSnapshot().messagesByAgent[AGENT] ?? [];
  // the window reads each message's artifacts once, and keeps them while the view stays
  const extract = createArtifactExtractor();
  extract(list);
  const views = list.length;
  collect();
  const bytes = process.memoryUsage().heapUsed - before;
  // keep the world reachable until measured
  if (world.controller.getSnapshot().messagesByAgent[AGENT]?.length !== views || extract(list).length < 0) throw new Error("changed");
  return { bytes, textBytes, views };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

export async function main(): Promise<void> {
  const small: number[] = [];
  const large: number[] = [];
  let text = 0;
  for (let run = 0; run < RUNS; run++) {
    const a = await heldBytes(1_000);
    const b = await heldBytes(10_000);
    if (a.views !== 1_000 || b.views !== 10_000) throw new Error(`views ${a.views} / ${b.views}`);
    small.push(a.bytes / 1_000);
    large.push(b.bytes / 10_000);
    text = b.textBytes / 10_000;
    console.log(`run ${run + 1}: 1,000 messages ${(a.bytes / 1024).toFixed(0)} KiB, 10,000 messages ${(b.bytes / 1024 / 1024).toFixed(1)} MiB`);
  }
  const range = (values: number[]) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;
  console.log(
    `bytes per message at 10,000: median ${median(large).toFixed(0)} (${range(large)}), text ${text.toFixed(0)} (${(median(large) / text).toFixed(1)}x)`,
  );
  console.log(`bytes per message at 1,000:  median ${median(small).toFixed(0)} (${range(small)})`);
}
