// The chat of the real program under what a hostile paired agent sends: a 5 MB message, 200 KB of
// code fences, a 300 KB table, 1.1 MB of unclosed links, a short message after them, the texts,
// cards, documents, history page and draft of tests/support/hostileMessages.ts and 10,000 small
// messages at once. Each bubble draws its bounded part and says what it leaves to the inspector, the
// stream holds only the rows near the view, follows the bottom and draws older rows when scrolled
// back. Then the lists it fills unasked (100,000 models, 50,000 sessions, 10,000 devices, 5,000
// mail channels): each kept to its bound, with only the rows in view drawn when its screen opens.
// The longest interval each input blocked the page is printed (a figure, not a check).
// Screenshots go to build/screenshots/.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  BUBBLE_ATTACHMENT_LIMIT,
  BUBBLE_CARD_LIMIT,
  BUBBLE_CUT_TEXT,
  BUBBLE_TEXT_LIMIT,
  LIST_ITEM_LIMIT,
  MARKS_PER_CHARACTER,
  TABLE_ROW_LIMIT,
} from "../../ui/workspace/stream/bubbleBounds";
import { LIST_BOUNDS } from "../../ui/state/agents/listBounds";
import { HOSTILE_LISTS, HOSTILE_MODEL_COUNT, HOSTILE_SESSION_COUNT, TOGGLE_SIDEBAR } from "../support/hostileLists";
import { APPROVAL_COUNT, APPROVALS_INPUT, DOCUMENT_COUNT, FIRST_ROUND_INPUTS, HOSTILE_INPUTS, installHeartbeat } from "../support/hostileMessages";
import { BUILD_DIR } from "../support/paths";
import { sleep, type PageDriver } from "./harness";
import { photographSizesAndThemes } from "./themeShots";
import { usePeerSuite, type PeerSuite } from "./peerSuite";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
/** The inputs whose rows are photographed once they are shown: the input name's start and the picture's name. */
const PHOTOGRAPHED: readonly (readonly [string, string])[] = [
  ["50,000 one-letter", "list"],
  ["a letter with 20,000", "marks"],
  ["a 1 MB word", "word"],
  ["zalgo", "zalgo"],
  ["5,000 documents", "documents"],
];
const BURST = 10_000;
const QUIET_AFTER_MS = 1500;

/** Starts the program paired with the suite's peer, with the page's blocked-interval meter running. */
async function launchWithMeter(suite: PeerSuite): Promise<{ page: PageDriver; deviceId: string }> {
  const page = await suite.launchPaired();
  await page.execute(`(${installHeartbeat.toString()})(); return true;`);
  return { page, deviceId: [...suite.peer.agent.devices.keys()][0] as string };
}

