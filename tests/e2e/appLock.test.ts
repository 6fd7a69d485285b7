// The app lock in the real program: a PIN set in the security tab locks the window at once, wrong
// PINs are counted, the right one unlocks, a restart starts locked, and while locked the quick
// launcher is given no agents. The lock screen is also photographed as WebKitGTK draws it.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startPeer, type RunningPeer } from "../peer/peer";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TYPE_INTO, TestHome } from "./harness";

const SHOTS = join(BUILD_DIR, "screenshots", "applock");
const PIN = "4711";
const LOCK_FIELD = 'input[aria-label="PIN-код разблокировки"]';

/** Asks the main window for the launcher's agent list over the windows' channel; answers the list. */
const LAUNCHER_AGENTS = `
const done = arguments[arguments.length - 1];
const channel = new BroadcastChannel("orv-desktop-launcher");
const timer = setTimeout(() => { channel.close(); done("no answer"); }, 5000);
channel.onmessage = (event) => {
  if (event.data && event.data.type === "agents") { clearTimeout(timer); channel.close(); done(event.data.agents); }
};
channel.postMessage({ type: "list" });`;

describe("the app lock in the real program", () => {
  const running: { app?: DesktopProcess; driver?: PageDriver; home?: TestHome } = {};
  let peer: RunningPeer;

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    peer = await startPeer({ behaviour: { agentName: "Пир" } });
  });
  afterAll(async () => {
    await peer?.stop();
  });
  afterEach(async () => {
    await running.driver?.close();
    await running.app?.stop();
    running.home?.remove();
    Object.assign(running, { app: undefined, driver: undefined, home: undefined });
  });

  async function launch(home: TestHome, args: string[] = []): Promise<PageDriver> {
    running.app = await DesktopProcess.launch(home, { args, relayUrls: { ru: peer.relay.url, se: peer.relay.url } });
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector("#root") && document.querySelector("#root").childElementCount > 0;`, 30_000);
    return running.driver;
  }

  async function stopProgram(): Promise<void> {
    await running.driver?.close();
    await running.app?.stop();
    Object.assign(running, { app: undefined, driver: undefined });
  }

  const lockError = (page: PageDriver) => page.execute<string | null>(`return document.querySelector(".orv-applock-card [role=alert]")?.textContent ?? null;`);

  async function enterPin(page: PageDriver, pin: string): Promise<void> {
    await page.waitFor(`return !document.querySelector(arguments[0]).disabled;`, 10_000, LOCK_FIELD);
    expect(await page.execute(TYPE_INTO, LOCK_FIELD, pin)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Разблокировать", ".orv-applock-card")).toBe(true);
    await page.waitFor(`return document.querySelector(arguments[0]) === null || !document.querySelector(arguments[0]).disabled;`, 10_000, LOCK_FIELD);
  }

  it("locks on a new PIN, counts wrong PINs, unlocks with the right one, and starts locked after a restart", async () => {
    const home = (running.home = new TestHome());
    let page = await launch(home, [peer.pairingLink().link]);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    const named = (agents: unknown) => (agents as { name: string }[]).map((agent) => agent.name);
    await page.waitFor(`return document.querySelector(".orv-ps-backdrop") === null && document.querySelector(".orv-rail-item") !== null;`, 30_000);
    expect(named(await page.executeAsync(LAUNCHER_AGENTS))).toEqual(["Пир"]);
    await page.click('button[aria-label="Настройки"]');
    await page.waitFor(`return document.querySelector(".orv-ps-drawer") !== null;`);
    expect(await page.execute(CLICK_BUTTON, "Безопасность", ".orv-ps-tabs")).toBe(true);
    await page.waitFor(`return document.querySelector("#orv-pin-new") !== null;`);
    expect(await page.execute(TYPE_INTO, "#orv-pin-new", PIN)).toBe(true);
    expect(await page.execute(TYPE_INTO, "#orv-pin-confirm", PIN)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Сохранить PIN-код", ".orv-applock-pin-form")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-applock-overlay") !== null && document.querySelector(".orv-ps-drawer") === null;`);
    expect(await page.execute("return document.activeElement?.getAttribute('aria-label');")).toBe("PIN-код разблокировки");
    expect(await page.executeAsync(LAUNCHER_AGENTS)).toEqual([]);

    for (const wrong of ["1111", "2222", "3333"]) await enterPin(page, wrong);
    expect(await lockError(page)).toBe("Неверный PIN-код. Попробуйте ещё раз. (неудачных попыток: 3)");
    // WebKitGTK draws the overlay's blur only through the prefixed property.
    expect(await page.execute(`const style = getComputedStyle(document.querySelector(".orv-applock-overlay")); return style.webkitBackdropFilter || style.backdropFilter;`)).toContain("blur(28px)");
    writeFileSync(join(SHOTS, "real-lock-error.png"), await page.screenshotPng());
    await enterPin(page, PIN);
    await page.waitFor(`return document.querySelector(".orv-applock-overlay") === null && document.querySelector(".orv-rail-action") !== null;`);
    expect(named(await page.executeAsync(LAUNCHER_AGENTS))).toEqual(["Пир"]);

    // WebKit writes the page's storage to disk a moment after a change, not at once.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await stopProgram();
    page = await launch(home);
    await page.waitFor(`return document.querySelector(".orv-applock-overlay") !== null;`);
    expect(await page.execute(`return document.querySelector(".orv-applock-biometric").textContent;`)).toContain("Системная аутентификация Polkit");
    expect(await page.executeAsync(LAUNCHER_AGENTS)).toEqual([]);
    writeFileSync(join(SHOTS, "real-lock-start.png"), await page.screenshotPng());
    await enterPin(page, PIN);
    await page.waitFor(`return document.querySelector(".orv-applock-overlay") === null;`);
  });
});
