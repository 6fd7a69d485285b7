// A fast wheel over a long conversation in the real program: bursts of 150 notches 20 ms apart up a
// stream of 400 messages. In every frame the page draws, a bubble lies wholly in the stream's view
// (the rows are in place before they scroll in), and every picture of the window taken from the X
// display meanwhile (what the compositor shows, unpainted tiles included) holds at least one whole
// bubble of the user's and no stretch without text taller than the gap between two rows: never a
// blank stream or bubble, never a bubble drawn only in part. The glass goes without its blur while
// the stream moves and has it back at rest. The captures that fail, and a few that pass, are kept
// in build/test-artifacts/fast-wheel/.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { encodePng } from "../../scripts/assets/png";
import { BUILD_DIR } from "../support/paths";
import { sleep } from "./harness";
import { FRAME_RECORDER, openLongConversation, STREAM, type FrameRecord } from "./longConversation";
import { usePeerSuite } from "./peerSuite";
import { captureWindowDump, decodeXwd } from "./screenCapture";
import { MAX_BLANK_PX, showsWholeUserBubble, tallestBlankPx } from "./streamPictures";
import { movePointer, turnWheel } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "fast-wheel");
const MESSAGES = 400;
const NOTCHES = 150;
const NOTCH_MS = 20;
/** Pictures of the display taken while the wheel turns, at the least, and bursts turned for them, at the most. */
const MIN_CAPTURES = 6;
const MAX_BURSTS = 6;
describe("a fast wheel over a long conversation in the real program", () => {
  const suite = usePeerSuite({ folder: ARTIFACTS });

  it("shows whole bubbles in every frame of a burst of 150 notches", { timeout: loadScaledMs(300_000) }, async () => {
    const { page, window, streamCentre, streamBox } = await openLongConversation(suite.peer, suite.relayUrls(), suite.running, MESSAGES);
    await page.execute(FRAME_RECORDER);
    movePointer(streamCentre);
    await sleep(500);
    const [innerWidth, innerHeight] = await page.execute<[number, number]>("return [window.innerWidth, window.innerHeight];");

    // A capture takes longer on a busy machine: the wheel turns another burst until enough were
    // taken, each burst recorded on its own (the glass is blurred again between them).
    const dumps: Buffer[] = [];
    const records: FrameRecord[] = [];
    for (let burst = 0; burst < MAX_BURSTS && dumps.length < MIN_CAPTURES; burst++) {
      await page.execute(`window.__orvFrames.start(arguments[0], true); return true;`, STREAM);
      let wheeling = true;
      const wheel = turnWheel("up", NOTCHES, NOTCH_MS).finally(() => (wheeling = false));
      while (wheeling) dumps.push(await captureWindowDump(window));
      await wheel;
      await sleep(500);
      records.push(await page.execute<FrameRecord>("return window.__orvFrames.stop();"));
    }
    const record = records.reduce((sum, next) => ({
      frames: sum.frames + next.frames,
      scrollMs: sum.scrollMs + next.scrollMs,
      framesWithoutWholeBubble: sum.framesWithoutWholeBubble + next.framesWithoutWholeBubble,
      blurredFrames: sum.blurredFrames + next.blurredFrames,
      movedPx: sum.movedPx + next.movedPx,
    }));

    // The page sits at the bottom right of the window's picture (anything the toolkit adds is above or left).
    const pictures = dumps.map(decodeXwd);
    const failed: number[] = [];
    pictures.forEach((picture, index) => {
      const box = { ...streamBox, x: streamBox.x + picture.width - innerWidth, y: streamBox.y + picture.height - innerHeight };
      const whole = showsWholeUserBubble(picture, box) && tallestBlankPx(picture, box) <= MAX_BLANK_PX;
      if (!whole) failed.push(index);
      if (!whole || index % 8 === 0)
        writeFileSync(join(ARTIFACTS, `capture-${String(index).padStart(2, "0")}${whole ? "" : "-fault"}.png`), encodePng(picture, 3));
    });
    console.log(`fast wheel: ${record.frames} frames over ${Math.round(record.scrollMs)} ms, ${record.movedPx} px, ${pictures.length} captures`);
    expect(record.movedPx).toBeGreaterThan(2000);
    expect(pictures.length).toBeGreaterThanOrEqual(MIN_CAPTURES);
    expect(record.framesWithoutWholeBubble).toBe(0);
    // the glass went without its blur in every moved frame, and is blurred again at rest
    expect(record.blurredFrames).toBe(0);
    const resting = await page.execute<string[]>(
      `return [".orv-sidebar", ".orv-rail", ".orv-chat-header", ".orv-msg-row.is-assistant .orv-msg-bubble"].map((s) => getComputedStyle(document.querySelector(s)).webkitBackdropFilter);`,
    );
    expect(resting).toEqual(Array(4).fill("blur(20px) saturate(1.6)"));
    expect(failed).toEqual([]);
  });
});
