// Hostile inputs through the whole main window in Chromium: the built page over the fake host, an
// agent of the test peer paired beforehand, and the agent sending, one after the other into the
// same conversation, the inputs of tests/support/hostileMessages.ts (a 5 MB message, 200 KB of code
// fences, a 300 KB table, 1.1 MB of unclosed links, a 10-character message once those have
// collected, texts dear to lay out, a 10 MB history page, 5,000 documents in one message, 2,000
// approval cards, a draft streamed in 1,000 frames) and 10,000 small messages within 0.6 s. Per
// input: the longest interval the page was blocked (the largest gap between the ticks of a
// zero-delay timer loop in the page, from the send until the row is shown and 1.5 s after), and the
// time from the send until the page finds the input's row in it. Then the lists an agent fills
// unasked (tests/support/hostileLists.ts), each with its screen opened.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { openPairingPage, startPageWorld, type PageWorld } from "../../../tests/browser/pairingPage";
import { HOSTILE_LISTS, TOGGLE_SIDEBAR } from "../../../tests/support/hostileLists";
import { BUILD_DIR } from "../../../tests/support/paths";
import { HOSTILE_INPUTS, installHeartbeat } from "../../../tests/support/hostileMessages";
import { SeededAgents } from "../../../tests/support/seededAgent";

const QUIET_AFTER_MS = 1500;
const BURST_COUNT = 10_000;
const BURST_SPAN_MS = 600;
const BURST_BATCHES = 60;

/** The page's meter (`installHeartbeat`). */
interface BlockedMeter {
  reset(rowId: string): void;
  watch(selector: string): void;
  longest(): number;
  shownAt(): number;
}
type MeteredWindow = Window & { __orvBlocked: BlockedMeter };

const resetBlocked = (page: Page, rowId: string) => page.evaluate((id) => (window as unknown as MeteredWindow).__orvBlocked.reset(id), rowId);
const readBlocked = (page: Page) =>
  page.evaluate(() => {
    const meter = (window as unknown as MeteredWindow).__orvBlocked;
    return { longestMs: meter.longest(), shownAt: meter.shownAt() };
  });

async function waitForRow(page: Page, id: string): Promise<void> {
  await page.waitForFunction((rowId) => document.querySelector(`[data-message-id="${rowId}"]`) !== null, id, { polling: 20, timeout: 600_000 });
}

export interface FloodFigures {
  name: string;
  longestBlockedMs: number;
  shownAfterMs: number;
}

/** The whole main window with one agent of the test peer paired and online, and the page's meter installed. */
async function withAgentPage<T>(run: (page: Page, world: PageWorld, deviceId: string) => Promise<T>): Promise<T> {
  // The page as users get it: React's production build (the runner itself works in development mode).
  process.env.NODE_ENV = "production";
  const world = await startPageWorld(join(BUILD_DIR, "bench", "stream-page"), { agentName: "Агент" });
  try {
    world.peer.agent.enableConversations();
    const seeds = new SeededAgents();
    const deviceId = await seeds.add(world.peer.agent, world.peer.relay);
    const { page } = await openPairingPage(world.browser, world.server.url, { relayUrl: world.peer.relay.url, seeded: await seeds.pageState() });
    page.setDefaultTimeout(600_000);
    await page.waitForSelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)");
    await page.evaluate(installHeartbeat);
    return await run(page, world, deviceId);
  } finally {
    await world.stop();
  }
}

/**
 * Whether `ORV_BENCH_INPUT` picks the input: it holds parts of the names of the inputs to run,
 * separated by commas (all of them when it is unset).
 */
function chosen(name: string): boolean {
  const parts = (process.env.ORV_BENCH_INPUT ?? "").split(",");
  return parts.some((part) => name.includes(part.trim()));
}

/** Runs the inputs in order; `progress` hears each input's figures as soon as they are measured. */
export function runHostileFlood(progress?: (figures: FloodFigures) => void): Promise<FloodFigures[]> {
  return withAgentPage(async (page, world, deviceId) => {
    const talk = world.peer.agent.enableConversations();
    const figures: FloodFigures[] = [];
    // `send` sends an input whose last row gets `id`; the page itself notes when that row appears.
    const measure = async (name: string, id: string, send: () => void) => {
      await resetBlocked(page, id);
      const start = Date.now();
      send();
      await waitForRow(page, id);
      await page.waitForTimeout(QUIET_AFTER_MS);
      const read = await readBlocked(page);
      figures.push({ name, longestBlockedMs: read.longestMs, shownAfterMs: read.shownAt - start });
      progress?.(figures[figures.length - 1] as FloodFigures);
    };
    for (const input of HOSTILE_INPUTS.filter((i) => chosen(i.name))) {
      const id = input.rowId(talk, deviceId);
      await measure(input.name, id, input.ready(talk, deviceId));
    }
    const burstName = `${BURST_COUNT} small messages in ${BURST_SPAN_MS / 1000} s`;
    if (!chosen(burstName)) return figures;
    await measure(burstName, talk.upcomingRowId(deviceId, BURST_COUNT), () => {
      const perBatch = Math.ceil(BURST_COUNT / BURST_BATCHES);
      let sent = 0;
      const batch = () => {
        for (let k = 0; k < perBatch && sent < BURST_COUNT; k += 1, sent += 1) talk.say(deviceId, `burst ${sent}`);
        if (sent < BURST_COUNT) setTimeout(batch, BURST_SPAN_MS / BURST_BATCHES);
      };
      batch();
    });
    return figures;
  });
}

/**
 * Sends each hostile list unasked, then opens the screen that shows it: per list the figures of its
 * arrival (until the page is quiet again) and of its screen's opening (until its first row is drawn).
 */
export function runHostileLists(progress?: (figures: FloodFigures) => void): Promise<FloodFigures[]> {
  return withAgentPage(async (page, world, deviceId) => {
    const figures: FloodFigures[] = [];
    const measure = async (name: string, selector: string, start: () => Promise<void>) => {
      await page.evaluate((s) => (window as unknown as MeteredWindow).__orvBlocked.watch(s), selector);
      const began = Date.now();
      await start();
      await page.waitForSelector(selector, { state: "attached" });
      await page.waitForTimeout(QUIET_AFTER_MS);
      const read = await readBlocked(page);
      figures.push({ name, longestBlockedMs: read.longestMs, shownAfterMs: read.shownAt - began });
      progress?.(figures[figures.length - 1] as FloodFigures);
    };
    const script = (body: string) => page.waitForFunction(new Function(body) as () => boolean);
    for (const list of HOSTILE_LISTS) {
      list.prime?.(world.peer.agent);
      const frame = list.frame(world.peer.agent, deviceId);
      await measure(`${list.name} arrive`, list.arrived, async () => world.peer.agent.liveSession(deviceId)?.send(frame));
      if (list.open.length > 0) {
        await measure(`${list.name} screen opens`, list.row, async () => {
          for (const step of list.open) await script(step);
        });
      }
      await script(list.close);
      await page.waitForTimeout(300);
    }
    await measure("sidebar hidden", "main", () => script(TOGGLE_SIDEBAR).then(() => undefined));
    await measure("sidebar shown", ".orv-sidebar .orv-session-item", () => script(TOGGLE_SIDEBAR).then(() => undefined));
    return figures;
  });
}
