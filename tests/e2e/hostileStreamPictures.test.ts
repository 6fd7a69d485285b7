// A hostile agent's stream of large pictures in the real program: 40 pictures of 4096 × 4096 pixels,
// each a few KiB and each within the bound of a shown picture, 64 MiB apiece if decoded whole. Each
// bubble draws its picture at the bubble's size, so the web process's memory stays bounded at the
// bottom of the stream and after scrolling up through all of them; every drawn picture's image is no
// wider than its box in device pixels. Screenshots of the stream in every theme at both window sizes
// go to build/screenshots/.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { BUILD_DIR } from "../support/paths";
import { launchWithBaseline, rssKiB, SETTLE_MS } from "./pictureRows";
import { usePeerSuite } from "./peerSuite";
import { sendAndScrollPictures, STREAM_PICTURE_SIDE_PX, STREAM_PICTURES } from "./streamPictureScroll";
import { STORED_PICTURE_BOX } from "../../ui/workspace/stream/drawnPicture";
import { photographSizesAndThemes } from "./themeShots";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
/** How much the web process may grow over the same conversation without the pictures, at the bottom and after scrolling. */
const STREAM_BOUND_KIB = 200 * 1024;

describe("a hostile agent's stream of large pictures in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "40 pictures of 4096 × 4096 are drawn at their bubbles' size: memory bounded at the bottom and after scrolling through",
    async () => {
      const { talk, page, deviceId, withoutKiB } = await launchWithBaseline(suite, "Без картинок");
      const reading = await sendAndScrollPictures(page, talk, deviceId, () => rssKiB(suite), SETTLE_MS);
      const mib = (kib: number) => Math.round(kib / 1024);
      console.log(
        `${STREAM_PICTURES} pictures of ${STREAM_PICTURE_SIDE_PX} × ${STREAM_PICTURE_SIDE_PX}: web process ${mib(withoutKiB)} MiB without them, ` +
          `+${mib(reading.bottomKiB - withoutKiB)} MiB at the bottom, +${mib(reading.topKiB - withoutKiB)} MiB after scrolling to the top; ` +
          `longest block ${Math.round(reading.arrivalBlockMs)} ms while they arrived, ${Math.round(reading.scrollBlockMs)} ms while scrolling; ` +
          `widest drawn image ${reading.widestDrawnPx} px at scale ${reading.devicePixelRatio}`,
      );
      expect(reading.widestDrawnPx).toBeGreaterThan(0);
      expect(reading.widestDrawnPx).toBeLessThanOrEqual(Math.ceil(STORED_PICTURE_BOX.widthPx * reading.devicePixelRatio));
      expect(reading.bottomKiB - withoutKiB).toBeLessThan(STREAM_BOUND_KIB);
      expect(reading.topKiB - withoutKiB).toBeLessThan(STREAM_BOUND_KIB);
      // the engine itself decodes at the asked size: the whole picture is never kept as a bitmap
      const resized = await page.executeAsync<[number, number]>(`
      const done = arguments[arguments.length - 1];
      const canvas = document.createElement("canvas");
      canvas.width = 64;
      canvas.height = 64;
      canvas.toBlob((blob) => createImageBitmap(blob, { resizeWidth: 8, resizeHeight: 4, resizeQuality: "high" }).then((bitmap) => done([bitmap.width, bitmap.height])), "image/png");`);
      expect(resized).toEqual([8, 4]);
      await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-stream-pictures");
    },
    loadScaledMs(900_000),
  );
});
