// The web process behind the windows' pages dies (kill -9, as the system's out-of-memory killer
// does): the host loads the main window's page again, which comes back with its agents, its
// conversation (a message the agent took but had not acknowledged shows once; one lost on its way
// shows as not delivered, and goes out again with a click), the composer's draft and the page's
// last write, and says once that the window was restarted. A second death soon after is not
// reloaded in a loop: the window shows its native reload surface, and a real click on its
// "Перезагрузить" button brings the page back.
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { PAGE_RESTARTED_NOTE } from "../../ui/app/pageRestart";
import { CLICK_BUTTON, LISTED_AGENTS, PageDriver, sleep, TYPE_INTO, type DesktopProcess, type ProgramRun, webProcessIds } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { findWindow, leftButton, movePointer, windowPosition } from "./xInput";

const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const UNACKNOWLEDGED = "без подтверждения до сбоя";
const LOST = "потеряно по дороге до сбоя";
/**
 * The agent's answer to the first message: only the agent's history brings it back (the messages
 * never acknowledged come back from the window's own storage, at once).
 */
const ANSWERED = "ответ на «привет до сбоя»";
/** The user's bubbles that say `arguments[0]`. */
const USER_BUBBLES_SAYING = `return [...document.querySelectorAll(".orv-msg-row.is-user")].filter((row) => row.textContent.includes(arguments[0])).length;`;
/** The user's bubbles that say `arguments[0]` and show as not delivered. */
const FAILED_BUBBLES_SAYING = `return [...document.querySelectorAll(".orv-msg-row.is-user.is-failed")].filter((row) => row.textContent.includes(arguments[0])).length;`;
/** Clicks "Повторить" on the user's bubble that says `arguments[0]`. */
const RETRY_BUBBLE_SAYING = `const row = [...document.querySelectorAll(".orv-msg-row.is-user.is-failed")].find((r) => r.textContent.includes(arguments[0]));
  const button = row && [...row.querySelectorAll("button")].find((b) => b.textContent.includes("Повторить") && !b.disabled);
  if (!button) return false;
  button.click();
  return true;`;
/** A page that is back on an idle machine within 5 s; the limit grows with the machine's load. */
const backLimitMs = () => loadScaledMs(15_000);

function killWebProcess(app: DesktopProcess): void {
  const [pid, ...more] = webProcessIds(app);
  expect(pid, "the program's web process").toBeDefined();
  expect(more).toEqual([]);
  process.kill(pid!, "SIGKILL");
}

/** Waits until the host has reported `count` lines containing `text`; answers the last. */
async function waitForLines(app: DesktopProcess, text: string, count: number, timeoutMs: number): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = app.lines.filter((line) => line.includes(text));
    if (found.length >= count) return found.at(-1)!;
    if (Date.now() > deadline) throw new Error(`${found.length} of ${count} "${text}" lines within ${timeoutMs} ms: ${app.lines.slice(-12).join(" | ")}`);
    await sleep(50);
  }
}

/**
 * What the reloaded page shows, through a new WebDriver session (the old one ended with the page's
 * process): answers it once its workspace is drawn with the agent online and the agent's history
 * in the stream.
 */
