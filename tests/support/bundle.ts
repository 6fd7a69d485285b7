// Bundles one test entry module as a classic script, the way the page's bundle carries the code,
// for a browser test to add to its page.
import { join } from "node:path";
import { build, type Rollup } from "vite";
import { REPO_ROOT } from "./paths";

export async function bundleEntry(entry: string, name: string): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: REPO_ROOT,
    build: {
      write: false,
      minify: false,
      lib: { entry: join(REPO_ROOT, entry), formats: ["iife"], name },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rollup.RollupOutput;
  return output.output[0].code;
}
