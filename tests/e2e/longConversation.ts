// A long conversation in the real program for the scrolling checks and the scroll benchmark: the
// program paired with the test peer, whose agent has said `count` ordinary messages with mixed
// markdown, the user's and the agent's in turn, the stream at its bottom; and what the page records
// of the frames it draws while the stream scrolls.
import { mixedMessages } from "../../bench/ui/mixedMessages";
import type { RunningPeer } from "../peer/peer";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, TestHome, type ProgramRun } from "./harness";
import { findWindow, windowPosition, type Point } from "./xInput";

export const STREAM = ".orv-chat-stream";

export interface LongConversation {
  page: PageDriver;
  /** The main window's X id. */
  window: string;
  /** The middle of the stream on the screen. */
  streamCentre: Point;
  /** The stream's box in the window. */
  streamBox: { x: number; y: number; width: number; height: number };
}

/** Starts the program paired with the peer and has the agent say `count` messages; `running` gets the run. */
export async function openLongConversation(
  peer: RunningPeer,
  relayUrls: Record<string, string>,
  running: ProgramRun,
  count: number,
): Promise<LongConversation> {
  const talk = peer.agent.enableConversations();
  const home = (running.home = new TestHome());
  const app = (running.app = await DesktopProcess.launch(home, { args: [peer.pairingLink().link], relayUrls }));
  const page = (running.driver = await PageDriver.attach(app));
  await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
  if (!(await page.execute(CLICK_BUTTON, "Подключить", "form"))) throw new Error("no connect button");
  await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
  const deviceId = [...peer.agent.devices.keys()][0] as string;
  const last = talk.upcomingRowId(deviceId, count);
  mixedMessages(count).forEach((message, i) => talk.say(deviceId, message.text, { role: i % 2 === 0 ? "user" : "assistant" }));
  await page.waitFor(`return document.querySelector('[data-message-id="${last}"]') !== null;`, 120_000);
  const window = findWindow(app.programPid(), "Orv Desktop", { mappedOnly: true });
  if (window === null) throw new Error("the main window is not mapped");
  const box = await page.execute<{ x: number; y: number; width: number; height: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };`,
    STREAM,
  );
  const at = windowPosition(window);
  return { page, window, streamBox: box, streamCentre: { x: Math.round(at.x + box.x + box.width / 2), y: Math.round(at.y + box.y + box.height / 2) } };
}

/** What the page saw between `start()` and `stop()` of `window.__orvFrames`. */
export interface FrameRecord {
  /** Frames drawn while the scroller moved (from its first scroll event to its last). */
  frames: number;
  /** The time from the first scroll event to the last, ms. */
  scrollMs: number;
  /** Frames in which no bubble lay wholly inside the stream's view. */
  framesWithoutWholeBubble: number;
  /** Frames drawn while the scroller moved in which the workspace was not marked as scrolling (its glass blurred). */
  blurredFrames: number;
  /** How far the scroller moved, px. */
  movedPx: number;
}

/**
 * Installs `window.__orvFrames`: `start(selector)` counts the page's frames (animation frames) and
 * the scroll events of the element `selector` names; in each frame it also notes whether a bubble of
 * the stream lies wholly inside the stream's view, and whether the workspace is marked as scrolling.
 * `stop()` answers a `FrameRecord`.
 */
export const FRAME_RECORDER = `
const state = { on: false, frames: [], blurred: [], scrolls: [], startTop: 0, scroller: null, bubbleless: 0 };
const wholeBubble = () => {
  const stream = document.querySelector(${JSON.stringify(STREAM)});
  if (!stream) return true;
  const view = stream.getBoundingClientRect();
  return [...stream.querySelectorAll(".orv-msg-bubble")].some((b) => {
    const r = b.getBoundingClientRect();
    return r.height > 0 && r.top >= view.top && r.bottom <= view.bottom;
  });
};
const onScroll = () => state.scrolls.push(performance.now());
const frame = (now) => {
  if (!state.on) return;
  state.frames.push(now);
  if (document.querySelector(".orv-shell.is-scrolling") === null) state.blurred.push(now);
  if (state.checkBubbles && !wholeBubble()) state.bubbleless += 1;
  requestAnimationFrame(frame);
};
window.__orvFrames = {
  start(selector, checkBubbles) {
    Object.assign(state, { on: true, frames: [], blurred: [], scrolls: [], bubbleless: 0, checkBubbles });
    state.scroller = document.querySelector(selector);
    state.startTop = state.scroller.scrollTop;
    state.scroller.addEventListener("scroll", onScroll, { passive: true });
    requestAnimationFrame(frame);
  },
  stop() {
    state.on = false;
    state.scroller.removeEventListener("scroll", onScroll);
    const first = state.scrolls[0] ?? 0;
    const last = state.scrolls[state.scrolls.length - 1] ?? 0;
    const moving = (t) => t >= first && t <= last;
    return {
      frames: state.frames.filter(moving).length,
      blurredFrames: state.blurred.filter(moving).length,
      scrollMs: last - first,
      framesWithoutWholeBubble: state.bubbleless,
      movedPx: Math.abs(state.scroller.scrollTop - state.startTop),
    };
  },
};
return true;`;

/** The frame rate of a record, frames per second. */
export function framesPerSecond(record: FrameRecord): number {
  return record.scrollMs > 0 ? (record.frames * 1000) / record.scrollMs : 0;
}
