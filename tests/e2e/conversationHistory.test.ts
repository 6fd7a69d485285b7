// A conversation in the real program against the peer as `npm run peer` starts it: pair, three
// messages, a restart that brings all six bubbles back in order with the session listed by its last
// words, then a second session made with «Новый диалог», each session showing its own rows when
// chosen in the sidebar, and a long session paging in its older rows when scrolled to the top. The restart meets a secret service slow to start, as on a loaded machine:
// until the stored agents are read the window shows a loading note, not the empty state. Screenshots
// go to build/screenshots/. A second restart finds the sessions left previewed by their last words.
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { RESET_REPLY } from "../peer/agentConversation";
import { startTrialPeer, type TrialPeer } from "../peer/trialPeer";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, endRun, LISTED_AGENTS, PageDriver, TYPE_INTO, TestHome, type ProgramRun } from "./harness";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const SENT = ["первое сообщение", "второе сообщение", "третье сообщение"];
const OTHER_THEMES = ["light", "vice-sunset"];
/** A session of the agent's from two days ago, longer than one page of history. */
const LONG_SESSION = Array.from({ length: 70 }, (_, i) => `старая строка ${i + 1}`);

/** The bubbles' texts in order, each as "<role>|<text>". */
const BUBBLES = `return [...document.querySelectorAll(".orv-msg-row")].map((row) =>
  (row.classList.contains("is-user") ? "user" : "agent") + "|" + (row.querySelector(".orv-msg-body, .orv-msg-bubble") || row).textContent.trim());`;
/** The sidebar's rows as {title, preview, time, active}. */
const SESSIONS = `return [...document.querySelectorAll(".orv-session-item")].map((item) => ({
  title: item.querySelector(".orv-session-title").textContent,
  preview: item.querySelector(".orv-session-preview").textContent,
  time: item.querySelector(".orv-session-time").textContent,
  active: item.classList.contains("is-active"),
}));`;

/**
 * Makes the program's bus start its secret service only once the returned release is called: the
 * home's own service file (the bus reads the user's data folder first) waits for a flag file.
 */
function holdSecretService(home: TestHome): () => void {
  const flag = join(home.root, "secrets-released");
  const services = join(home.root, "data", "dbus-1", "services");
  mkdirSync(services, { recursive: true });
  const script = join(home.root, "slow-secrets.sh");
  writeFileSync(
    script,
    `#!/bin/sh\nfor i in $(seq 600); do [ -e "${flag}" ] && break; sleep 0.1; done\nexec /usr/bin/gnome-keyring-daemon --start --foreground --components=secrets\n`,
  );
  chmodSync(script, 0o755);
  writeFileSync(join(services, "org.freedesktop.secrets.service"), `[D-BUS Service]\nName=org.freedesktop.secrets\nExec=${script}\n`);
  return () => writeFileSync(flag, "");
}

