// Texts and times an agent sends that could mislead, in the real program: a session title, a model
// and a message holding a right-to-left override left open, and times in the far future and the far
// past. What is read is the drawn order (where each part of a text lands on the screen), not the
// page's text: an override that reorders "fdp.exe — конец" leaves the page's text alone and moves
// "конец" to the left of "—".
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import type { AgentConversations } from "../peer/agentConversation";
import type { Frame } from "../peer/agentSession";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, sleep, type PageDriver } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";

const SHOTS = join(BUILD_DIR, "screenshots", "hostile-texts");

const RLO = "\u202E";
const nowSec = () => Date.now() / 1000;
const localSec = (year: number, month: number, day: number, hour = 12, minute = 0) => new Date(year, month - 1, day, hour, minute).getTime() / 1000;

/**
 * The left edges, in pixels, at which the given parts of the first element matching the selector are
 * drawn (null for a part not found in one of its text nodes).
 */
const LEFT_EDGES = `
const [selector, parts] = arguments;
const element = document.querySelector(selector);
if (!element) return null;
const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
const nodes = [];
for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
return parts.map((part) => {
  for (const node of nodes) {
    const at = node.data.indexOf(part);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + part.length);
    return range.getBoundingClientRect().left;
  }
  return null;
});`;

async function leftEdges(page: PageDriver, selector: string, parts: string[]): Promise<number[]> {
  const edges = await page.waitFor<(number | null)[] | null>(
    `const edges = (function () { ${LEFT_EDGES} }).apply(null, arguments); return edges && edges.every((e) => e !== null) ? edges : null;`,
    30_000,
    selector,
    parts,
  );
  return edges as number[];
}

