// The lock screen and the security tab in Chromium, built with the page's stylesheet and served with
// its pictures and fonts under the page's policy: screenshots in the three themes to look at, layout
// facts, a whole lock cycle through a small owner, and the updates card with and without the host.
import { cpSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { installFakeHost, type FakeHostOptions } from "../support/fakeHost";
import { buildHarnessPage } from "../support/harnessBuild";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT, UI_DIST } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";

const HARNESS_OUT = join(BUILD_DIR, "applock-harness");
const SHOTS = join(BUILD_DIR, "screenshots", "applock");
const THEMES = ["warm-dark", "light", "vice-sunset"] as const;
const UPDATE = { rid: 1, currentVersion: "1.0.0", version: "1.4.0", date: "2026-12-01T00:00:00Z", body: "Быстрее запуск.\nИсправления звонков.", rawJson: {} };

type Log = unknown[][];

describe("the app lock in Chromium", () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    await buildHarnessPage(join(REPO_ROOT, "tests/browser/fixtures/applock"), HARNESS_OUT);
    // The pictures and fonts the page names, as the host serves them.
    cpSync(join(UI_DIST, "assets", "fonts"), join(HARNESS_OUT, "assets", "fonts"), { recursive: true });
    cpSync(join(UI_DIST, "assets", "mascot-cut.png"), join(HARNESS_OUT, "assets", "mascot-cut.png"));
    [browser, server] = await Promise.all([launchChromium(), serveFolder(HARNESS_OUT, PAGE_CSP)]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(query: string, host?: FakeHostOptions, viewport = { width: 1280, height: 820 }): Promise<{ page: Page; scripts: string[] }> {
    const page = await browser.newPage({ viewport });
    const scripts: string[] = [];
    page.on("request", (request) => {
      if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
    });
    if (host) await page.addInitScript(installFakeHost, host);
    await page.goto(`${server.url}/index.html?${query}`);
    await page.waitForSelector(".orv-applock-overlay, .orv-ps-drawer");
    await page.evaluate(() => document.fonts.ready);
    return { page, scripts };
  }

  const log = (page: Page) => page.evaluate(() => (globalThis as unknown as { __appLockLog: Log }).__appLockLog);
  const errorLine = (page: Page) => page.textContent(".orv-applock-card [role=alert]");

  async function enterPin(page: Page, pin: string) {
    await page.fill('input[aria-label="PIN-код разблокировки"]', pin);
    await page.press('input[aria-label="PIN-код разблокировки"]', "Enter");
  }

  for (const theme of THEMES) {
    it(`draws the lock screen in ${theme}, with the mascot, the hint and a counted error`, async () => {
      const { page } = await open(`theme=${theme}&view=lock&pin=2468`);
      await page.waitForFunction(() => (document.querySelector(".orv-applock-avatar img") as HTMLImageElement | null)?.complete);
      expect(await page.$eval(".orv-applock-avatar img", (image) => (image as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
      await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("PIN-код разблокировки");
      expect(await page.textContent(".orv-applock-biometric")).toContain("Системная аутентификация Polkit");
      const card = await page.$eval(".orv-applock-card", (element) => element.getBoundingClientRect().width);
      expect(card).toBe(380);
      await page.screenshot({ path: join(SHOTS, `lock-${theme}.png`) });
      for (const pin of ["1111", "2222", "3333"]) await enterPin(page, pin);
      expect(await errorLine(page)).toBe("Неверный PIN-код. Попробуйте ещё раз. (неудачных попыток: 3)");
      await page.waitForFunction(() => !document.querySelector(".orv-applock-card.is-shake"));
      await page.screenshot({ path: join(SHOTS, `lock-error-${theme}.png`) });
      await page.fill('input[aria-label="PIN-код разблокировки"]', "24");
      expect(await page.$(".orv-applock-card [role=alert]")).toBeNull();
      await page.close();
    });

    it(`draws the security tab in ${theme} with a found update and its notes`, async () => {
      const { page } = await open(`theme=${theme}&view=security&pin=2468`, { answers: { "plugin:updater|check": { value: UPDATE } }, listening: true });
      await page.waitForSelector(".orv-ps-drawer");
      await page.click('button:has-text("Заблокировать сейчас")');
      await enterPin(page, "2468");
      await page.click('button:has-text("Проверить обновления")');
      await page.waitForSelector(".orv-updates-card [role=status]");
      expect(await page.textContent(".orv-updates-card [role=status]")).toBe(`Доступно обновление Orv Desktop 1.4.0.${UPDATE.body}`);
      await page.fill("#orv-pin-current", "1234");
      await page.fill("#orv-pin-new", "5555");
      await page.fill("#orv-pin-confirm", "5556");
      await page.press("#orv-pin-confirm", "Enter");
      await page.waitForSelector(".orv-applock-pin-form [role=alert]");
      await page.screenshot({ path: join(SHOTS, `security-${theme}.png`) });
      await page.close();
    });
  }

  it("draws the tab without a PIN: the set-PIN form, both switches' looks", async () => {
    const { page } = await open("view=security");
    const knobs = await page.$$eval(".orv-switch", (switches) =>
      switches.map((element) => {
        const track = element.getBoundingClientRect();
        const knob = getComputedStyle(element, "::after");
        return { width: track.width, height: track.height, on: element.classList.contains("is-on"), shift: knob.transform, fill: knob.backgroundColor };
      }),
    );
    expect(knobs).toEqual([
      { width: 42, height: 24, on: false, shift: "none", fill: "rgb(242, 240, 236)" },
      { width: 42, height: 24, on: true, shift: "matrix(1, 0, 0, 1, 18, 0)", fill: "rgb(20, 16, 12)" },
    ]);
    await page.screenshot({ path: join(SHOTS, "security-no-pin.png") });
    await page.close();
  });

  it("keeps the lock card inside a narrow window", async () => {
    const { page } = await open("view=lock&pin=2468", undefined, { width: 360, height: 640 });
    expect(await page.$eval(".orv-applock-card", (element) => element.getBoundingClientRect().width)).toBe(312);
    await page.close();
  });

  it("runs a lock cycle: a first PIN locks, wrong PINs count, the right one unlocks to a fresh tab", async () => {
    const { page } = await open("view=security");
    await page.fill("#orv-pin-new", "13579");
    await page.fill("#orv-pin-confirm", "13579");
    await page.press("#orv-pin-confirm", "Enter");
    await page.waitForSelector(".orv-applock-overlay");
    expect(await page.$(".orv-ps-drawer")).toBeNull();
    await enterPin(page, "97531");
    expect(await errorLine(page)).toBe("Неверный PIN-код. Попробуйте ещё раз.");
    await enterPin(page, "13579");
    await page.waitForSelector(".orv-ps-drawer");
    expect(await page.inputValue("#orv-pin-new")).toBe("");
    expect(await page.$(".orv-applock-pin-form [role=status]")).toBeNull();
    const entries = await log(page);
    expect(entries.map((entry) => entry[0])).toEqual(["settings", "unlock"]);
    expect(Object.keys(entries[0]?.[1] as object)).toEqual(["appLockPinHash", "appLockEnabled"]);
    await page.close();
  });

  it("outside the host reports the running version and loads no updater", async () => {
    const { page, scripts } = await open("view=security");
    const before = scripts.length;
    await page.click('button:has-text("Проверить обновления")');
    await page.waitForSelector(".orv-updates-card [role=status].is-ok");
    expect(await page.textContent(".orv-updates-card [role=status]")).toContain("Установлена актуальная версия 1.0.0");
    expect(scripts.length).toBe(before);
    await page.close();
  });

  it("inside the host loads the updater on the first check only, and shows a refusal as the generic line", async () => {
    const { page, scripts } = await open("view=security", {
      answers: { "plugin:updater|check": { error: "manifest: no entry for linux-x86_64" } },
      listening: true,
    });
    const before = scripts.length;
    const warnings: string[] = [];
    page.on("console", (message) => warnings.push(message.text()));
    for (let round = 0; round < 2; round++) {
      await page.click('button:has-text("Проверить обновления")');
      await page.waitForSelector(".orv-updates-card [role=status].is-error");
      expect(await page.textContent(".orv-updates-card [role=status]")).toBe("Не удалось проверить обновления");
    }
    expect(scripts.length).toBe(before + 1);
    const calls = await page.evaluate(() =>
      (globalThis as unknown as { __orvFakeHost: { callsOf(cmd: string): unknown[] } }).__orvFakeHost.callsOf("plugin:updater|check"),
    );
    expect(calls).toEqual([{}, {}]);
    expect(warnings.join("\n")).toContain("no entry for linux-x86_64");
    await page.close();
  });
});
