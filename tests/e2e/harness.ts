// The end-to-end harness: the real executable in an isolated home (HOME and the XDG folders in a
// fresh temporary folder), on its own private session bus, with the test hooks and the automation
// switch on, driven through WebKitWebDriver --target. Run the tests inside tests/with-session.sh,
// which gives them an X display. The relay presets reach the page's test global through the host's
// test-script injection.
import { execFile, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { BUILD_DIR, EXECUTABLE, REPO_ROOT } from "../support/paths";

const SESSION_BUS_CONFIG = join(REPO_ROOT, "tests", "session-bus.conf");
const WEBDRIVER = process.env.ORV_WEBKIT_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
const TRAY_WATCHER = join(BUILD_DIR, "tests", "native", "lib", "tray_watcher");
/** Where the tray's indicator library exports the program's item (its id is "orv"). */
const TRAY_ITEM_PATH = "/org/ayatana/NotificationItem/orv";

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** A TCP port on loopback that was free a moment ago. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

/** A home folder of its own: HOME, XDG config, data, cache and runtime folders. */
export class TestHome {
  readonly root = mkdtempSync(join(tmpdir(), "orv-e2e-"));

  env(): Record<string, string> {
    const runtime = join(this.root, "runtime");
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    return {
      HOME: join(this.root, "home"),
      XDG_CONFIG_HOME: join(this.root, "config"),
      XDG_DATA_HOME: join(this.root, "data"),
      XDG_CACHE_HOME: join(this.root, "cache"),
      XDG_RUNTIME_DIR: runtime,
    };
  }

  /** Writes a file below the home folder (HOME itself, not the temporary root). */
  writeHomeFile(relative: string, text: string, mode = 0o644): string {
    const path = join(this.root, "home", relative);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, text);
    chmodSync(path, mode);
    return path;
  }

  /**
   * Waits until every one of `texts` is in the files under the home's data folder, where the web
   * view keeps the page's storage: WebKit writes it to disk a moment after a change, not at once, so a
   * run that ends right after a change may leave it unwritten. A text is looked for as UTF-16 and UTF-8.
   */
  async storageHolds(texts: string[], timeoutMs = 60_000): Promise<void> {
    const files = (folder: string): string[] =>
      readdirSync(folder, { withFileTypes: true }).flatMap((entry) => (entry.isDirectory() ? files(join(folder, entry.name)) : [join(folder, entry.name)]));
    const needles = texts.map((text) => [Buffer.from(text, "utf16le"), Buffer.from(text, "utf8")]);
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const contents = files(join(this.root, "data")).map((path) => {
        try {
          return readFileSync(path);
        } catch {
          return Buffer.alloc(0); // a file replaced meanwhile
        }
      });
      if (needles.every((forms) => contents.some((bytes) => forms.some((needle) => bytes.includes(needle))))) return;
      if (Date.now() > deadline) throw new Error(`the page's storage on disk lacks one of ${JSON.stringify(texts)}`);
      await sleep(200);
    }
  }

  remove(): void {
    rmSync(this.root, { recursive: true, force: true });
  }
}

export interface LaunchOptions {
  args?: string[];
  /** Relay preset URLs by id, handed to the page before its scripts run. */
  relayUrls?: Record<string, string>;
  /** More environment for the program (a private PulseAudio server's address, the update check's test switches). */
  env?: Record<string, string>;
  /** A script run in both pages before their own (after the relay presets). */
  pageScript?: string;
  /** False: the program runs without the automation switch, as users run it (no WebDriver). */
  automation?: boolean;
  /** Starts a tray host on the program's bus first, so the program has a tray. */
  trayHost?: boolean;
}

/** Drawn frames in a row with nothing moving that make a page still (`PageDriver.stillFrame`). */
const STILL_FRAMES = 3;
/**
 * Calls back true once the page has drawn `arguments[0]` frames in a row with the same scroll
 * positions and sizes, no finite animation running and every picture loaded; false after
 * `arguments[1]` ms.
 */
