// A private PulseAudio server for one real-program test: its own runtime, home and config folders
// under a temporary folder, one null sink and, as a microphone, one null source (silent); without
// it the sink's monitor is the only source. The program reaches it through the PULSE_SERVER in `env`.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { sleep } from "./harness";

const run = promisify(execFile);

export class PulseServer {
  private constructor(
    private readonly folder: string,
    private readonly child: ChildProcess,
    readonly env: Record<string, string>,
  ) {}

  static async start({ microphone = true } = {}): Promise<PulseServer> {
    const folder = mkdtempSync(join(tmpdir(), "orv-pulse-"));
    for (const sub of ["run", "home", "config"]) mkdirSync(join(folder, sub), { recursive: true, mode: 0o700 });
    const socket = join(folder, "run", "native");
    const { DBUS_SESSION_BUS_ADDRESS: _bus, PULSE_SERVER: _server, ...inherited } = process.env;
    const child = spawn(
      "pulseaudio",
      [
        "--system=false",
        "--exit-idle-time=-1",
        "-n",
        "--daemonize=false",
        "--use-pid-file=false",
        "--disallow-exit",
        "--log-target=stderr",
        "-L",
        `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
        "-L",
        "module-null-sink sink_name=orv_null rate=48000",
        ...(microphone ? ["-L", "module-null-source source_name=orv_mic"] : []),
      ],
      { env: { ...inherited, HOME: join(folder, "home"), XDG_RUNTIME_DIR: join(folder, "run"), XDG_CONFIG_HOME: join(folder, "config") }, stdio: "ignore" },
    );
    const server = new PulseServer(folder, child, { PULSE_SERVER: `unix:${socket}` });
    for (let waited = 0; waited < 15_000; waited += 50) {
      if (existsSync(socket)) return server;
      if (child.exitCode !== null) break;
      await sleep(50);
    }
    server.stop();
    throw new Error("the private PulseAudio server did not start (scripts/install-deps.sh installs pulseaudio)");
  }

  /**
   * How many recording and playing streams clients hold open on the server now. Asked without
   * blocking: the test process also runs the peer, which must keep reading a running call's audio.
   */
  async streams(): Promise<{ recording: number; playing: number }> {
    const count = async (kind: string) => {
      const { stdout } = await run("pactl", ["list", "short", kind], { encoding: "utf8", env: { ...process.env, ...this.env }, timeout: 5000 });
      return stdout.split("\n").filter((line) => line.trim() !== "").length;
    };
    const [recording, playing] = await Promise.all([count("source-outputs"), count("sink-inputs")]);
    return { recording, playing };
  }

  /** Ends the server and removes its folders. */
  stop(): void {
    if (this.child.exitCode === null) this.child.kill("SIGTERM");
    rmSync(this.folder, { recursive: true, force: true });
  }
}
