// The model picker in Chromium, styled by the page's own stylesheet rules and pictures served as
// the host serves them: screenshots in the three themes for a person to look at, layout facts,
// provider tiles and the owner's reports.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { useDialogHarness } from "../support/dialogHarness";
import { BUILD_DIR } from "../support/paths";

const SHOTS = join(BUILD_DIR, "screenshots", "model-picker");

describe("the model picker in Chromium", () => {
  const openHarness = useDialogHarness("tests/browser/fixtures/modelPickerHarness.tsx", ".orv-model-pill");
  beforeAll(() => {
    mkdirSync(SHOTS, { recursive: true });
  });

  for (const theme of ["warm-dark", "light", "vice-sunset"]) {
    it(`draws the picker in ${theme} with every provider tile loaded or lettered`, async () => {
      const page = await openHarness(`theme=${theme}&open`);
      await page.waitForSelector(".orv-model-list");
      await page.evaluate(() => document.fonts.ready);
      await page.waitForFunction(() => [...document.images].every((image) => image.complete));
      const tiles = await page.$$eval(".orv-provider-icon", (boxes) =>
        boxes.map((box) => {
          const image = box.querySelector("img");
          return { title: box.getAttribute("title"), loaded: image ? image.naturalWidth : 0, text: box.textContent };
        }),
      );
      for (const tile of tiles) {
        if (tile.title === "My Cloud!") expect(tile).toEqual({ title: "My Cloud!", loaded: 0, text: "MY" });
        else expect(tile.loaded, String(tile.title)).toBe(128);
      }
      expect(await page.evaluate(() => document.fonts.check("600 13.5px Inter"))).toBe(true);
      await page.screenshot({ path: join(SHOTS, `${theme}.png`) });
      await page.close();
    });
  }

  it("keeps the compact width and caps the list at 360 px while header and footer stay put", async () => {
    const page = await openHarness("open");
    const box = await page.$eval(".orv-ps-modal", (element) => element.getBoundingClientRect().width);
    expect(box).toBe(600);
    const list = await page.$eval(".orv-model-list", (element) => ({
      height: element.getBoundingClientRect().height,
      scrolls: element.scrollHeight > element.clientHeight,
    }));
    expect(list).toEqual({ height: 360, scrolls: true });
    await page.close();
    const narrow = await openHarness("open", { width: 520, height: 700 });
    expect(await narrow.$eval(".orv-ps-modal", (element) => element.getBoundingClientRect().width)).toBe(480);
    await narrow.close();
  });

  it("opens from the pill on the current model, and reports picks, stars and levels to its owner", async () => {
    const page = await openHarness("");
    await page.click(".orv-model-pill");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Поиск модели");
    expect(await page.textContent(".orv-model-item.is-highlighted .orv-model-name")).toBe("Claude Sonnet");
    await page.click('.orv-ps-seg-btn:has-text("Высокий")');
    await page.click('.orv-model-item:has-text("Qwen 3") .orv-star-btn');
    await page.click('input[aria-label="Поиск модели"]');
    await page.keyboard.type("llama");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".orv-ps-backdrop", { state: "detached" });
    expect(await page.evaluate(() => (globalThis as unknown as { __pickerLog: unknown[] }).__pickerLog)).toEqual([
      ["reasoning", "high"],
      ["favorites", "o3", "deepseek-r1", "qwen3"],
      ["select", "llama3:8b", "ollama"],
      ["close"],
    ]);
    expect(await page.textContent(".orv-model-pill")).toBe("llama3:8b");
    await page.close();
  });
});