const STILL_FRAME = `
const [frames, timeoutMs, done] = arguments;
const deadline = performance.now() + timeoutMs;
const moving = () => document.getAnimations().some((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity);
const look = () => JSON.stringify([innerWidth, innerHeight, document.documentElement.scrollHeight,
  [...document.querySelectorAll("*")].filter((e) => e.scrollTop !== 0 || e.scrollLeft !== 0).map((e) => [e.scrollTop, e.scrollLeft, e.scrollHeight]),
  [...document.images].filter((img) => !img.complete).length]);
let last = null;
let same = 0;
const frame = () => {
  const now = look();
  same = now === last && !moving() ? same + 1 : 0;
  last = now;
  if (same >= frames) return done(true);
  if (performance.now() > deadline) return done(false);
  requestAnimationFrame(frame);
};
document.fonts.ready.then(() => requestAnimationFrame(frame));`;

/** What the page shows, in one line of at most 600 characters: said when a wait for it ends unmet. */
const SHOWN_TEXT = `return (document.body?.innerText ?? "").replace(/\\s+/g, " ").trim().slice(0, 600);`;

/** One run of the executable under its own session bus, with its output's test lines. */
export class DesktopProcess {
  readonly lines: string[] = [];
  errors = "";
  private waiters: (() => void)[] = [];
  private exited = false;

  private constructor(
    readonly child: ChildProcess,
    readonly inspectorPort: number,
  ) {
    let pending = "";
    child.stdout?.setEncoding("utf8").on("data", (chunk: string) => {
      pending += chunk;
      const parts = pending.split("\n");
      pending = parts.pop() ?? "";
      for (const line of parts) if (line.startsWith("orv-test: ")) this.lines.push(line.slice("orv-test: ".length));
      for (const wake of this.waiters.splice(0)) wake();
    });
    child.stderr?.setEncoding("utf8").on("data", (chunk: string) => {
      this.errors += chunk;
    });
    child.once("exit", () => {
      this.exited = true;
      for (const wake of this.waiters.splice(0)) wake();
    });
  }

  static async launch(home: TestHome, options: LaunchOptions = {}): Promise<DesktopProcess> {
    if (!process.env.DISPLAY) throw new Error("no X display: run the end-to-end tests inside tests/with-session.sh");
    const inspectorPort = await freePort();
    const script = join(home.root, "test-script.js");
    writeFileSync(script, `window.__ORV_TEST_RELAY_URLS__ = ${JSON.stringify(options.relayUrls ?? {})};\n${options.pageScript ?? ""}`);
    // With a tray host, it owns its name on the bus before the program starts.
    const program = options.trayHost
      ? ["sh", "-c", `"$1" "$2" & while [ ! -e "$2" ]; do sleep 0.05; done; shift 2; exec "$@"`, "sh", TRAY_WATCHER, join(home.root, "tray-ready"), EXECUTABLE]
      : [EXECUTABLE];
    const child = spawn("dbus-run-session", [`--config-file=${SESSION_BUS_CONFIG}`, "--", ...program, ...(options.args ?? [])], {
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
      env: {
        ...process.env,
        ...home.env(),
        ORV_TEST_HOOKS: "1",
        ORV_TEST_SCRIPT: script,
        ...(options.automation !== false && { ORV_TEST_AUTOMATION: "1" }),
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
        NO_AT_BRIDGE: "1",
        ...options.env,
      },
    });
    const app = new DesktopProcess(child, inspectorPort);
    await app.waitForLine("mapped main", 60_000);
    return app;
  }

  async waitForLine(text: string, timeoutMs = 20_000): Promise<string> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const line = this.lines.find((each) => each.includes(text));
      if (line !== undefined) return line;
      if (this.exited) throw new Error(`the program ended before "${text}": ${this.errors}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no "${text}" within ${timeoutMs} ms: ${this.errors}`);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  /**
   * Starts the executable a second time on the program's bus and home, as a user's second start
   * does: it hands its command line to the running program and ends; answers its exit status.
   */
  startAgain(home: TestHome, args: string[]): number | null {
    const env = { ...process.env, ...home.env(), DBUS_SESSION_BUS_ADDRESS: this.sessionBusAddress() };
    return spawnSync(EXECUTABLE, args, { env, stdio: "ignore", timeout: 20_000 }).status;
  }

  /** The process id of the program itself (not of the bus it runs under). */
  programPid(): number {
    const found = spawnSync("pgrep", ["-g", String(this.child.pid), "-x", "orv-desktop"], { encoding: "utf8" });
    const pid = found.stdout.trim().split("\n")[0];
    if (!pid) throw new Error("the program is not running");
    return Number(pid);
  }

