// Runs a TypeScript benchmark of the interface through Vite's module runner (Node 20 cannot strip
// types by itself). Usage: node bench/ui/run.mjs bench/ui/envelope.bench.ts
import { runnerImport } from "vite";
import { resolve } from "node:path";

const file = process.argv[2];
if (!file) {
  console.error("usage: node bench/ui/run.mjs <benchmark.ts>");
  process.exit(2);
}
const { module } = await runnerImport(resolve(file), { configFile: false, logLevel: "error" });
await module.main();