describe("texts and times from an agent, in the real program", () => {
  const suite = usePeerSuite({ folder: SHOTS });
  const photograph = (page: PageDriver, name: string) => photographSizesAndThemes(suite.running.app!, page, SHOTS, name);

  async function pairedTalk(): Promise<{ page: PageDriver; talk: AgentConversations; deviceId: string }> {
    const agent = suite.peer.agent;
    const talk = agent.enableConversations();
    const page = await suite.launchPaired();
    const deviceId = [...agent.devices.keys()].at(-1) as string;
    for (let waited = 0; !agent.liveSession(deviceId)?.welcomed && waited < 10_000; waited += 100) await sleep(100);
    if (!agent.liveSession(deviceId)) throw new Error("the agent has no live connection");
    return { page, talk, deviceId };
  }

  it(
    "an override left open in a session title, a model or a message reorders nothing after it; right-to-left text reads right",
    async () => {
      const { page, talk, deviceId } = await pairedTalk();
      const frames: Frame[] = [
        {
          t: "sessions",
          items: [
            { session_key: "main", title: `сессия ${RLO}абв.exe`, last_ts: nowSec() },
            { session_key: "other", title: "другая", last_ts: nowSec() - 3600 },
          ],
        },
        { t: "state", model: `модель ${RLO}abc-xyz` },
      ];
      for (const frame of frames) expect(talk.push(deviceId, frame)).toBe(true);
      const spoof = talk.say(deviceId, `файл ${RLO}fdp.exe — конец`);
      const bold = talk.say(deviceId, `**жирный ${RLO}abc** затем хвост`);
      const arabic = talk.say(deviceId, "مرحبا بالعالم");
      const row = `[data-message-id="${spoof.id}"] .orv-msg-body p`;
      await page.waitFor(`return document.querySelector('[data-message-id="${arabic.id}"] .orv-msg-body') !== null;`, 60_000);

      // the message: "конец" stays after "—", the file name reads as sent
      const [fdp, dash, end] = await leftEdges(page, row, ["fdp", "—", "конец"]);
      expect(fdp).toBeLessThan(dash!);
      expect(dash).toBeLessThan(end!);
      // an override inside a bold run ends with the run: the plain text after it stays in order
      const [boldStart, tailStart, tailEnd] = await leftEdges(page, `[data-message-id="${bold.id}"] .orv-msg-body p`, ["жирный", "затем", "хвост"]);
      expect(boldStart).toBeLessThan(tailStart!);
      expect(tailStart).toBeLessThan(tailEnd!);
      // Arabic still reads from the right: its first word is drawn right of its second
      const [first, second] = await leftEdges(page, `[data-message-id="${arabic.id}"] .orv-msg-body p`, ["مرحبا", "بالعالم"]);
      expect(first).toBeGreaterThan(second!);

      // the sidebar's row and the model pill: the name reads as sent, its end last
      const title = await page.waitFor<string>(
        `return [...document.querySelectorAll(".orv-session-title")].map((t) => t.textContent).find((t) => t.startsWith("сессия")) ?? null;`,
        30_000,
      );
      expect(title).toBe("сессия абв.exe");
      const [abv, exe] = await leftEdges(page, ".orv-session-item .orv-session-title", ["абв", "exe"]);
      expect(abv).toBeLessThan(exe!);
      const [abc, xyz] = await leftEdges(page, ".orv-model-pill-name", ["abc", "xyz"]);
      expect(abc).toBeLessThan(xyz!);
      await photograph(page, "texts");
    },
    loadScaledMs(180_000),
  );

  it(
    "times in 2200, 2243 and 1971 show their dates and years",
    async () => {
      const agent = suite.peer.agent;
      agent.deviceList.others = [{ device_id: "d-future", name: "Будущий", last_seen: localSec(2243, 5, 1), paired_at: nowSec() - 86_400 }];
      try {
        const { page, talk, deviceId } = await pairedTalk();
        const sessions: Frame = {
          t: "sessions",
          items: [
            { session_key: "main", title: "Текущая", last_ts: nowSec() },
            { session_key: "future", title: "Из будущего", last_ts: localSec(2200, 1, 5) },
            { session_key: "old", title: "Старая", last_ts: localSec(1971, 1, 6) },
          ],
        };
        expect(talk.push(deviceId, sessions)).toBe(true);
        expect(talk.push(deviceId, { t: "msg", id: "old-msg", role: "assistant", text: "давнее", ts: localSec(1971, 1, 6, 8, 53) })).toBe(true);
        const after = talk.say(deviceId, "следующее сообщение");
        await page.waitFor(`return document.querySelector('[data-message-id="${after.id}"] .orv-msg-body') !== null;`, 60_000);

        const times = new Map(
          await page.waitFor<[string, string][]>(
            `const rows = [...document.querySelectorAll(".orv-session-item")].map((row) => [row.querySelector(".orv-session-title")?.textContent, row.querySelector(".orv-session-time")?.textContent]);
           return rows.length >= 3 ? rows : null;`,
            30_000,
          ),
        );
        expect(times.get("Из будущего")).toBe("05.01.2200");
        expect(times.get("Старая")).toBe("06.01.1971");
        expect(times.get("Текущая")).toBe("только что");
        expect(await page.execute<string>(`return document.querySelector('[data-message-id="old-msg"] .orv-msg-meta')?.textContent ?? "";`)).toBe(
          "06.01.1971, 08:53",
        );
        expect(await page.execute<string>(`return document.querySelector('[data-message-id="${after.id}"] .orv-msg-meta')?.textContent ?? "";`)).toMatch(
          /^\d\d:\d\d$/,
        );

        await photograph(page, "times");
        await page.click('button[aria-label="Настройки"]');
        expect(await page.waitFor(CLICK_BUTTON, 20_000, "Устройства (2)", ".orv-ps-tabs")).toBe(true);
        const line = await page.waitFor<string>(`
        const row = [...document.querySelectorAll(".orv-device-row")].find((r) => r.querySelector("strong")?.textContent === "Будущий");
        return row?.querySelector(".orv-ps-muted")?.textContent ?? null;`);
        expect(line).toMatch(/^Последний вход: 01\.05\.2243 · ID:/);
        await photograph(page, "devices");
      } finally {
        agent.deviceList.others = [];
      }
    },
    loadScaledMs(180_000),
  );
});
