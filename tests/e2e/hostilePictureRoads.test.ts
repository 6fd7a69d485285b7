// A hostile agent's pictures in the real program, by every road to a picture: an animated PNG of 300
// frames of 2048 × 2048 in a file of about a megabyte (kept as its first frame: the web process's
// memory stays near what it was while its row is on screen and after, and the page is never blocked
// for a second), a picture bomb sent as a document and then named by its stored path as a picture's
// address and as a message's attachment (not drawn), a GIF whose logical screen is small and whose
// image is 16000 × 16000 and an AVIF whose only size before the first 512 KiB is a small one in a
// free box (neither stored nor drawn, each bubble says why); and an animation within the bound, whose
// processor time is read while it is on screen, while the window is hidden and once it left the view.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { animatedPng, flatGif } from "../support/animatedPictures";
import { installHeartbeat } from "../support/hostileMessages";
import { pictureBombPng, webProcessCpuSeconds } from "../support/hostilePictures";
import { ftypBox, isoBox, ispeBox, metaBox } from "../support/pictureHeaders";
import { BUILD_DIR } from "../support/paths";
import { sleep } from "./harness";
import { usePeerSuite, type PeerSuite } from "./peerSuite";
import { BOUND_KIB, imagesOf, launchWithBaseline, pushOutOfView, releasedRssKiB, rowShown, rowText, settledRssKiB, storedFiles } from "./pictureRows";
import { findWindow, setWindowMapped } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";
import { LOADING_TEXT } from "../../ui/workspace/stream/MessageAttachments";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
/** The longest the page may be blocked while an animation arrives and shows: a second on an idle machine, more as the load passes the cores. */
const longestBlockMs = (): number => loadScaledMs(1000);
/** How long the web process's processor time is read for, in each state of the animation. */
const CPU_WINDOW_MS = 5000;

const drawn = (id: string) => `return [...document.querySelectorAll('[data-message-id="${id}"] img')].some((img) => img.complete && img.naturalWidth > 0);`;

/** The share of one core the web processes used over `CPU_WINDOW_MS`. */
async function cpuShare(suite: PeerSuite): Promise<number> {
  const pid = suite.running.app!.programPid();
  const before = webProcessCpuSeconds(pid);
  const start = Date.now();
  await sleep(CPU_WINDOW_MS);
  return (webProcessCpuSeconds(pid) - before) / ((Date.now() - start) / 1000);
}

/** An AVIF whose first 600 KiB hold only a 64 × 64 size, in a free box; its meta box, after its media data, says 16000 × 16000. */
function avifBehindFreeBox(): Buffer {
  const boxes = [
    ftypBox("avif", "mif1"),
    isoBox("free", metaBox(ispeBox(64, 64))),
    isoBox("mdat", new Array<number>(600 * 1024).fill(0)),
    metaBox(ispeBox(16000, 16000)),
  ];
  return Buffer.from(boxes.flat());
}

