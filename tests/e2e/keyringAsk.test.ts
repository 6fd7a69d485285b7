// The keyring in the real program, on the program's own session bus: a keyring that would prompt
// (no default keyring yet) is never prompted by the program itself (a prompt would take the keys the
// person types), only by the security tab's button, and a declined prompt leaves the key where it
// lies; a keyring that comes up unlocked after the start takes the vault's key at once, with nothing
// asked of the host, and the page hears of it. The prompt is the keyring's own window (gcr-prompter)
// on the test display; it is declined with Escape, as a person would.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, endRun, PageDriver, sleep, TestHome, type ProgramRun } from "./harness";
import { photographSizesAndThemes } from "./themeShots";
import { focusWindow, pressKeys } from "./xInput";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const KEY_ON_DISK = `
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.orv.postMessage({ cmd: "keyring_key_on_disk", args: {} }).then(done, (error) => done(String(error)));`;
const NOTE_BUTTON = `return document.querySelector(".orv-vault-key-note button")?.textContent ?? null;`;

/** The keyring's prompt windows mapped on the display. */
function promptWindows(): string[] {
  const found = spawnSync("xdotool", ["search", "--all", "--onlyvisible", "--class", "gcr-prompter"], { encoding: "utf8" });
  // The prompter's own 10 × 10 leader window is never mapped; a prompt is a window of real size.
  return found.stdout
    .split("\n")
    .filter(Boolean)
    .filter((id) => {
      const shell = spawnSync("xdotool", ["getwindowgeometry", "--shell", id], { encoding: "utf8" }).stdout;
      return Number(/^WIDTH=(\d+)$/m.exec(shell)?.[1] ?? 0) > 100;
    });
}

async function waitForPrompts(count: (n: number) => boolean, timeoutMs: number): Promise<string[]> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const shown = promptWindows();
    if (count(shown.length)) return shown;
    if (Date.now() > deadline) throw new Error(`prompt windows: ${shown.length} after ${timeoutMs} ms`);
    await sleep(200);
  }
}

/** A home whose configuration folder holds a vault key left on disk by an earlier run. */
function homeWithKeyOnDisk(): { home: TestHome; keyFile: string } {
  const home = new TestHome();
  const keyFile = join(home.root, "config", "com.tavimor.desktop", "vault.key");
  mkdirSync(join(home.root, "config", "com.tavimor.desktop"), { recursive: true, mode: 0o700 });
  writeFileSync(keyFile, randomBytes(32), { mode: 0o600 });
  return { home, keyFile };
}

describe("the keyring in the real program", () => {
  const running: ProgramRun = {};
  let lateKeyring: ChildProcess | undefined;
  afterEach(async () => {
    lateKeyring?.kill("SIGKILL");
    lateKeyring = undefined;
    await endRun(running);
  });

  async function launch(home: TestHome): Promise<PageDriver> {
    running.app = await DesktopProcess.launch(home);
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    return running.driver;
  }

  it("never prompts by itself, prompts from the security tab's button, and a decline keeps the key on disk", async () => {
    const { home, keyFile } = homeWithKeyOnDisk();
    running.home = home;
    expect(promptWindows()).toEqual([]);
    const page = await launch(home);

    // The page's asks find the key on disk and no keyring to take it: they answer and open nothing.
    for (let ask = 0; ask < 5; ask += 1) {
      expect(await page.executeAsync(KEY_ON_DISK)).toBe(true);
      await sleep(1000);
      expect(promptWindows()).toEqual([]);
    }
    expect(existsSync(keyFile)).toBe(true);

    // The security tab says where the key lies and offers the keyring again.
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(NOTE_BUTTON, 20_000)).toBe("Попробовать снова");
    mkdirSync(SCREENSHOTS, { recursive: true });
    await photographSizesAndThemes(running.app!, page, SCREENSHOTS, "real-security-keyring-note");
    await page.execute(`document.querySelector(".orv-vault-key-note button").click(); return true;`);
    const [again] = await waitForPrompts((n) => n === 1, 30_000);
    expect(await page.execute(NOTE_BUTTON)).toBe("Ждём ответа хранилища…");
    focusWindow(again!);
    pressKeys("Escape");
    await waitForPrompts((n) => n === 0, 20_000);
    expect(await page.waitFor(`return document.querySelector(".orv-vault-key-note button")?.textContent === "Попробовать снова";`, 20_000)).toBe(true);
    expect(existsSync(keyFile)).toBe(true);
  });

  it("moves the key into a keyring that comes up unlocked after the start at once, and the page hears of it", async () => {
    const { home, keyFile } = homeWithKeyOnDisk();
    running.home = home;
    // No secret service at the start: the bus's activation of it fails.
    const services = join(home.root, "data", "dbus-1", "services");
    mkdirSync(services, { recursive: true });
    writeFileSync(join(services, "org.freedesktop.secrets.service"), `[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n`);
    const page = await launch(home);
    expect(await page.executeAsync(KEY_ON_DISK)).toBe(true);
    expect(promptWindows()).toEqual([]);
    // The security tab says the key lies on disk, from the page's one ask at its start.
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(NOTE_BUTTON, 20_000)).toBe("Попробовать снова");

    // The keyring comes up, unlocked, on the program's bus.
    const env = { ...process.env, ...home.env(), DBUS_SESSION_BUS_ADDRESS: running.app!.sessionBusAddress() };
    lateKeyring = spawn("gnome-keyring-daemon", ["--replace", "--foreground", "--unlock", "--components=secrets"], {
      env,
      stdio: ["pipe", "ignore", "ignore"],
    });
    lateKeyring.stdin!.end("test-keyring-password");
    const busy = `dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets`;
    for (let tries = 0; !spawnSync("sh", ["-c", busy], { env, encoding: "utf8" }).stdout.includes("boolean true"); tries += 1) {
      if (tries > 200) throw new Error("the keyring never came up");
      await sleep(100);
    }

    // Nothing asks the host: the keyring's coming takes the key, and the host's news of it the note.
    expect(await page.waitFor(`return document.querySelector(".orv-vault-key-note") === null;`, 30_000)).toBe(true);
    expect(existsSync(keyFile)).toBe(false);
    expect(await page.executeAsync(KEY_ON_DISK)).toBe(false);
    const stored = spawnSync("secret-tool", ["lookup", "service", "com.tavimor.desktop", "user", "vault-key"], { env, encoding: "utf8", timeout: 20_000 });
    expect(stored.stdout).toMatch(/^[0-9a-f]{64}$/);
    expect(promptWindows()).toEqual([]);
  });
});
