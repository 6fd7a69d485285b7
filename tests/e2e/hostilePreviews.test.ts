// A hostile agent's code blocks in the inspector's preview, in the real program: with the inspector
// open on its preview tab, an artifact is drawn as soon as it arrives, inside the page's own
// process. An svg block holding a picture of 16000 × 16000 pixels in a data: address, the same
// picture in an html block's img, and an svg of a kilobyte whose <use> elements fan out 10^5 times
// must neither grow the web process's memory past a bound (while shown and after the inspector
// closes) nor block the page for a second, and the banner says what was held back. The figures
// are printed; screenshots of the banner go to build/screenshots/.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { installHeartbeat } from "../support/hostileMessages";
import { pictureBombPng } from "../support/hostilePictures";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { BOUND_KIB, launchWithBaseline, releasedRssKiB, rowShown, settledRssKiB } from "./pictureRows";
import { photographSizesAndThemes } from "./themeShots";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
/**
 * The longest the page may be blocked while a preview arrives and draws: a second, longer on a
 * machine with more runnable work than cores, where the page waits for a core as well.
 */
const longestBlockMs = (): number => loadScaledMs(1000);
const INSPECTOR_BUTTON = '.orv-header-actions button[title="Инспектор (Cmd/Ctrl+I)"]';
const BANNER = ".orv-ins-sandbox-banner";

/** An svg whose uses copy the level below ten times, `levels` deep: 10^levels rectangles, in about a kilobyte. */
function fanOutSvg(levels: number): string {
  let defs = '<rect id="l0" width="1" height="1" fill="#3ddc84"/>';
  for (let level = 1; level <= levels; level += 1) {
    defs += `<g id="l${level}">${Array.from({ length: 10 }, (_, i) => `<use href="#l${level - 1}" x="${i}"/>`).join("")}</g>`;
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200"><defs>${defs}</defs><use href="#l${levels}"/></svg>`;
}

const bombAddress = () => `data:image/png;base64,${pictureBombPng().toString("base64")}`;

const INPUTS = [
  {
    name: "an svg block with a 16000 × 16000 picture in an image",
    message: () =>
      `Схема:\n\`\`\`svg\n<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><image href="${bombAddress()}" width="200" height="200"/></svg>\n\`\`\``,
    note: "Не показано изображений: 1",
  },
  {
    name: "an html block with the same picture in an img",
    message: () => `Страница:\n\`\`\`html\n<p>Картинка</p><img src="${bombAddress()}" width="200">\n\`\`\``,
    note: "Не показано изображений: 1",
  },
  {
    name: "an svg of a kilobyte whose uses fan out 10^5 times",
    message: () => `Узор:\n\`\`\`svg\n${fanOutSvg(5)}\n\`\`\``,
    note: "Не нарисовано: больше",
  },
] as const;

describe("a hostile agent's previews in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it.each(INPUTS.map((input, index) => [input.name, input, index] as const))(
    "%s: memory bounded while shown and after the inspector closes, the page never blocked for a second, the banner says what was held",
    async (_name, input, index) => {
      const { talk, page, deviceId } = await launchWithBaseline(suite, "Без превью");
      await page.execute(`(${installHeartbeat.toString()})(); return true;`);
      await page.click(INSPECTOR_BUTTON);
      await page.waitFor(`return document.querySelector(".orv-ins-tabs") !== null;`, 20_000);
      expect(await page.waitFor(CLICK_BUTTON, 20_000, "Схемы и Превью", ".orv-ins-tabs")).toBe(true);
      const openKiB = await settledRssKiB(suite);

      const id = talk.upcomingRowId(deviceId);
      await page.execute("window.__orvBlocked.watch(arguments[0]); return true;", BANNER);
      talk.say(deviceId, input.message());
      await page.waitFor(rowShown(id), 120_000);
      await page.waitFor(`return document.querySelector(arguments[0]) !== null;`, 120_000, BANNER);
      const shownKiB = await settledRssKiB(suite);
      const longestMs = await page.execute<number>("return window.__orvBlocked.longest();");
      const banner = await page.execute<string>(`return document.querySelector(arguments[0])?.textContent ?? "";`, BANNER);
      if (index === 0) await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-preview-held");
      if (index === 2) await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-preview-elements");

      await page.click(INSPECTOR_BUTTON);
      await page.waitFor(`return document.querySelector(".orv-ins-root") === null;`, 20_000);
      const after = await releasedRssKiB(suite, openKiB + BOUND_KIB);
      console.log(
        `preview of ${input.name}: web process ${Math.round(openKiB / 1024)} MiB with the inspector open, ${Math.round(shownKiB / 1024)} MiB shown (+${Math.round((shownKiB - openKiB) / 1024)}), ${Math.round(after.kib / 1024)} MiB ${after.seconds} s after it closed; longest block ${Math.round(longestMs)} ms`,
      );
      expect(banner).toContain(input.note);
      expect(shownKiB - openKiB).toBeLessThan(BOUND_KIB);
      expect(after.kib - openKiB).toBeLessThan(BOUND_KIB);
      expect(longestMs).toBeLessThan(longestBlockMs());
    },
    600_000,
  );
});