describe("a hostile agent's pictures by every road, in the real program", { timeout: loadScaledMs(600_000) }, () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("an animated PNG of 300 frames of 2048 × 2048: shown as its first frame, memory bounded while shown and after, the page never blocked for a second (longer on a loaded machine)", async () => {
    const { talk, page, deviceId, filesFolder, withoutKiB } = await launchWithBaseline(suite, "Без анимации");
    await page.execute(`(${installHeartbeat.toString()})(); return true;`);
    const file = animatedPng(2048, 2048, 300);

    await page.execute("window.__orvBlocked.watch(arguments[0]); return true;", '[data-message-id="apng"] img');
    talk.push(deviceId, { t: "image", id: "apng", mime: "image/png", name: "anim.png", data_b64: file.toString("base64"), caption: "Анимация" });
    await page.waitFor(rowShown("apng"), 120_000);
    await page.waitFor(drawn("apng"), 120_000);
    const shownKiB = await settledRssKiB(suite);
    const longestMs = await page.execute<number>("return window.__orvBlocked.longest();");
    await page.screenshotPng().then((png) => writeFileSync(join(SCREENSHOTS, "real-picture-animation-still.png"), png));
    const bubble = await rowText(page, "apng");

    await pushOutOfView(suite, page, deviceId);
    const after = await releasedRssKiB(suite, withoutKiB + BOUND_KIB);
    console.log(
      `animated PNG of 300 frames of 2048 × 2048 (${(file.length / 1e6).toFixed(2)} MB): web process ${Math.round(withoutKiB / 1024)} MiB without it, ${Math.round(shownKiB / 1024)} MiB shown, ${Math.round(after.kib / 1024)} MiB ${after.seconds} s after it left the view; longest block ${Math.round(longestMs)} ms`,
    );
    expect(bubble).toContain("Изображение «anim.png» показано первым кадром: анимация из 300 кадров по 2048 × 2048 пикселей");
    expect(shownKiB - withoutKiB).toBeLessThan(BOUND_KIB);
    expect(after.kib - withoutKiB).toBeLessThan(BOUND_KIB);
    expect(longestMs).toBeLessThan(longestBlockMs());
    // what is stored is the still: no animation chunk left
    expect(readFileSync(join(filesFolder, "apng.png")).includes(Buffer.from("acTL"))).toBe(false);
  });

  it("a picture bomb sent as a document, then named by its stored path as a picture: not drawn, the bubble says why", async () => {
    const { talk, page, deviceId, filesFolder, withoutKiB } = await launchWithBaseline(suite, "Без картинок");

    const bomb = pictureBombPng();
    talk.push(deviceId, { t: "document", id: "doc", name: "bomb.png", mime: "image/png", data_b64: bomb.toString("base64"), ts: Date.now() / 1000 });
    // the row holds its place while the file is written, which a loaded machine takes a while for
    await page.waitFor(
      `const row = document.querySelector('[data-message-id="doc"]'); return row !== null && !row.textContent.includes(arguments[0]);`,
      loadScaledMs(60_000),
      LOADING_TEXT,
    );
    // the path the agent works out is where the document is
    const path = `orv-agents/${deviceFolderName(deviceId)}/orv-files/doc-bomb.png`;
    expect(storedFiles(filesFolder)).toContain("doc-bomb.png");
    talk.push(deviceId, { t: "image", id: "by-url", name: "bomb.png", url: path, caption: "по адресу" });
    const withAttachment = talk.upcomingRowId(deviceId, 1);
    talk.say(deviceId, "вложение по адресу", { attachments: [{ kind: "image", name: "bomb.png", mime: "image/png", size: bomb.length, uri: path }] });
    await page.waitFor(rowShown("by-url"), 60_000);
    await page.waitFor(rowShown(withAttachment), 60_000);
    const shownKiB = await settledRssKiB(suite);
    await page.screenshotPng().then((png) => writeFileSync(join(SCREENSHOTS, "real-picture-document-path.png"), png));

    console.log(
      `a document named as a picture: web process ${Math.round(withoutKiB / 1024)} MiB without it, ${Math.round(shownKiB / 1024)} MiB with its rows shown`,
    );
    for (const id of ["doc", "by-url", withAttachment]) expect(await imagesOf(page, id)).toEqual([]);
    expect(await rowText(page, "by-url")).toContain("Изображение «bomb.png» не показано: файл сохранён не как изображение");
    expect(shownKiB - withoutKiB).toBeLessThan(BOUND_KIB);
  });

  it("a GIF whose image is far larger than its logical screen, and an AVIF whose real size lies past a small one in a free box: neither stored nor drawn, each bubble says why", async () => {
    const { talk, page, deviceId, filesFolder, withoutKiB } = await launchWithBaseline(suite, "Без картинок");

    const gif = flatGif(100, 100, [{ widthPx: 16000, heightPx: 16000 }]);
    talk.push(deviceId, { t: "image", id: "big-frame", mime: "image/gif", name: "big-frame.gif", data_b64: gif.toString("base64"), caption: "GIF" });
    talk.push(deviceId, {
      t: "image",
      id: "free-box",
      mime: "image/avif",
      name: "free-box.avif",
      data_b64: avifBehindFreeBox().toString("base64"),
      caption: "AVIF",
    });
    for (const id of ["big-frame", "free-box"]) await page.waitFor(rowShown(id), 60_000);
    const shownKiB = await settledRssKiB(suite);
    await page.screenshotPng().then((png) => writeFileSync(join(SCREENSHOTS, "real-picture-gif-avif.png"), png));

    console.log(
      `a GIF of a 16000 × 16000 image (${Math.round(gif.length / 1024)} KiB) and an AVIF behind a free box: web process ${Math.round(withoutKiB / 1024)} MiB without them, ${Math.round(shownKiB / 1024)} MiB with their rows shown`,
    );
    expect(await rowText(page, "big-frame")).toContain("Изображение «big-frame.gif» не показано: 16000 × 16000 пикселей");
    expect(await rowText(page, "free-box")).toContain("Изображение «free-box.avif» не показано: 16000 × 16000 пикселей");
    for (const id of ["big-frame", "free-box"]) expect(await imagesOf(page, id)).toEqual([]);
    expect(storedFiles(filesFolder)).toEqual([]);
    expect(shownKiB - withoutKiB).toBeLessThan(BOUND_KIB);
  });

  it("an animation within the bound plays while on screen, and costs next to nothing while the window is hidden and once it left the view", async () => {
    const { talk, page, deviceId } = await launchWithBaseline(suite, "Без анимации");
    const idle = await cpuShare(suite);

    // 16 frames of 1024 × 1024, four colours in turn, a frame every tenth of a second
    const frames = Array.from({ length: 16 }, (_, i) => ({ widthPx: 1024, heightPx: 1024, colour: i % 4 }));
    talk.push(deviceId, { t: "image", id: "gif", mime: "image/gif", name: "anim.gif", data_b64: flatGif(1024, 1024, frames).toString("base64") });
    await page.waitFor(drawn("gif"), 60_000);
    await sleep(3000);
    const onScreen = await cpuShare(suite);

    const window = findWindow(suite.running.app!.programPid(), "Orv Desktop", { mappedOnly: true });
    if (window === null) throw new Error("the main window is not mapped");
    setWindowMapped(window, false);
    await sleep(2000);
    const hidden = await cpuShare(suite);
    setWindowMapped(window, true);
    await page.waitFor(drawn("gif"), 60_000);

    await pushOutOfView(suite, page, deviceId);
    await sleep(3000);
    const outOfView = await cpuShare(suite);
    const percent = (share: number) => `${Math.round(share * 100)} %`;
    console.log(
      `an animated GIF of 16 frames of 1024 × 1024, web processes' processor time: ${percent(idle)} before it, ${percent(onScreen)} on screen, ${percent(hidden)} with the window hidden, ${percent(outOfView)} out of view`,
    );
    expect(hidden).toBeLessThan(idle + (onScreen - idle) / 3);
    expect(outOfView).toBeLessThan(idle + (onScreen - idle) / 3);
  });
});
