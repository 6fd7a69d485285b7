// The end-to-end tests' update server: build/tests/native/updater/orv-test-update-server, which
// serves a manifest signed with a fresh minisign key over HTTPS with a fresh certificate. `env`
// holds the test switches that point the program's update check at it; the program honours them
// only with ORV_TEST_HOOKS set, as the end-to-end harness sets it.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { BUILD_DIR } from "./paths";

export const UPDATE_SERVER = join(BUILD_DIR, "tests", "native", "updater", "orv-test-update-server");

export interface UpdateServer {
  env: Record<string, string>;
  close(): Promise<void>;
}

export async function startUpdateServer(options: { version?: string; notes?: string } = {}): Promise<UpdateServer> {
  const args: string[] = [];
  if (options.version !== undefined) args.push("--version", options.version);
  if (options.notes !== undefined) args.push("--notes", options.notes);
  const child = spawn(UPDATE_SERVER, args, { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.setEncoding("utf8").on("data", (chunk: string) => (errors += chunk));
  const ended = new Promise<void>((resolve) => child.once("close", () => resolve()));
  const firstLine = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      lines.close();
      resolve(line);
    });
    child.once("error", reject);
    void ended.then(() => reject(new Error(`update server ended before it was ready: ${errors}`)));
  });
  return {
    env: JSON.parse(firstLine) as Record<string, string>,
    close: async () => {
      child.kill("SIGTERM");
      await ended;
    },
  };
}