  /** The address of the program's private session bus, read from its environment. */
  sessionBusAddress(): string {
    const environment = readFileSync(`/proc/${this.programPid()}/environ`, "utf8").split("\0");
    const entry = environment.find((line) => line.startsWith("DBUS_SESSION_BUS_ADDRESS="));
    if (!entry) throw new Error("the program has no session bus");
    return entry.slice("DBUS_SESSION_BUS_ADDRESS=".length);
  }

  /**
   * Calls a method over the program's session bus; answers gdbus's printed result, or null when the
   * call failed. Asynchronous, so the peer in this process keeps serving the program meanwhile.
   */
  private busCall(...args: string[]): Promise<string | null> {
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: this.sessionBusAddress() };
    return new Promise((resolve) => {
      execFile("gdbus", ["call", "--session", ...args], { encoding: "utf8", env, timeout: 5000 }, (error, stdout) => resolve(error ? null : stdout.trim()));
    });
  }

  /**
   * A property of the program's tray item (in gdbus's text form) and the connection that exports
   * the item, looked up among the bus's connections; null while none exports it.
   */
  private async trayItemProperty(name: string): Promise<{ owner: string; value: string } | null> {
    const names = await this.busCall("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames");
    for (const quoted of names?.match(/':[0-9.]+'/g) ?? []) {
      const owner = quoted.slice(1, -1);
      const answer = await this.busCall(
        "--dest",
        owner,
        "--object-path",
        TRAY_ITEM_PATH,
        "--method",
        "org.freedesktop.DBus.Properties.Get",
        "org.kde.StatusNotifierItem",
        name,
      );
      const value = /^\(<(.*)>,\)$/.exec(answer ?? "");
      if (value) return { owner, value: value[1] ?? "" };
    }
    return null;
  }

  /** The title of the program's tray item (its status line); null while no connection exports the item. */
  async trayTitle(): Promise<string | null> {
    const title = /^'(.*)'$/.exec((await this.trayItemProperty("Title"))?.value ?? "");
    return title ? (title[1] ?? null) : null;
  }

  /**
   * Activates the tray menu's entry with this label the way a tray does, over the menu protocol
   * the item publishes; false while the item or the entry is not there.
   */
  async clickTrayItem(label: string): Promise<boolean> {
    const item = await this.trayItemProperty("Menu");
    const menuPath = /^objectpath '(.*)'$/.exec(item?.value ?? "")?.[1];
    if (!item || !menuPath) return false;
    const menu = ["--dest", item.owner, "--object-path", menuPath];
    const layout = await this.busCall(...menu, "--method", "com.canonical.dbusmenu.GetLayout", "0", "1", "['label']");
    // Each entry prints as "(id, {'label': <'text'>}, …)".
    const entry = [...(layout ?? "").matchAll(/\((\d+), \{'label': <'([^']*)'>/g)].find((match) => match[2] === label);
    if (!entry) return false;
    return (await this.busCall(...menu, "--method", "com.canonical.dbusmenu.Event", entry[1]!, "clicked", "<int32 0>", "0")) !== null;
  }

  /**
   * Ends the program as a session's end does (SIGTERM to the program alone, so it shuts its web
   * views down and their storage is written), then its bus; the whole process group is killed if
   * that takes longer than ten seconds.
   */
  async stop(): Promise<void> {
    if (this.exited || this.child.pid === undefined) return;
    const group = this.child.pid;
    const ended = new Promise<void>((resolve) => this.child.once("exit", () => resolve()));
    spawnSync("pkill", ["-TERM", "-g", String(group), "-x", "orv-desktop"]);
    const timer = setTimeout(() => {
      if (!this.exited) process.kill(-group, "SIGKILL");
    }, 10_000);
    await ended;
    clearTimeout(timer);
    try {
      process.kill(-group, "SIGKILL"); // what the bus started for the program (a keyring daemon)
    } catch {
      // nothing of the group is left
    }
  }
}

/**
 * Starts (true) or stops (false) repainting a transparent 1-pixel dot at the page's corner every
 * 50 ms: a frame to draw that changes no pixel.
 */
const REPAINT_WHILE_SHOOTING = `
const [on] = arguments;
const id = "orv-e2e-repaint";
clearInterval(window.__orvE2eRepaint);
document.getElementById(id)?.remove();
if (!on) return true;
const dot = document.createElement("div");
dot.id = id;
dot.setAttribute("aria-hidden", "true");
dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;";
document.documentElement.appendChild(dot);
let flip = false;
window.__orvE2eRepaint = setInterval(() => { flip = !flip; dot.style.backgroundColor = flip ? "rgba(1, 2, 3, 0)" : "rgba(3, 2, 1, 0)"; }, 50);
return true;`;

/** A WebDriver session on the running program's main page, through WebKitWebDriver --target. */
export class PageDriver {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
    private readonly session: string,
  ) {}

  static async attach(app: DesktopProcess): Promise<PageDriver> {
    const port = await freePort();
    const driver = spawn(WEBDRIVER, [`--port=${port}`, `--target=127.0.0.1:${app.inspectorPort}`], { stdio: "ignore" });
    const base = `http://127.0.0.1:${port}`;
    let lastAnswer = "";
    for (let attempt = 0; attempt < 100; attempt += 1) {
      try {
        const answer = await fetch(`${base}/session`, {
          method: "POST",
          body: JSON.stringify({ capabilities: {} }),
          headers: { "content-type": "application/json" },
        });
        lastAnswer = await answer.text();
        const id = (JSON.parse(lastAnswer) as { value?: { sessionId?: string } }).value?.sessionId;
        if (id) return new PageDriver(driver, base, id);
      } catch (error) {
        lastAnswer = String(error);
      }
      await sleep(200);
    }
    driver.kill();
    throw new Error(`no WebDriver session: ${lastAnswer}`);
  }

  private async call(method: string, path: string, body?: unknown): Promise<unknown> {
    const answer = await fetch(`${this.base}/session/${this.session}${path}`, {
      method,
      ...(body !== undefined && { body: JSON.stringify(body), headers: { "content-type": "application/json" } }),
    });
    const parsed = (await answer.json()) as { value?: unknown };
    const value = parsed.value as { error?: string; message?: string } | undefined;
    if (!answer.ok) throw new Error(`WebDriver ${path}: ${value?.error ?? answer.status} ${value?.message ?? ""}`);
    return parsed.value;
  }

  /** Runs a function body in the page with the given arguments; answers its return value. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  /** Runs an asynchronous function body; its last argument is the callback that answers. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  /** Polls a function body until it answers a truthy value; answers that value. */
  async waitFor<T = unknown>(script: string, timeoutMs = 20_000, ...args: unknown[]): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    let last: unknown;
    for (;;) {
      last = await this.execute(script, ...args);
      if (last) return last as T;
      if (Date.now() > deadline) {
        const shown = await this.execute<string>(SHOWN_TEXT).catch((error: unknown) => `(unread: ${String(error)})`);
        throw new Error(`page condition not met within ${timeoutMs} ms: ${script} (last: ${JSON.stringify(last)}; the page shows: ${shown})`);
      }
      await sleep(200);
    }
  }

  /**
   * Runs a function body in the page, then reloads it and answers once the new document has loaded.
   * The reload is queued after the script's answer: WebKitWebDriver fails a script whose page
   * unloads before it answers. Scripts that land while the old page goes answer "no such frame"
   * and are tried again.
   */
  async reload(script: string, ...args: unknown[]): Promise<void> {
    await this.execute(`${script}; window.__orvOldPage = true; setTimeout(() => location.reload(), 0); return true;`, ...args);
    const deadline = Date.now() + 30_000;
    for (;;) {
      try {
        if (await this.execute(`return window.__orvOldPage === undefined && document.readyState === "complete";`)) return;
      } catch (error) {
        if (!String(error).includes("no such frame")) throw error;
      }
      if (Date.now() > deadline) throw new Error("the page did not load again within 30000 ms");
      await sleep(100);
    }
  }

  /** Clicks the first element a CSS selector finds the way a user does (a real pointer click). */
  async click(selector: string): Promise<void> {
    const found = (await this.call("POST", "/element", { using: "css selector", value: selector })) as Record<string, string>;
    const id = found["element-6066-11e4-a52e-4f735466cecf"];
    if (!id) throw new Error(`no element for ${selector}`);
    await this.call("POST", `/element/${id}/click`, {});
  }

  /** Presses and releases one key the way a user does (a WebDriver key code such as "\uE00C" for Escape). */
  async pressKey(key: string): Promise<void> {
    await this.call("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: key },
            { type: "keyUp", value: key },
          ],
        },
      ],
    });
  }

  /** The handle of the web view this session drives, and the handles of all it can drive. */
  async windowHandles(): Promise<{ current: string; all: string[] }> {
    return { current: (await this.call("GET", "/window")) as string, all: (await this.call("GET", "/window/handles")) as string[] };
  }

  /**
   * Answers once the page stands still: its fonts loaded, no finite animation or transition running
   * (a smooth scroll, a fade) and nothing scrolled, resized or loading over `STILL_FRAMES` drawn
   * frames in a row. What a picture or a layout check then reads is what a person sees, however slowly
   * a loaded machine draws.
   */
  async stillFrame(timeoutMs = 20_000): Promise<void> {
    const still = await this.executeAsync<boolean>(STILL_FRAME, STILL_FRAMES, timeoutMs);
    if (!still) throw new Error(`the page did not stand still within ${timeoutMs} ms (the page shows: ${await this.execute<string>(SHOWN_TEXT)})`);
  }

  /** Drives the web view with this handle from now on. */
  async switchToWindow(handle: string): Promise<void> {
    await this.call("POST", "/window", { handle });
  }

  /**
   * The page as WebKit draws it now. WebKit answers a screenshot after the page's next drawn frame;
   * without accelerated compositing a page with nothing changing draws none (the answer came only
   * with the next keepalive's render, 25 s or more later), so an invisible dot is repainted until
   * the picture is in.
   */
  async screenshotPng(): Promise<Buffer> {
    await this.execute(REPAINT_WHILE_SHOOTING, true);
    try {
      return Buffer.from((await this.call("GET", "/screenshot")) as string, "base64");
    } finally {
      await this.execute(REPAINT_WHILE_SHOOTING, false).catch(() => undefined);
    }
  }

  async close(): Promise<void> {
    await this.call("DELETE", "").catch(() => undefined);
    this.driver.kill();
  }
}