describe("a hostile agent's messages in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS, runPerTest: false });

  it("draws bounded bubbles, keeps a window of rows, follows the bottom and pages back up", { timeout: loadScaledMs(900_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const { page, deviceId } = await launchWithMeter(suite);

    const blocked: string[] = [];
    const row = (id: string) => `document.querySelector('[data-message-id="${id}"]')`;
    // `say` sends an input whose last row gets `id`; the page itself notes when that row appears.
    const send = async (name: string, id: string, say: () => void) => {
      await page.execute("window.__orvBlocked.reset(arguments[0]); return true;", id);
      const start = Date.now();
      say();
      await page.waitFor(`return ${row(id)} !== null;`, 300_000);
      await sleep(QUIET_AFTER_MS); // what the input still costs after its row is drawn counts too
      const [longest, shownAt] = await page.execute<[number, number]>("return [window.__orvBlocked.longest(), window.__orvBlocked.shownAt()];");
      blocked.push(`${name}: ${Math.round(longest)} ms, shown after ${shownAt - start} ms`);
      console.log(blocked.at(-1));
      return id;
    };
    const ids: string[] = [];
    const bubble = (id: string, selector: string) => `return [...${row(id)}.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent);`;
    const sendEach = async (from: number, to?: number) => {
      for (const input of HOSTILE_INPUTS.slice(from, to)) {
        const lastRow = input.rowId(talk, deviceId);
        ids.push(await send(input.name, lastRow, input.ready(talk, deviceId)));
        // what the newest row shows at the bottom of the stream, at both sizes in every theme
        const shot = PHOTOGRAPHED.find(([prefix]) => input.name.startsWith(prefix))?.[1];
        if (shot !== undefined) await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, `real-hostile-${shot}`);
        const id = ids.at(-1) as string;
        if (shot === "list") {
          expect(await page.execute<string[]>(bubble(id, "li"))).toHaveLength(LIST_ITEM_LIMIT);
          expect(await page.execute<string[]>(bubble(id, ".orv-list-left-out"))).toEqual([`и ещё ${(50_000 - LIST_ITEM_LIMIT).toLocaleString("ru-RU")}`]);
        }
        if (shot === "documents") {
          expect(await page.execute<string[]>(bubble(id, ".orv-att-file-chip"))).toHaveLength(BUBBLE_ATTACHMENT_LIMIT);
          expect(await page.execute<string[]>(bubble(id, ".orv-list-left-out"))).toEqual([
            `и ещё ${(DOCUMENT_COUNT - BUBBLE_ATTACHMENT_LIMIT).toLocaleString("ru-RU")}`,
          ]);
        }
        if (shot === "marks") expect((await page.execute<string[]>(bubble(id, ".orv-msg-body")))[0]).toBe(`a${"\u0301".repeat(MARKS_PER_CHARACTER)}`);
        // every card reached the agent's state, not only the last one the stream draws
        if (input.name === APPROVALS_INPUT) {
          expect(await page.execute<string>(`return document.querySelector(".orv-rail-badge.is-approval")?.title ?? "";`)).toBe(
            `Ожидают подтверждения: ${APPROVAL_COUNT}`,
          );
        }
      }
    };
    // The first round's inputs, with what they draw and the way back up to them; then the others.
    await sendEach(0, FIRST_ROUND_INPUTS);
    const [huge, fences, table] = ids as [string, string, string];
    writeFileSync(join(SCREENSHOTS, "real-hostile-messages-bottom.png"), await page.screenshotPng());

    expect(await page.execute<string[]>(bubble(table, ".orv-md-table-count"))).toEqual(["Таблица (30700)"]);
    expect(await page.execute<string[]>(bubble(table, ".orv-md-table tbody tr"))).toHaveLength(TABLE_ROW_LIMIT);
    // Back up to the first messages: the stream draws them when it gets there (a row of three
    // screens only once it is in view).
    await page.execute(`document.querySelector(".orv-chat-stream").scrollTop = 0; return true;`);
    await page.waitFor(`return ${row(huge)} !== null;`, 30_000);
    // The drawn text (markup characters are not drawn) is within the bound, of a 5 MB message.
    const drawn = (await page.execute<string[]>(bubble(huge, ".orv-msg-body")))[0]?.length ?? 0;
    expect([drawn > BUBBLE_TEXT_LIMIT / 2, drawn <= BUBBLE_TEXT_LIMIT]).toEqual([true, true]);
    expect(await page.execute<string[]>(bubble(huge, ".orv-msg-bubble > .orv-msg-cut > span"))).toEqual([BUBBLE_CUT_TEXT]);
    writeFileSync(join(SCREENSHOTS, "real-hostile-messages-top.png"), await page.screenshotPng());
    await page.execute(`document.querySelector(".orv-chat-stream").scrollTop = ${row(huge)}.offsetHeight; return true;`);
    await page.waitFor(`return ${row(fences)} !== null;`, 30_000);
    expect(await page.execute<string[]>(bubble(fences, ".orv-code-card"))).toHaveLength(BUBBLE_CARD_LIMIT);

    await page.execute(`const stream = document.querySelector(".orv-chat-stream"); stream.scrollTop = stream.scrollHeight; return true;`);
    await sendEach(FIRST_ROUND_INPUTS);

    // A burst: the stream follows it to the last message and keeps only a window of rows.
    await send(`${BURST} small messages`, talk.upcomingRowId(deviceId, BURST), () => {
      for (let i = 0; i < BURST; i += 1) talk.say(deviceId, `Короткое сообщение ${i}`);
    });
    expect(await page.execute<number>(`return document.querySelectorAll(".orv-msg-row").length;`)).toBeLessThan(60);
    writeFileSync(join(SCREENSHOTS, "real-hostile-messages-burst.png"), await page.screenshotPng());
    console.log(`longest blocked intervals in the real program (WebKitGTK):\n  ${blocked.join("\n  ")}`);
  });
});

