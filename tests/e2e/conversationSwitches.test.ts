// A person moving between conversations in the real program, in one start against the test peer
// with two paired agents and real X input for the keys: the inspector follows the agent on screen
// across Ctrl+digit; a typed "/new" takes the sidebar and the stream into the new session; an
// approval card survives a trip to another session and back, keeps the rail's badge meanwhile, and
// Alt+Y answers it once; the palette, opened by Ctrl+K, starts a new session. Pictures of each
// screen in every theme and both window sizes go to build/screenshots/conversation-switches/.
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import type { AgentConversations } from "../peer/agentConversation";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, LISTED_AGENTS, PageDriver, sleep, TYPE_INTO } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";
import { findWindow, focusWindow, pressKeys, typeText } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";

const SHOTS = join(BUILD_DIR, "screenshots", "conversation-switches");
const CODE_LINE = "const answer = 42;";
const INSPECTOR_TEXT = `return document.querySelector('aside[aria-label="Инспектор"]')?.textContent ?? null;`;
const SAVE_OFFERED = `return [...document.querySelectorAll('aside[aria-label="Инспектор"] button')].some((b) => b.textContent.includes("Сохранить на диск"));`;
const ACTIVE_AGENT = `return document.querySelector(".orv-rail-item.is-active")?.title.split(" · ")[0] ?? null;`;
const SESSION_TITLES = `return [...document.querySelectorAll(".orv-session-item")].map((row) => (row.classList.contains("is-active") ? "*" : "") + row.querySelector(".orv-session-title").textContent);`;
const STREAM = `return [...document.querySelectorAll(".orv-msg-row .orv-msg-body")].map((b) => b.textContent.trim());`;
const BADGE = `return document.querySelector(".orv-rail-item.is-active .orv-rail-badge")?.textContent ?? null;`;
const CARD_OPEN = `return document.querySelector(".orv-approval-card .orv-btn-approve") !== null;`;
const SETTLED = `return document.querySelector(".orv-approval-settled")?.textContent ?? null;`;
const PALETTE_ITEM = `const item = [...document.querySelectorAll(".orv-palette-item")].find((b) => b.textContent.includes(arguments[0]));
if (!item) return false;
item.click();
return true;`;

