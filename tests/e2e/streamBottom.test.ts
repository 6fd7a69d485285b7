// The stream's place across a change of the main window's size in the real program: a stream at its
// bottom (following the agent) stays there when the window goes from 1280 × 820 to 860 × 580 and
// when a draft of several lines makes the composer taller, its last row whole above the composer; a
// stream scrolled up to read keeps its place. Pictures of the stream kept at its bottom, at both
// sizes in every theme, are left in build/test-artifacts/stream-bottom/.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { sleep, TYPE_INTO, type PageDriver } from "./harness";
import { openLongConversation, STREAM } from "./longConversation";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";
import { movePointer, resizeWindow, turnWheel, windowPosition } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "stream-bottom");
const MESSAGES = 60;

interface StreamPlace {
  /** How far the stream is scrolled from its bottom, px. */
  fromBottomPx: number;
  /** The bottom of the last message's bubble and the top of the composer, in the page, px. */
  lastBottomPx: number;
  composerTopPx: number;
  /** The message whose row is the first wholly in view. */
  firstWholeId: string | null;
  /** The messages whose rows are at least partly in view. */
  shownIds: string[];
}

const PLACE = `
const stream = document.querySelector(arguments[0]);
const view = stream.getBoundingClientRect();
const bubbles = [...stream.querySelectorAll("[data-message-id]")];
const last = bubbles[bubbles.length - 1].getBoundingClientRect();
const first = bubbles.find((row) => { const r = row.getBoundingClientRect(); return r.top >= view.top && r.bottom <= view.bottom; });
return {
  fromBottomPx: stream.scrollHeight - stream.clientHeight - stream.scrollTop,
  lastBottomPx: last.bottom,
  composerTopPx: document.querySelector(".orv-composer").getBoundingClientRect().top,
  firstWholeId: first ? first.dataset.messageId : null,
  shownIds: bubbles.filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; }).map((row) => row.dataset.messageId),
};`;

async function resizeMain(page: PageDriver, window: string, width: number, height: number): Promise<StreamPlace> {
  resizeWindow(window, width, height);
  await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
  // the rows the new width wraps anew are measured over the next frames
  await page.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  await sleep(500);
  return page.execute<StreamPlace>(PLACE, STREAM);
}

describe("the stream's place when the main window changes size", () => {
  const suite = usePeerSuite({ folder: ARTIFACTS });

  it("stays at the bottom when it followed the agent, and keeps a place scrolled up to", { timeout: loadScaledMs(300_000) }, async () => {
    const { page, window } = await openLongConversation(suite.peer, suite.relayUrls(), suite.running, MESSAGES);
    await resizeMain(page, window, 1280, 820);
    await page.waitFor(`const s = document.querySelector(arguments[0]); return s.scrollHeight - s.clientHeight - s.scrollTop <= 1;`, 20_000, STREAM);

    const small = await resizeMain(page, window, 860, 580);
    expect(small.fromBottomPx).toBeLessThanOrEqual(1);
    expect(small.lastBottomPx).toBeLessThanOrEqual(small.composerTopPx);

    // A draft of several lines makes the composer taller and the stream shorter.
    const composerTopPx = small.composerTopPx;
    expect(await page.execute(TYPE_INTO, ".orv-composer-textarea", "первая\nвторая\nтретья\nчетвёртая")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-composer").getBoundingClientRect().top < arguments[0] - 20;`, 10_000, composerTopPx);
    await sleep(300);
    const drafting = await page.execute<StreamPlace>(PLACE, STREAM);
    expect(drafting.fromBottomPx).toBeLessThanOrEqual(1);
    expect(drafting.lastBottomPx).toBeLessThanOrEqual(drafting.composerTopPx);
    // The draft cleared, the composer is back to its height and the stream at its bottom.
    expect(await page.execute(TYPE_INTO, ".orv-composer-textarea", "")).toBe(true);
    await page.waitFor(`return Math.abs(document.querySelector(".orv-composer").getBoundingClientRect().top - arguments[0]) <= 1;`, 10_000, composerTopPx);
    await sleep(300);
    expect((await page.execute<StreamPlace>(PLACE, STREAM)).fromBottomPx).toBeLessThanOrEqual(1);

    // Scrolled up with the wheel to read: the message read stays in view at the larger size.
    const box = await page.execute<{ x: number; y: number; width: number; height: number }>(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`,
      STREAM,
    );
    const at = windowPosition(window);
    movePointer({ x: Math.round(at.x + box.x + box.width / 2), y: Math.round(at.y + box.y + box.height / 2) });
    await turnWheel("up", 20, 30);
    await sleep(800);
    const reading = await page.execute<StreamPlace>(PLACE, STREAM);
    const large = await resizeMain(page, window, 1280, 820);
    expect(large.fromBottomPx).toBeGreaterThan(500);
    expect(reading.firstWholeId).not.toBeNull();
    expect(large.shownIds).toContain(reading.firstWholeId);

    // Back at the bottom at 1280 × 820; the pictures start with the change to 860 × 580.
    await page.execute(`const s = document.querySelector(arguments[0]); s.scrollTop = s.scrollHeight; return true;`, STREAM);
    await sleep(500);
    await photographSizesAndThemes(suite.running.app!, page, ARTIFACTS, "stream-bottom");
    const end = await page.execute<StreamPlace>(PLACE, STREAM);
    expect(end.lastBottomPx).toBeLessThanOrEqual(end.composerTopPx);
  });
});
