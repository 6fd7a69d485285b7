// The settings drawer in Chromium, styled by the page's own stylesheet with pictures served as the
// host serves them: screenshots of every tab in every theme for a person to look at, layout facts,
// the whole window restyled by a theme choice, and the owner's reports.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { useDialogHarness } from "../support/dialogHarness";
import { BUILD_DIR } from "../support/paths";
import { loadScaledMs } from "../support/loadFactor";

const SHOTS = join(BUILD_DIR, "screenshots", "settings-drawer");
const THEMES = ["warm-dark", "light", "vice-sunset"];
const TABS: [string, string][] = [
  ["appearance", "Оформление"],
  ["devices", "Устройства (4)"],
  ["input", "Клавиатура и ввод"],
  ["security", "Безопасность"],
];

const log = (page: Page) => page.evaluate(() => (globalThis as unknown as { __settingsLog: unknown[][] }).__settingsLog);

describe("the settings drawer in Chromium", { timeout: loadScaledMs(120_000) }, () => {
  const openHarness = useDialogHarness("tests/browser/fixtures/settingsDrawerHarness.tsx", "main");
  beforeAll(() => {
    mkdirSync(SHOTS, { recursive: true });
  });

  async function settle(page: Page): Promise<void> {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForFunction(() => [...document.images].every((image) => image.complete));
    // The slide-in and fade are over.
    await page.waitForTimeout(400);
  }

  for (const theme of THEMES) {
    it(`draws every tab in ${theme}, with all six preview strips loaded`, async () => {
      const page = await openHarness(`theme=${theme}&open`);
      for (const [id, label] of TABS) {
        await page.click(`.orv-ps-tab:has-text("${label}")`);
        await settle(page);
        expect(await page.$$eval(".orv-ps-tab.is-active", (tabs) => tabs.map((tab) => tab.textContent))).toEqual([label]);
        await page.screenshot({ path: join(SHOTS, `${theme}-${id}.png`) });
        if (id === "appearance") {
          await page.locator(".orv-icon-style-grid").scrollIntoViewIfNeeded();
          await settle(page);
          const pictures = await page.$$eval(".orv-icon-preview-strip img", (images) =>
            (images as HTMLImageElement[]).map((image) => ({ src: new URL(image.src).pathname, width: image.naturalWidth })),
          );
          expect(pictures).toHaveLength(36);
          for (const picture of pictures) expect(picture.width, picture.src).toBeGreaterThan(0);
          await page.screenshot({ path: join(SHOTS, `${theme}-appearance-icons.png`) });
        }
      }
      await page.close();
      // Four tabs with their pictures and screenshots take long on a busy machine.
    });
  }

  it("keeps the drawer 560 px wide at the right edge, three theme columns and two icon-style columns", async () => {
    const page = await openHarness("open");
    // measured once the drawer's slide-in has ended: mid-slide its box is a fraction off
    await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    const facts = await page.evaluate(() => {
      const box = (selector: string) => document.querySelector(selector)?.getBoundingClientRect() as DOMRect;
      const columns = (selector: string) => getComputedStyle(document.querySelector(selector) as Element).gridTemplateColumns.split(" ").length;
      const drawer = box(".orv-ps-drawer");
      const themeTops = [...document.querySelectorAll(".orv-theme-grid > *")].map((card) => card.getBoundingClientRect().top);
      return {
        width: drawer.width,
        right: drawer.right,
        height: drawer.height,
        themeColumns: columns(".orv-theme-grid"),
        themeRows: new Set(themeTops).size,
        iconColumns: columns(".orv-icon-style-grid"),
        preview: (() => {
          const image = box(".orv-icon-preview-strip img");
          return [image.width, image.height];
        })(),
      };
    });
    expect(facts).toEqual({
      width: 560,
      right: 1280,
      height: 820,
      themeColumns: 3,
      themeRows: 1,
      iconColumns: 2,
      preview: [24, 24],
    });
    await page.close();
    const narrow = await openHarness("open", { width: 480, height: 700 });
    expect(await narrow.$eval(".orv-ps-drawer", (element) => element.getBoundingClientRect().width)).toBe(480);
    expect(await narrow.$$eval(".orv-theme-grid > *", (cards) => new Set(cards.map((card) => card.getBoundingClientRect().top)).size)).toBe(1);
    await narrow.close();
  });

  it("restyles the whole window at once when a theme card is chosen", async () => {
    const page = await openHarness("open");
    const look = () =>
      page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        page: getComputedStyle(document.body).backgroundColor,
        text: getComputedStyle(document.querySelector("main h1") as Element).color,
        sheet: getComputedStyle(document.querySelector(".orv-ps-drawer") as Element).backgroundColor,
      }));
    const seen = [await look()];
    for (const label of ["Light", "Vice Sunset"]) {
      await page.click(`.orv-choice-card:has-text("${label}")`);
      seen.push(await look());
    }
    expect(seen.map((entry) => entry.theme)).toEqual(["warm-dark", "light", "vice-sunset"]);
    for (const key of ["page", "text", "sheet"] as const) expect(new Set(seen.map((entry) => entry[key])).size, key).toBe(3);
    expect(await page.$$eval(".orv-theme-grid .is-active", (cards) => cards.map((card) => card.textContent))).toEqual([
      "Vice SunsetНеоновый закат поверх vice-dark",
    ]);
    await page.close();
  });

  it("shows a recording hotkey box with the accent ring, stores the combination and keeps the drawer open on Escape", async () => {
    const page = await openHarness("open&tab=input");
    await page.click('.orv-hotkey-box:has-text("CommandOrControl+Space")');
    await settle(page);
    const recording = await page.$eval(".orv-hotkey-box.is-recording", (box) => ({
      text: box.textContent,
      shadow: getComputedStyle(box).boxShadow,
      focused: document.activeElement === box,
      colour: getComputedStyle(box).color,
      accent: getComputedStyle(document.documentElement).getPropertyValue("--orv-accent").trim(),
    }));
    expect(recording.text).toBe("Нажмите сочетание...");
    expect(recording.shadow).toMatch(/ 0px 0px 0px 2px$/);
    expect(recording.focused).toBe(true);
    for (const theme of THEMES) {
      await page.evaluate((name) => document.documentElement.setAttribute("data-theme", name), theme);
      await page.screenshot({ path: join(SHOTS, `${theme}-input-recording.png`) });
    }
    await page.keyboard.press("Shift");
    await page.keyboard.press("Tab");
    await page.click('.orv-hotkey-box:has-text("Space")');
    await page.keyboard.press("Escape");
    expect(await page.$$eval(".orv-hotkey-box", (boxes) => boxes.map((box) => box.textContent))).toEqual(["Tab", "Space"]);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".orv-ps-drawer", { state: "detached" });
    expect(await log(page)).toEqual([["update", { quickLauncherHotkey: "Tab" }], ["close"]]);
    await page.close();
  });

  it("revokes a device after the second confirmation, and keeps the bar open when the revoke is not handed over", async () => {
    for (const [query, notice] of [
      ["", "Доступ для «iPhone Анны» отозван. Остальные устройства не затронуты."],
      ["&revoke=fail", "Агент не подключён"],
    ] as const) {
      const page = await openHarness(`open&tab=devices${query}`);
      expect(await page.$$eval(".orv-device-row strong", (names) => names.map((name) => name.textContent))).toEqual([
        "Этот компьютер",
        "iPhone Анны",
        "Mac Studio",
        "",
      ]);
      await page.click('.orv-device-row:has-text("iPhone Анны") button:has-text("Отозвать доступ")');
      await page.click('button:has-text("Подтвердить отзыв")');
      await page.waitForSelector(`.orv-ps-alert:has-text("${notice}")`);
      const barOpen = (await page.$(".orv-device-confirm-bar")) !== null;
      expect(barOpen).toBe(query !== "");
      if (barOpen) await page.screenshot({ path: join(SHOTS, "warm-dark-devices-revoke-failed.png") });
      expect(await log(page)).toEqual([["revoke", "d-phone-7f3a"]]);
      await page.close();
    }
  });
});
