// What a person sees when the program starts: the main window is watched on the screen from its first
// map until the workspace is drawn, and every frame before the page's own drawing is the stored
// theme's background colour: no white or grey frame before the dark default theme, no dark frame
// before the light theme. The light theme is the one a previous run stored.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { DesktopProcess, endRun, PageDriver, sleep, TestHome, type ProgramRun } from "./harness";

const SAMPLER = join(BUILD_DIR, "tests", "native", "lib", "frame_sampler");
const FRAMES = join(BUILD_DIR, "screenshots", "first-frame");
const BACKGROUND_FILE = join("data", "com.tavimor.desktop", "background.txt");
const WORKSPACE_DRAWN = `
const done = arguments[arguments.length - 1];
if (!document.querySelector(".orv-shell")) return done(false);
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

interface Frame {
  ms: number;
  pixels: number;
  colours: [string, number][];
}

/** The frame sampler on the session's display, watching the main window from before it exists. */
class FrameSampler {
  private output = "";
  private readonly ended: Promise<void>;

  constructor(private readonly child: ChildProcessWithoutNullStreams) {
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => (this.output += chunk));
    this.ended = new Promise((resolve) => child.once("exit", () => resolve()));
  }

  static start(title: string): FrameSampler {
    return new FrameSampler(spawn(SAMPLER, [title], { stdio: "pipe" }));
  }

  /** Ends the watch; answers every frame that differed from the one before, in order. */
  async stop(): Promise<Frame[]> {
    this.child.stdin.end();
    await this.ended;
    return this.output
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => JSON.parse(line) as Frame);
  }
}

const uniform = (frame: Frame) => frame.colours.length === 1;
/** The themes' background colours, as the stylesheet gives them. */
const BACKGROUNDS = { "warm-dark": "#0b0b0f", light: "#dcead4", "vice-sunset": "#140b20" };

describe("the main window's first frames", () => {
  const run: ProgramRun = {};
  afterEach(() => endRun(run));

  /** Starts the program on the home and waits until the workspace has been drawn. */
  async function startToWorkspace(home: TestHome): Promise<PageDriver> {
    run.app = await DesktopProcess.launch(home);
    run.driver = await PageDriver.attach(run.app);
    const deadline = Date.now() + 30_000;
    while (!(await run.driver.executeAsync<boolean>(WORKSPACE_DRAWN))) {
      if (Date.now() > deadline) throw new Error("the workspace was not drawn within 30000 ms");
      await sleep(100);
    }
    return run.driver;
  }

  it.each([
    ["warm-dark", BACKGROUNDS["warm-dark"], "a first start"],
    ["light", BACKGROUNDS.light, "a start after a run that chose it"],
  ])(
    "%s: every frame before the page draws is %s (%s)",
    async (theme, colour) => {
      mkdirSync(FRAMES, { recursive: true });
      const home = (run.home = new TestHome());
      if (theme !== "warm-dark") {
        // A run in which the person chose the theme: the page tells the host its colour.
        const page = await startToWorkspace(home);
        await page.reload(`localStorage.setItem("desktop.settings", JSON.stringify({ theme: arguments[0] }))`, theme);
        const file = join(home.root, BACKGROUND_FILE);
        const deadline = Date.now() + 20_000;
        while (!(existsSync(file) && readFileSync(file, "utf8") === colour)) {
          if (Date.now() > deadline) throw new Error(`the host kept no ${colour}`);
          await sleep(100);
        }
        await home.storageHolds([`"theme":"${theme}"`]);
        await run.driver?.close();
        await run.app?.stop();
      }

      const sampler = FrameSampler.start("Orv Desktop");
      await startToWorkspace(home);
      await sleep(500);
      const frames = await sampler.stop();
      writeFileSync(join(FRAMES, `${theme}.json`), JSON.stringify(frames, null, 1));

      expect(frames.length).toBeGreaterThan(1);
      const firstDrawn = frames.findIndex((frame) => !uniform(frame));
      expect(firstDrawn).toBeGreaterThan(0);
      // Before the page draws, the window is one colour: the theme's background.
      expect(new Set(frames.slice(0, firstDrawn).map((frame) => frame.colours[0]![0]))).toEqual(new Set([colour]));
      // The page's own frames are of that theme from its first on: its background stays the most
      // common colour, and no frame is even partly white, GTK's grey, black or another theme's background.
      const foreign = ["#ffffff", "#f6f5f4", "#000000", ...Object.values(BACKGROUNDS)].filter((other) => other !== colour);
      for (const frame of frames) {
        expect(frame.colours[0]![0]).toBe(colour);
        expect(frame.colours.filter(([other, count]) => foreign.includes(other) && count > frame.pixels / 50)).toEqual([]);
      }
    },
    180_000,
  );
});