describe("a hostile agent's lists in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("keeps each list to its bound, draws only the rows in view and opens its screen at once", { timeout: loadScaledMs(900_000) }, async () => {
    suite.peer.agent.enableConversations();
    const { page, deviceId } = await launchWithMeter(suite);

    const figures: string[] = [];
    // Times from `start` until `selector` finds an element, and what the page was blocked meanwhile and for a while after.
    const timed = async (name: string, selector: string, start: () => Promise<void>) => {
      await page.execute("window.__orvBlocked.watch(arguments[0]); return true;", selector);
      const began = Date.now();
      await start();
      await page.waitFor(`return document.querySelector(${JSON.stringify(selector)}) !== null;`, 300_000);
      await sleep(QUIET_AFTER_MS);
      const [longest, shownAt] = await page.execute<[number, number]>("return [window.__orvBlocked.longest(), window.__orvBlocked.shownAt()];");
      figures.push(`${name}: ${Math.round(longest)} ms, shown after ${shownAt - began} ms`);
    };
    const drawn = (selector: string) => page.execute<number>(`return document.querySelectorAll(${JSON.stringify(selector)}).length;`);
    const leftOutText = (scope: string) =>
      page.execute<string>(`return document.querySelector(${JSON.stringify(`${scope} .orv-list-left-out`)})?.textContent ?? "";`);

    for (const list of HOSTILE_LISTS) {
      list.prime?.(suite.peer.agent);
      const frame = list.frame(suite.peer.agent, deviceId);
      // the frame arrives unasked: timed until the page has taken it (a quiet page after it)
      await timed(`${list.name} arrive`, list.arrived, async () => suite.peer.agent.liveSession(deviceId)?.send(frame));
      if (list.open.length > 0) {
        await timed(`${list.name} screen opens`, list.row, async () => {
          for (const step of list.open) await page.waitFor(step, 30_000);
        });
      }
      expect(await drawn(list.row)).toBeLessThan(60);
      writeFileSync(join(SCREENSHOTS, `real-hostile-list-${list.row.replace(/[^a-z]+/g, "-")}.png`), await page.screenshotPng());
      await page.execute(list.close);
      await sleep(300);
    }
    expect(await leftOutText(".orv-sidebar")).toBe(`и ещё ${(HOSTILE_SESSION_COUNT - LIST_BOUNDS.sessions).toLocaleString("ru-RU")}`);

    // The picker keeps its bound and counts the rest.
    await page.waitFor(HOSTILE_LISTS[0]!.open[0]!, 30_000);
    await page.waitFor(`return document.querySelector(".orv-ps-modal .orv-list-left-out") !== null;`, 30_000);
    expect(await leftOutText(".orv-ps-modal")).toBe(`и ещё ${(HOSTILE_MODEL_COUNT - LIST_BOUNDS.models).toLocaleString("ru-RU")}`);
    await page.execute(HOSTILE_LISTS[0]!.close);

    // Hiding and showing the sidebar over the kept sessions.
    await timed("sidebar hidden", "main", async () => void (await page.execute(TOGGLE_SIDEBAR)));
    await timed("sidebar shown", ".orv-sidebar .orv-session-item", async () => void (await page.execute(TOGGLE_SIDEBAR)));
    expect(await drawn(".orv-session-item")).toBeLessThan(60);
    console.log(`longest blocked intervals in the real program (WebKitGTK):\n  ${figures.join("\n  ")}`);
  });
});
