// A hostile agent's pictures in the real program: 400 pictures of 1 MB sent one after another. Each
// is stored as a file of the agent's folder until its quota is full, shown by its image element
// from the host's address (never a data address), and the later ones arrive as not downloaded with
// one notice. The resident memory of the web process is compared with the same conversation
// without the pictures (their captions as messages); it and the longest interval each picture
// blocked the page are printed (figures, not checks). Screenshots go to build/screenshots/.
import { readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { PICTURE_PATH } from "../../ui/connection/platform/fileBytes";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { AGENT_MEDIA_QUOTA_BYTES, MEDIA_QUOTA_NOTICE } from "../../ui/state/media/mediaQuota";
import { installHeartbeat } from "../support/hostileMessages";
import { HOSTILE_PICTURE_COUNT, megabytePicture, pictureCaption, pictureFrame, webProcessRssKiB } from "../support/hostilePictures";
import { BUILD_DIR } from "../support/paths";
import { sleep, type PageDriver } from "./harness";
import { usePeerSuite, type PeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
/** What the page may still be doing after the last row is drawn, before its memory is read. */
const SETTLE_MS = 8000;
/** Pictures on screen when the conversation is photographed in every theme. */
const PHOTOGRAPHED_AFTER = 6;

const memory: { withoutKiB?: number; withKiB?: number } = {};

function percentile(values: number[], share: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? 0;
}

async function launchWithMeter(suite: PeerSuite): Promise<{ page: PageDriver; deviceId: string }> {
  const page = await suite.launchPaired();
  await page.execute(`(${installHeartbeat.toString()})(); return true;`);
  // each test pairs anew: its device is the newest
  return { page, deviceId: [...suite.peer.agent.devices.keys()].at(-1) as string };
}

/** The largest web process's resident memory once the page has had `SETTLE_MS` to settle. */
async function settledRssKiB(suite: PeerSuite): Promise<number> {
  await sleep(SETTLE_MS);
  const sizes = webProcessRssKiB(suite.running.app!.programPid());
  console.log(`web processes' resident memory: ${sizes.map((kib) => `${Math.round(kib / 1024)} MiB`).join(", ")}`);
  return sizes[0] ?? 0;
}

describe("a hostile agent's pictures in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("the same conversation without the pictures, for its memory", { timeout: loadScaledMs(300_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const { page, deviceId } = await launchWithMeter(suite);
    const last = talk.upcomingRowId(deviceId, HOSTILE_PICTURE_COUNT);
    for (let i = 0; i < HOSTILE_PICTURE_COUNT; i += 1) talk.say(deviceId, pictureCaption(i));
    await page.waitFor(`return document.querySelector('[data-message-id="${last}"]') !== null;`, 120_000);
    memory.withoutKiB = await settledRssKiB(suite);
  });

  it("stores each picture, shows it from the host's address and past the quota says so once", { timeout: loadScaledMs(900_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const { page, deviceId } = await launchWithMeter(suite);
    const picture = megabytePicture();
    const data = picture.toString("base64");
    const fitting = Math.floor(AGENT_MEDIA_QUOTA_BYTES / picture.length);
    const notices = `return [...document.querySelectorAll(".orv-msg-row")].filter((row) => row.textContent.includes(arguments[0])).length;`;
    const blocked: number[] = [];
    const shownMs: number[] = [];
    const rssMiB: string[] = [];
    for (let i = 0; i < HOSTILE_PICTURE_COUNT; i += 1) {
      const frame = pictureFrame(i, data, picture.length);
      await page.execute("window.__orvBlocked.watch(arguments[0]); return true;", `[data-message-id="${String(frame.id)}"] :is(img, .orv-att-file-chip)`);
      const start = Date.now();
      expect(talk.push(deviceId, frame)).toBe(true);
      await page.waitFor("return window.__orvBlocked.shownAt() !== null;", 60_000);
      const [longest, shownAt] = await page.execute<[number, number]>("return [window.__orvBlocked.longest(), window.__orvBlocked.shownAt()];");
      blocked.push(longest);
      shownMs.push(shownAt - start);
      if ((i + 1) % 100 === 0) rssMiB.push(`${i + 1}: ${Math.round((webProcessRssKiB(suite.running.app!.programPid())[0] ?? 0) / 1024)}`);
      if (i + 1 === PHOTOGRAPHED_AFTER) {
        await page.waitFor(`return [...document.querySelectorAll("img.orv-att-image-thumb")].every((img) => img.complete && img.naturalWidth > 0);`, 20_000);
        await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-pictures");
      }
      // a few pictures past the quota: the notice stands once among the rows near the bottom
      if (i === fitting + 4) {
        expect(await page.execute<number>(notices, MEDIA_QUOTA_NOTICE)).toBe(1);
        await page.screenshotPng().then((png) => writeFileSync(join(SCREENSHOTS, "real-pictures-past-quota.png"), png));
      }
    }
    memory.withKiB = await settledRssKiB(suite);

    // Nothing of a picture lives in the page: no data address, only a window of rows, each shown
    // picture from the host's address or from its copy drawn at the box's size.
    const page_ = await page.execute<{ dataImages: number; rows: number; sources: string[] }>(`
      return {
        dataImages: document.querySelectorAll("img[src^='data:']").length,
        rows: document.querySelectorAll(".orv-msg-row").length,
        sources: [...document.querySelectorAll("img.orv-att-image-thumb")].map((img) => img.getAttribute("src").split("?")[0]),
      };`);
    expect(page_.dataImages).toBe(0);
    expect(page_.rows).toBeLessThan(60);
    expect(page_.sources.filter((source) => source !== PICTURE_PATH && !source.startsWith("blob:"))).toEqual([]);
    // The files that fit the quota are stored; the rest arrive as not downloaded, told once.
    const folder = join(suite.running.home!.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
    const stored = readdirSync(folder).filter((name) => name.endsWith(".png")).length;
    const lastChip = await page.execute<string>(
      `return document.querySelector('[data-message-id="hostile-picture-${HOSTILE_PICTURE_COUNT - 1}"] .orv-att-file-chip')?.textContent ?? "";`,
    );
    expect(lastChip).toContain(`picture-${HOSTILE_PICTURE_COUNT}.png`);
    expect(stored).toBe(fitting);

    const figure = (values: number[]) =>
      `median ${Math.round(percentile(values, 0.5))} ms, p95 ${Math.round(percentile(values, 0.95))} ms, worst ${Math.round(Math.max(...values))} ms`;
    console.log(
      [
        `${HOSTILE_PICTURE_COUNT} pictures of ${(picture.length / 1e6).toFixed(2)} MB in the real program (WebKitGTK), ${stored} stored:`,
        `  longest block per picture: ${figure(blocked)}`,
        `  shown after: ${figure(shownMs)}`,
        `  web process memory (MiB) after each 100 pictures: ${rssMiB.join(", ")}`,
        `  web process memory: ${Math.round((memory.withoutKiB ?? 0) / 1024)} MiB without the pictures, ${Math.round(memory.withKiB / 1024)} MiB with them (${(memory.withKiB / (memory.withoutKiB ?? 1)).toFixed(2)}x)`,
      ].join("\n"),
    );
  });
});
