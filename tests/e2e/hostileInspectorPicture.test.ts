// A hostile agent's picture of 4096 × 4096 pixels (a file of a few KiB, 64 MiB decoded whole) opened
// from its bubble in the inspector of the real program: the preview decodes it at the width it
// shows it at (the window's, or that share of it a zoom step asks for) unless that is near its whole
// size, and the web process's memory over the stream with the picture in its bubble says what the
// inspector cost. Screenshots of the fitted view in every theme at both window sizes go to
// build/screenshots/.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { photographSizesAndThemes } from "./themeShots";
import { loadScaledMs } from "../support/loadFactor";
import { launchWithBaseline, settledRssKiB } from "./pictureRows";
import { usePeerSuite } from "./peerSuite";
import { checkerPng } from "./streamPictureScroll";
import { COPY_MOST_SHARE } from "../../ui/workspace/stream/drawnPicture";

const SIDE_PX = 4096;
/** The inspector's shown picture once drawn: its image's natural width, the window's width and scale. */
const SHOWN = `const img = document.querySelector(".orv-ins-image-img");
  return img !== null && img.complete && img.naturalWidth > 0 && img.getAttribute("src") !== arguments[0] && [img.naturalWidth, img.getAttribute("src"), innerWidth, devicePixelRatio];`;
/** What opening the picture in the inspector may add to the web process: less than its whole decode, 64 MiB. */
const INSPECTOR_BOUND_KIB = 56 * 1024;
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

describe("a large picture in the inspector of the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "is decoded at the width the preview shows it, in the fitted view and at 200 %",
    async () => {
      const { talk, page, deviceId } = await launchWithBaseline(suite, "Картинка следует");
      talk.push(deviceId, { t: "image", id: "big", mime: "image/png", name: "checker.png", data_b64: checkerPng(SIDE_PX, 0).toString("base64") });
      await page.waitFor(
        `const img = document.querySelector('[data-message-id="big"] img'); return img !== null && img.naturalWidth > 0;`,
        loadScaledMs(120_000),
      );
      const streamKiB = await settledRssKiB(suite);

      await page.click('[data-message-id="big"] img');
      const [fitWidthPx, fitSource, windowWidthPx, scale] = await page.waitFor<[number, string, number, number]>(SHOWN, loadScaledMs(60_000), "");
      const fitKiB = await settledRssKiB(suite);
      const mib = (kib: number) => Math.round(kib / 1024);
      console.log(
        `a picture of ${SIDE_PX} × ${SIDE_PX} in the inspector, window ${windowWidthPx} px at scale ${scale}: ` +
          `drawn ${fitWidthPx} px wide fitted, +${mib(fitKiB - streamKiB)} MiB over the stream`,
      );
      expect(fitWidthPx).toBeLessThanOrEqual(Math.ceil(windowWidthPx * scale));

      expect(
        await page.execute(
          `const b = [...document.querySelectorAll(".orv-ins-zoom-btn")].find((b) => b.textContent === "200%"); b?.click(); return b !== undefined;`,
        ),
      ).toBe(true);
      const [zoomedWidthPx] = await page.waitFor<[number, string, number, number]>(SHOWN, loadScaledMs(60_000), fitSource);
      const zoomedKiB = await settledRssKiB(suite);
      // twice the window's width is more than a quarter of the picture's pixels: a copy would save
      // less than making it costs, so the picture is shown whole
      expect(zoomedWidthPx).toBe(
        2 * windowWidthPx * scale * 2 * windowWidthPx * scale > SIDE_PX * SIDE_PX * COPY_MOST_SHARE ? SIDE_PX : 2 * windowWidthPx * scale,
      );

      console.log(`at 200 %: drawn ${zoomedWidthPx} px wide, +${mib(zoomedKiB - streamKiB)} MiB over the stream`);
      expect(fitKiB - streamKiB).toBeLessThan(INSPECTOR_BOUND_KIB);

      expect(
        await page.execute(
          `const b = [...document.querySelectorAll(".orv-ins-zoom-btn")].find((b) => b.textContent.includes("По ширине")); b?.click(); return b !== undefined;`,
        ),
      ).toBe(true);
      await page.waitFor(SHOWN, loadScaledMs(60_000), "");
      await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-inspector-picture");
    },
    loadScaledMs(300_000),
  );
});