describe("a conversation in the real program", () => {
  let trial: TrialPeer;
  const running: ProgramRun = {};

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    trial = await startTrialPeer();
  });
  afterAll(async () => {
    await trial?.peer.stop();
  });
  afterEach(() => endRun(running));

  async function launch(home: TestHome, args: string[] = []): Promise<PageDriver> {
    const relay = trial.peer.relay.url;
    running.app = await DesktopProcess.launch(home, { args, relayUrls: { ru: relay, se: relay } });
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    return running.driver;
  }

  const online = (page: PageDriver) =>
    page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return rows.length === 1 && rows[0].endsWith("|в сети") && rows;`, 30_000);

  /** Waits until the bubbles are exactly these; answers them. */
  const bubblesAre = (page: PageDriver, expected: string[]) =>
    page
      .waitFor<string[]>(`const rows = (() => { ${BUBBLES} })(); return JSON.stringify(rows) === JSON.stringify(arguments[0]) && rows;`, 30_000, expected)
      .catch(async (error: Error) => {
        throw new Error(`${error.message}\nshown: ${JSON.stringify(await page.execute(BUBBLES))}`);
      });

  /**
   * Waits until the drawn bubbles are a run of `expected` that reaches its `edge` (the list draws
   * only the rows near the view); answers them. With `edge` "start" it keeps scrolling to the top,
   * where reaching the first rows asks for older ones.
   */
  const bubblesReach = (page: PageDriver, expected: string[], edge: "start" | "end") =>
    page
      .waitFor<string[]>(
        `if (arguments[1] === "start") document.querySelector(".orv-chat-stream").scrollTop = 0;
       const rows = (() => { ${BUBBLES} })(); const all = arguments[0];
       const at = all.indexOf(rows[0]);
       const run = rows.length > 0 && at >= 0 && rows.every((row, i) => all[at + i] === row);
       const reaches = arguments[1] === "start" ? at === 0 : at + rows.length === all.length;
       return run && reaches && rows;`,
        30_000,
        expected,
        edge,
      )
      .catch(async (error: Error) => {
        throw new Error(`${error.message}\nshown: ${JSON.stringify(await page.execute(BUBBLES))}`);
      });

  async function send(page: PageDriver, text: string): Promise<void> {
    expect(await page.execute(TYPE_INTO, COMPOSER, text)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    await page.waitFor(`return [...document.querySelectorAll(".orv-msg-row")].some((row) => row.textContent.includes(arguments[0]));`, 30_000, `Эхо: ${text}`);
  }

  type SessionRow = { title: string; preview: string; time: string; active: boolean };
  const sessionsWhere = (page: PageDriver, test: string) =>
    page.waitFor<SessionRow[]>(`const rows = (() => { ${SESSIONS} })(); return (${test})(rows) && rows;`, 30_000).catch(async (error: Error) => {
      throw new Error(`${error.message}\nlisted: ${JSON.stringify(await page.execute(SESSIONS))}`);
    });

  /** Saves a screenshot once the page has drawn two more frames (what the checks saw is on screen). */
  async function screenshot(page: PageDriver, name: string): Promise<void> {
    await page.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
    writeFileSync(join(SCREENSHOTS, name), await page.screenshotPng());
  }

  async function chooseSession(page: PageDriver, title: string): Promise<void> {
    const chosen = await page.execute(
      `const item = [...document.querySelectorAll(".orv-session-item")].find((i) => i.querySelector(".orv-session-title").textContent === arguments[0]);
      if (!item) return false; item.click(); return true;`,
      title,
    );
    expect(chosen).toBe(true);
  }

  it("keeps the conversation across a restart, lists it by its last words, keeps a second session's rows apart and pages in older rows", async () => {
    const home = (running.home = new TestHome());
    let page = await launch(home, [trial.peer.pairingLink().link]);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await online(page);
    for (const text of SENT) await send(page, text);
    const conversation = SENT.flatMap((text) => [`user|${text}`, `agent|Эхо: ${text}`]);
    await bubblesAre(page, conversation);
    // The list was fetched while the session was empty; its row still shows what was said last, and when.
    const before = await sessionsWhere(page, `(rows) => rows.length === 1 && rows[0].preview === "Эхо: третье сообщение"`);
    expect(before[0]).toMatchObject({ time: "только что", active: true });
    await screenshot(page, "real-sessions-before-restart.png");

    const [deviceId] = [...trial.peer.agent.devices.keys()];
    const longAgoS = Date.now() / 1000 - 2 * 86_400;
    LONG_SESSION.forEach((text, i) => trial.talk.addRow(deviceId!, { role: i % 2 ? "assistant" : "user", text, ts: longAgoS + i }, "long"));

    await home.storageHolds([`"order":["${deviceId}"]`]);
    await running.driver?.close();
    await running.app?.stop();
    const release = holdSecretService(home);
    page = await launch(home);
    const loading = await page.waitFor<string>(
      `const note = document.querySelector(".orv-chat-stream [role=status]"); return note && note.textContent;`,
      30_000,
    );
    expect(loading).toBe("Загрузка агентов…");
    expect(await page.execute(`return document.body.textContent.includes("Пока ни одного агента");`)).toBe(false);
    await screenshot(page, "real-agents-loading.png");
    release();
    await online(page);
    await bubblesAre(page, conversation);
    const [main, long] = await sessionsWhere(page, `(rows) => rows.length === 2 && rows[0].preview === "Эхо: третье сообщение"`);
    expect(long).toMatchObject({ title: "старая строка 1", active: false });
    expect(main).toEqual({ title: "первое сообщение", preview: "Эхо: третье сообщение", time: "только что", active: true });

    await page.click(".orv-btn-new-chat");
    await bubblesAre(page, [`agent|${RESET_REPLY}`]);
    await send(page, "в новом диалоге");
    const fresh = [`agent|${RESET_REPLY}`, "user|в новом диалоге", "agent|Эхо: в новом диалоге"];
    await bubblesAre(page, fresh);
    const listed = await sessionsWhere(page, `(rows) => rows.length === 3 && rows.some((row) => row.active && row.preview === "Эхо: в новом диалоге")`);
    expect(listed.map((row) => row.title)).toEqual([RESET_REPLY, "первое сообщение", "старая строка 1"]);
    expect(trial.talk.received.map((frame) => frame.text)).toEqual([...SENT, "/new", "в новом диалоге"]);

    await chooseSession(page, "первое сообщение");
    await bubblesAre(page, conversation);
    await sessionsWhere(page, `(rows) => rows.find((row) => row.title === "первое сообщение")?.active === true`);
    await chooseSession(page, "старая строка 1");
    const rows = (texts: string[]) => texts.map((text, i) => `${i % 2 ? "agent" : "user"}|${text}`);
    // The newest 50 rows come first, the view at the last of them; scrolling to the top pages in the
    // 20 older ones, down to the session's first row.
    await bubblesReach(page, rows(LONG_SESSION).slice(-50), "end");
    await bubblesReach(page, rows(LONG_SESSION), "start");
    await screenshot(page, "real-sessions-older-rows.png");

    await chooseSession(page, RESET_REPLY);
    await bubblesAre(page, fresh);
    await screenshot(page, "real-sessions-warm-dark.png");
    for (const theme of OTHER_THEMES) {
      await page.reload(`localStorage.setItem("desktop.settings", JSON.stringify({ theme: arguments[0] }))`, theme);
      await page.waitFor(`return document.documentElement.dataset.theme === arguments[0];`, 30_000, theme);
      await bubblesAre(page, fresh);
      await sessionsWhere(page, `(rows) => rows.length === 3 && rows.some((row) => row.active && row.preview === "Эхо: в новом диалоге")`);
      await screenshot(page, `real-sessions-${theme}.png`);
    }

    // The sessions left keep their last words with the agent's stored record: after a restart their
    // rows still preview them, while the open one previews its rows.
    const previews = [
      { title: RESET_REPLY, preview: "Эхо: в новом диалоге" },
      { title: "первое сообщение", preview: "Эхо: третье сообщение" },
      { title: "старая строка 1", preview: "старая строка 70" },
    ];
    await home.storageHolds(['"text":"Эхо: третье сообщение"', '"text":"старая строка 70"']);
    await running.driver?.close();
    await running.app?.stop();
    page = await launch(home);
    await online(page);
    await bubblesAre(page, fresh);
    const restored = await sessionsWhere(page, `(rows) => rows.length === 3 && rows.every((row) => row.preview !== "Пустой диалог")`);
    expect(restored.map(({ title, preview }) => ({ title, preview }))).toEqual(previews);
    await screenshot(page, "real-sessions-previews-after-restart.png");
  });
});