/** What one test runs: the program, its page driver and its home folder. */
export interface ProgramRun {
  app?: DesktopProcess;
  driver?: PageDriver;
  home?: TestHome;
}

/** Ends a test's run: the driver, then the program, then its home folder. */
export async function endRun(run: ProgramRun): Promise<void> {
  await run.driver?.close();
  await run.app?.stop();
  run.home?.remove();
  run.driver = undefined;
  run.app = undefined;
  run.home = undefined;
}

// Page helpers: scripts run through `execute`, written against the page's roles and texts.

/** Clicks the first button whose text (trimmed) equals the given text, inside an optional scope. */
export const CLICK_BUTTON = `
const [text, scope] = arguments;
const root = scope ? document.querySelector(scope) : document;
const button = root && [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled);
if (!button) return false;
button.click();
return true;`;

/** Sets a text field's value the way typing does, so React sees the change. */
export const TYPE_INTO = `
const [selector, value] = arguments;
const field = document.querySelector(selector);
if (!field) return false;
const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, "value").set.call(field, value);
field.dispatchEvent(new Event("input", { bubbles: true }));
return true;`;

/** Chooses the option with the given value in a select the way a user's choice does (a change event). */
export const CHOOSE_OPTION = `
const [selector, value] = arguments;
const select = document.querySelector(selector);
if (!select || ![...select.options].some((option) => option.value === value)) return false;
select.value = value;
select.dispatchEvent(new Event("change", { bubbles: true }));
return true;`;

/** The workspace rail's agents as "name|в сети" or "name|не в сети" texts. */
export const LISTED_AGENTS = `
return [...document.querySelectorAll(".orv-rail-item")].map((item) =>
  item.title.split(" · ")[0] + "|" + (item.querySelector(".orv-rail-transport-dot.tone-offline") ? "не в сети" : "в сети"));`;

/** The web processes the program started (its windows share one), by process id. */
export function webProcessIds(app: DesktopProcess): number[] {
  const listed = spawnSync("ps", ["-o", "pid=,comm=", "--ppid", String(app.programPid())], { encoding: "utf8" }).stdout;
  return listed
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .filter(([, name]) => name?.startsWith("WebKitWebProces"))
    .map(([pid]) => Number(pid));
}
