// 6 MiB of file bytes through the real bridge in the real program (bench/ui/fileBridge.webkit.ts:
// raw as the bulk paths move them (writes over the host's scheme, reads through its page extension),
// reads over the scheme alone, and the chunk commands with base64 as before), each set against the
// host dispatcher's own read_file_chunk / write_file_chunk of the same 6 MiB, measured in the same
// run by the host's benchmark (bench/fs_stream). Goal: the raw bridge within 3× the dispatcher.
// Usage: node bench/ui/fileBridge.mjs   (after scripts/build.sh; ORV_BUILD_DIR picks another build folder)
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { buildDir, root, runInProgram } from "./realProgram.mjs";

const BYTES = 6 * 1024 * 1024;

/** The dispatcher's time per call in ms for `name` at 6 MiB. */
function dispatcherMs(name) {
  const output = execFileSync(
    join(buildDir, "bench/fs_stream_bench"),
    [`--benchmark_filter=^${name}/${BYTES}$`, "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
    { encoding: "utf8" },
  );
  const median = JSON.parse(output).benchmarks.find((row) => row.aggregate_name === "median");
  if (!median || median.time_unit !== "ms") throw new Error(`no median of ${name} in the host's benchmark`);
  return median.real_time;
}

const dispatcher = { read: dispatcherMs("ReadFileChunk_Dispatcher"), write: dispatcherMs("WriteFileChunk_Dispatcher") };
const page = await runInProgram(join(root, "bench/ui/fileBridge.webkit.ts"), "file-bridge");
console.log(`6 MiB of file bytes through the bridge in ${page.userAgent} (medians, ms)`);
const times = (ms, host) => `${ms.toFixed(1).padStart(7)}  (${(ms / host).toFixed(1)}x the dispatcher)`;
for (const [op, raw, chunks, host] of [
  ["write", page.rawWriteMs, page.chunkWriteMs, dispatcher.write],
  ["read ", page.rawReadMs, page.chunkReadMs, dispatcher.read],
]) {
  console.log(`${op}  raw ${times(raw, host)}   chunk command + base64 ${times(chunks, host)}   dispatcher ${host.toFixed(1).padStart(6)}`);
}
console.log(`read over the scheme alone (without the page extension) ${times(page.schemeReadMs, dispatcher.read)}`);
process.exit(0);