describe("moving between conversations", () => {
  const suite = usePeerSuite({ folder: SHOTS, runPerTest: false });
  const { running } = suite;
  let page: PageDriver;
  let mainWindow: string;
  let talk: AgentConversations;
  let first: string;
  let second: string;

  const callbacks = () => suite.peer.agent.sessions.flatMap((session) => session.framesOf("cb"));

  /** Every theme at both sizes; the window is left at 1280x820 in the dark theme. */
  const pictures = (name: string) => photographSizesAndThemes(running.app!, page, SHOTS, name);

  beforeAll(async () => {
    talk = suite.peer.agent.enableConversations();
    page = await suite.launchPaired();
    first = [...suite.peer.agent.devices.keys()][0]!;
    // a second agent, paired through the dialog's link tab
    await page.click('button[aria-label="Подключить агента"]');
    await page.waitFor(CLICK_BUTTON, 20_000, "Ссылка orv://");
    await page.waitFor(`return document.querySelector("#orv-link-textarea") !== null;`, 20_000);
    await page.execute(TYPE_INTO, "#orv-link-textarea", suite.peer.pairingLink().link);
    await page.waitFor(CLICK_BUTTON, 20_000, "Подключить", "form");
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return rows.length === 2 && rows.every((row) => row.endsWith("|в сети"));`, 30_000);
    const found = findWindow(running.app!.programPid(), "Orv Desktop", { mappedOnly: true });
    if (found === null) throw new Error("no main window");
    mainWindow = found;
    second = [...suite.peer.agent.devices.keys()][1]!;
    // the first agent on screen, by its key
    focusWindow(mainWindow);
    pressKeys("ctrl+1");
    await page.waitFor(`return document.querySelectorAll(".orv-rail-item")[0]?.classList.contains("is-active");`, 10_000);
  }, loadScaledMs(180_000));

  it("the inspector shows the selection of the agent on screen across Ctrl+digit", { timeout: loadScaledMs(120_000) }, async () => {
    talk.say(first, `Вот код:\n\n\`\`\`js\n${CODE_LINE}\n\`\`\``);
    await page.waitFor(CLICK_BUTTON, 20_000, "В инспектор");
    await page.waitFor(SAVE_OFFERED, 10_000);
    expect(await page.execute(INSPECTOR_TEXT)).toContain(CODE_LINE);

    focusWindow(mainWindow);
    pressKeys("ctrl+2");
    await page.waitFor(`return document.querySelectorAll(".orv-rail-item")[1]?.classList.contains("is-active");`, 10_000);
    await page.stillFrame();
    expect(await page.execute(INSPECTOR_TEXT)).not.toContain(CODE_LINE);
    expect(await page.execute(SAVE_OFFERED)).toBe(false);
    await pictures("inspector-other-agent");

    focusWindow(mainWindow);
    pressKeys("ctrl+1");
    expect(await page.waitFor(SAVE_OFFERED, 10_000)).toBe(true);
    expect(await page.execute(INSPECTOR_TEXT)).toContain(CODE_LINE);
  });

  it("a typed /new takes the sidebar and the stream into the new session", { timeout: loadScaledMs(120_000) }, async () => {
    const received = talk.received.length;
    expect(await page.execute(ACTIVE_AGENT)).toBe("Пир");
    await page.click('textarea[aria-label="Поле ввода сообщения"]');
    focusWindow(mainWindow);
    typeText("/new");
    pressKeys("Return");
    // the sidebar lists the new session as the open one, and the stream is the new session's
    const titles = await page.waitFor<string[]>(`const t = (() => { ${SESSION_TITLES} })(); return t.length === 2 && t;`, 20_000);
    expect(titles.filter((t) => t.startsWith("*"))).toEqual(["*✨ Session reset! Starting fresh."]);
    expect(await page.waitFor(`const s = (() => { ${STREAM} })(); return s.length === 1 && s;`, 10_000)).toEqual(["✨ Session reset! Starting fresh."]);
    expect(talk.received.slice(received).map((frame) => frame.text)).toEqual(["/new"]);
    await pictures("typed-new");
  });

  it("an approval card survives a trip to another session and back, and Alt+Y answers it once", { timeout: loadScaledMs(180_000) }, async () => {
    const approval = {
      t: "approval",
      id: "ap-trip",
      description: "Перезапустить службу?",
      command: "systemctl restart orv",
      choices: [
        { label: "Разрешить", data: "appr:ap-trip:once" },
        { label: "Отклонить", data: "appr:ap-trip:deny" },
      ],
    };
    // the second agent, in a new session of its own (its button's key), beside its first
    focusWindow(mainWindow);
    pressKeys("ctrl+2");
    await page.waitFor(`return document.querySelectorAll(".orv-rail-item")[1]?.classList.contains("is-active");`, 10_000);
    pressKeys("ctrl+n");
    await page.waitFor(`const t = (() => { ${SESSION_TITLES} })(); return t.length === 2 && !t.includes("*main");`, 20_000);
    expect(talk.push(second, approval)).toBe(true);
    await page.waitFor(CARD_OPEN, 20_000);
    expect(await page.waitFor(`return (() => { ${BADGE} })() === "1";`, 10_000)).toBe(true);

    // the other session, opened in the sidebar: no card there, the badge still counts it, Alt+Y sends nothing
    await page.click(".orv-session-item:not(.is-active)");
    await page.waitFor(`return (() => { ${SESSION_TITLES} })().includes("*main");`, 20_000);
    await page.stillFrame();
    expect(await page.execute(CARD_OPEN)).toBe(false);
    expect(await page.execute(BADGE)).toBe("1");
    focusWindow(mainWindow);
    pressKeys("alt+y");
    await sleep(1000);
    expect(callbacks()).toHaveLength(0);
    await pictures("card-in-other-session");

    // back: the card waits again and takes Alt+Y, once
    await page.click(".orv-session-item:not(.is-active)");
    await page.waitFor(CARD_OPEN, 20_000);
    focusWindow(mainWindow);
    pressKeys("alt+y");
    expect(await page.waitFor(SETTLED, 10_000)).toBe("✓ Разрешено на один запуск");
    await expect.poll(() => callbacks().map((frame) => frame.data), { timeout: 10_000 }).toEqual(["appr:ap-trip:once"]);
    await page.waitFor(`return document.querySelector(".orv-rail-badge") === null;`, 10_000);
    pressKeys("alt+y");
    await sleep(1000);
    expect(callbacks()).toHaveLength(1);

    // the answered card stays with its session too
    await page.click(".orv-session-item:not(.is-active)");
    await page.waitFor(`return document.querySelector(".orv-approval-settled") === null;`, 20_000);
    await page.click(".orv-session-item:not(.is-active)");
    expect(await page.waitFor(SETTLED, 20_000)).toBe("✓ Разрешено на один запуск");
    await pictures("answered-card-back");
  });

  it("the palette, opened by Ctrl+K, starts a new session the way the sidebar's button does", { timeout: loadScaledMs(120_000) }, async () => {
    const received = talk.received.length;
    const sessions = (await page.execute<string[]>(SESSION_TITLES)).length;
    focusWindow(mainWindow);
    pressKeys("ctrl+k");
    await page.waitFor(PALETTE_ITEM, 10_000, "Новый диалог");
    await page.waitFor(`return document.querySelector(".orv-palette-backdrop") === null;`, 10_000);
    const titles = await page.waitFor<string[]>(`const t = (() => { ${SESSION_TITLES} })(); return t.length === arguments[0] && t;`, 20_000, sessions + 1);
    expect(titles.filter((t) => t.startsWith("*"))).toEqual(["*✨ Session reset! Starting fresh."]);
    expect(talk.received.slice(received).map((frame) => frame.text)).toEqual(["/new"]);
  });
});