async function pageBack(running: ProgramRun, timeoutMs: number): Promise<{ agents: string[]; draft: string; alerts: string[]; lastWrite: string | null }> {
  await running.driver?.close();
  const page = (running.driver = await PageDriver.attach(running.app!));
  const deadline = Date.now() + timeoutMs;
  let last: unknown = null;
  for (;;) {
    try {
      const shown = await page.execute<{ agents: string[]; draft: string; alerts: string[]; lastWrite: string | null } | false>(
        `const composer = document.querySelector(arguments[0]);
         const stream = document.querySelector(".orv-chat-stream");
         const online = document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)");
         if (!composer || !stream || !online || !stream.textContent.includes(arguments[1])) return false;
         return {
           agents: (() => { ${LISTED_AGENTS} })(),
           draft: composer.value,
           alerts: [...document.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent),
           lastWrite: localStorage.getItem("orv.e2e.lastWrite"),
         };`,
        COMPOSER,
        ANSWERED,
      );
      if (shown) return shown;
      last = await page.execute(`return (document.body?.innerText ?? "").replace(/\\s+/g, " ").slice(0, 400);`);
    } catch (error) {
      last = error;
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new Error(`the page was not back within ${timeoutMs} ms (it shows: ${String(last)})`);
    await sleep(100);
  }
}

describe("the windows' page process dies", () => {
  const suite = usePeerSuite({ behaviour: { reply: (text) => `ответ на «${text}»` } });

  it(
    "comes back with its agents, conversation, draft and last write, says so once, and after a second death soon after offers a native reload",
    async () => {
      const talk = suite.peer.agent.enableConversations(); // the agent keeps the conversation and serves its history
      const page = await suite.launchPaired();
      const app = suite.running.app!;
      expect(await page.execute(TYPE_INTO, COMPOSER, "привет до сбоя")).toBe(true);
      expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
      await page.waitFor(`return document.querySelector(".orv-chat-stream")?.textContent.includes(arguments[0]);`, 30_000, ANSWERED);
      // the agent stores this one and answers it, but its acknowledgement never comes
      talk.withholdAllAcks = true;
      expect(await page.execute(TYPE_INTO, COMPOSER, UNACKNOWLEDGED)).toBe(true);
      expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
      await page.waitFor(`return document.querySelector(".orv-chat-stream")?.textContent.includes(arguments[0]);`, 30_000, `ответ на «${UNACKNOWLEDGED}»`);
      // this one never reaches the agent, and the link stays: it waits for its acknowledgement
      talk.loseMessages = true;
      expect(await page.execute(TYPE_INTO, COMPOSER, LOST)).toBe(true);
      expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
      await page.waitFor(USER_BUBBLES_SAYING, 30_000, LOST);
      expect(await page.execute(TYPE_INTO, COMPOSER, "черновик, который переживёт сбой")).toBe(true);
      await page.waitFor(`return document.querySelector(arguments[0])?.value === "черновик, который переживёт сбой";`, 10_000, COMPOSER);
      const listening = app.lines.filter((line) => line.includes("listening main")).length;

      // The page's last write goes in just before its process dies.
      await page.execute(`localStorage.setItem("orv.e2e.lastWrite", "записано до сбоя"); return true;`);
      killWebProcess(app);
      const limitMs = backLimitMs();
      await waitForLines(app, "page-ended main crashed reload", 1, limitMs);
      await waitForLines(app, "listening main", listening + 1, limitMs);
      const back = await pageBack(suite.running, limitMs);
      expect(back.agents).toEqual(["Пир|в сети"]);
      expect(back.draft).toBe("черновик, который переживёт сбой");
      expect(back.lastWrite).toBe("записано до сбоя");
      expect(back.alerts).toEqual([`${PAGE_RESTARTED_NOTE} ×`]);
      await sleep(1_000); // the note is said once: no second one follows
      expect(await suite.running.driver!.execute(`return document.querySelectorAll('[role="alert"]').length;`)).toBe(1);
      expect(await suite.running.driver!.execute(USER_BUBBLES_SAYING, UNACKNOWLEDGED)).toBe(1);
      // the lost message shows once, not delivered; sent again it reaches the agent once, under its own id
      expect(await suite.running.driver!.execute(FAILED_BUBBLES_SAYING, LOST)).toBe(1);
      expect(await suite.running.driver!.execute(USER_BUBBLES_SAYING, LOST)).toBe(1);
      const lostIds = () => talk.received.filter((frame) => frame.text === LOST).map((frame) => frame.id);
      const [lostId] = lostIds();
      talk.loseMessages = false;
      expect(await suite.running.driver!.execute(RETRY_BUBBLE_SAYING, LOST)).toBe(true);
      await suite.running.driver!.waitFor(
        `return document.querySelector(".orv-chat-stream")?.textContent.includes(arguments[0]);`,
        30_000,
        `ответ на «${LOST}»`,
      );
      expect(lostIds()).toEqual([lostId, lostId]);
      expect(await suite.running.driver!.execute(USER_BUBBLES_SAYING, LOST)).toBe(1);

      // Dead again within the minute: the native surface stands in for the page, and nothing reloads.
      killWebProcess(app);
      await waitForLines(app, "page-ended main crashed surface", 1, limitMs);
      const button = /button (\d+),(\d+) (\d+)x(\d+)/.exec(await waitForLines(app, "reload-surface main button", 1, limitMs));
      await sleep(2_000);
      expect(webProcessIds(app)).toEqual([]);
      expect(app.lines.filter((line) => line.includes("listening main")).length).toBe(listening + 1);

      // A real click on "Перезагрузить" brings the page back, with the note.
      const [x, y, width, height] = button!.slice(1).map(Number) as [number, number, number, number];
      const main = findWindow(app.programPid(), "Orv Desktop", { mappedOnly: true });
      expect(main).not.toBeNull();
      const origin = windowPosition(main!);
      movePointer({ x: origin.x + x + Math.floor(width / 2), y: origin.y + y + Math.floor(height / 2) });
      leftButton(true);
      leftButton(false);
      await waitForLines(app, "reload-surface main hidden", 1, limitMs);
      await waitForLines(app, "listening main", listening + 2, limitMs);
      const again = await pageBack(suite.running, limitMs);
      expect(again.agents).toEqual(["Пир|в сети"]);
      expect(again.draft).toBe("черновик, который переживёт сбой");
      expect(again.alerts).toEqual([`${PAGE_RESTARTED_NOTE} ×`]);
      // sent again but never acknowledged, the agent's history has it: it shows once, delivered
      await suite.running.driver!.waitFor(`return document.querySelectorAll(".orv-msg-row.is-user.is-failed").length === 0;`, backLimitMs());
      expect(await suite.running.driver!.execute(USER_BUBBLES_SAYING, LOST)).toBe(1);
    },
    loadScaledMs(300_000),
  );
});
