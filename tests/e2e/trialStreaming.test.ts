// The hand-run trial peer streams its replies in the real program as an agent does: the reply grows
// in its bubble while the composer offers "Остановить генерацию", and the stop button ends it there,
// the words sent so far kept with the stop mark.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startTrialPeer, type TrialPeer } from "../peer/trialPeer";
import { STOPPED_MARK } from "../peer/agentStreaming";
import { CLICK_BUTTON, DesktopProcess, endRun, PageDriver, TestHome, TYPE_INTO, type ProgramRun } from "./harness";

const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const STOP = 'button[title="Остановить генерацию"]';
/** The text of the last bubble of the agent. */
const LAST_REPLY = `const rows = [...document.querySelectorAll(".orv-msg-row.is-assistant .orv-msg-body")]; return rows.at(-1)?.textContent ?? "";`;

describe("the trial peer in the real program", () => {
  let trial: TrialPeer;
  const running: ProgramRun = {};

  beforeAll(async () => {
    trial = await startTrialPeer({ streaming: true });
  });
  afterAll(async () => {
    await endRun(running);
    await trial?.peer.stop();
  });

  it("streams a long reply in and stops it with the composer's stop button", async () => {
    const home = (running.home = new TestHome());
    const relay = trial.peer.relay.url;
    running.app = await DesktopProcess.launch(home, { args: [trial.peer.pairingLink().link], relayUrls: { ru: relay, se: relay } });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`, 30_000);

    await page.execute(TYPE_INTO, COMPOSER, "/long");
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    await page.waitFor(`return document.querySelector(arguments[0]) !== null;`, 20_000, STOP);
    // the reply grows while it streams
    const early = await page.waitFor<string>(`const text = (() => { ${LAST_REPLY} })(); return text.includes("Абзац о теме") && text;`, 20_000);
    const later = await page.waitFor<string>(`const text = (() => { ${LAST_REPLY} })(); return text.length > arguments[0] && text;`, 20_000, early.length);
    expect(later.startsWith(early)).toBe(true);

    await page.click(STOP);
    const stopped = await page.waitFor<string>(`const text = (() => { ${LAST_REPLY} })(); return text.endsWith(arguments[0]) && text;`, 20_000, STOPPED_MARK);
    await page.waitFor(`return document.querySelector(arguments[0]) === null;`, 20_000, STOP);
    expect(stopped.startsWith(later.slice(0, 20))).toBe(true);
    const replies = trial.talk.rows(trial.peer.agent.sessions.at(-1)?.deviceId ?? "").map((row) => row.text);
    expect(replies.at(-1)?.endsWith(STOPPED_MARK)).toBe(true);
    expect(replies).not.toContain("/stop");
  });
});
