// Every screen whole in the states a person meets, in the real program at both window sizes and in
// every theme. First an end-to-end agent on the local network with a long name and a long session
// title, with the session sidebar closed and open, then with a second agent behind it that has more
// unread messages than its rail badge counts, then the lock screen; then an agent paired
// without end-to-end keys over the relay, with the same long names, without and with a chosen model
// of a long name, the sidebar closed and open, with an approval waiting (its badge on the rail),
// during a call (the overlay in both modes, and the pill) and gone offline. In each, no control,
// pill, badge, key hint or icon of the header, the rail, the sidebar's head, the composer, the call
// or the lock card lies over another or is cut, and the call's overlay shows its buttons without
// being scrolled. The states are walked in two program starts; the pictures are kept in
// build/test-artifacts/screen-states/.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { hashAppLockPin } from "../../ui/dialogs/appLockPin";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TestHome, TYPE_INTO } from "./harness";
import { LAYOUT_FAULTS, type LayoutRules } from "./layoutFaults";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "screen-states");
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const SIDEBAR_BUTTON = 'button[aria-label="Переключить панель сессий"]';
const CALL_BUTTON = '.orv-header-actions button[title="Живой голос"]';
const LONG_AGENT = "Ассистент ночной сборки и проверки выпусков";
const LONG_TITLE = "Разбор падений интеграционных тестов после обновления зависимостей";
const LONG_MODEL = "peer-reasoning-large-extended-context-20250219";
const PIN = "4711";
/** More messages than the rail's badge counts: it shows "99+". */
const UNREAD_MESSAGES = 120;

const RULES: LayoutRules = {
  rows: [
    ".orv-chat-header",
    ".orv-rail-agents",
    ".orv-rail-footer",
    ".orv-sidebar-head",
    ".orv-composer-bar",
    ".orv-voice-pill",
    ".orv-voice-modal-footer",
    ".orv-voice-modal-header",
    ".orv-applock-card",
  ],
  labels: [
    ".orv-chat-header",
    ".orv-rail-footer",
    ".orv-sidebar-top",
    ".orv-composer-bar",
    ".orv-voice-pill",
    ".orv-voice-backdrop",
    ".orv-approval-card",
    ".orv-applock-card",
  ],
  singleLines: [".orv-composer-hint"],
  insideWindow: [],
  hints: [],
  wrapsAlone: [".orv-approval-title"],
  unscrolled: [".orv-voice-modal"],
  badges: [".orv-rail-badge", ".orv-session-unread"],
};

/** Whether the session sidebar shows. */
const SIDEBAR_SHOWN = `return document.querySelector(".orv-sidebar") !== null;`;

describe("every screen whole in the states a person meets, in the real program", () => {
  const suite = usePeerSuite({ pulse: true, folder: ARTIFACTS, behaviour: { agentName: LONG_AGENT } });
  const { running } = suite;

  /** Starts the program with a pairing link and confirms it; answers the page once the agent is online. */
  async function paired(link: string, pageScript?: string): Promise<{ page: PageDriver; app: DesktopProcess }> {
    const home = (running.home = new TestHome());
    const app = (running.app = await DesktopProcess.launch(home, { args: [link], relayUrls: suite.relayUrls(), env: suite.pulse.env, pageScript }));
    const page = (running.driver = await PageDriver.attach(app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`, 30_000);
    return { page, app };
  }

  /** Photographs the state at both sizes in every theme and gathers its faults under `name-size-theme`. */
  async function walk(app: DesktopProcess, page: PageDriver, name: string, faults: Record<string, string[]>): Promise<void> {
    await photographSizesAndThemes(app, page, ARTIFACTS, name, async () => {
      await page.stillFrame();
      const found = await page.execute<string[]>(LAYOUT_FAULTS, RULES);
      const at = await page.execute<string>(`return innerWidth + "x" + innerHeight + "-" + document.documentElement.dataset.theme;`);
      if (found.length > 0) faults[`${name}-${at}`] = found;
    });
  }

  /** Opens or closes the session sidebar. */
  async function setSidebar(page: PageDriver, open: boolean): Promise<void> {
    if ((await page.execute<boolean>(SIDEBAR_SHOWN)) !== open) await page.click(SIDEBAR_BUTTON);
    await page.waitFor(`return (() => { ${SIDEBAR_SHOWN} })() === arguments[0];`, 20_000, open);
  }

  /** Sends the long message that names the session, and waits for the agent's answer. */
  async function nameSession(page: PageDriver): Promise<void> {
    expect(await page.execute(TYPE_INTO, COMPOSER, LONG_TITLE)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    await page.waitFor(`return document.querySelectorAll(".orv-msg-row").length >= 2;`, 20_000);
  }

  it(
    "keeps the header whole for an end-to-end agent on the local network with long names, the rail badge of a second agent with many unread messages whole, and the lock screen whole",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      const { ticket, spk } = suite.peer.agent.createTicket({ v2: true });
      const link = `orv://connect?${new URLSearchParams({ server: suite.peer.directUrl, ticket, spk: spk ?? "", agentName: LONG_AGENT }).toString()}`;
      const settings = { appLockEnabled: false, appLockPinHash: await hashAppLockPin(PIN) };
      const { page, app } = await paired(link, `localStorage.setItem("desktop.settings", ${JSON.stringify(JSON.stringify(settings))});`);
      await nameSession(page);
      const faults: Record<string, string[]> = {};
      for (const open of [false, true]) {
        await setSidebar(page, open);
        await walk(app, page, `lan-${open ? "sidebar" : "alone"}`, faults);
      }

      // a second agent, paired through the dialog's link tab, writes more than the badge counts while the first is on screen
      await page.click('button[aria-label="Подключить агента"]');
      await page.waitFor(CLICK_BUTTON, 20_000, "Ссылка orv://");
      await page.waitFor(`return document.querySelector("#orv-link-textarea") !== null;`, 20_000);
      expect(await page.execute(TYPE_INTO, "#orv-link-textarea", suite.peer.pairingLink().link)).toBe(true);
      await page.waitFor(CLICK_BUTTON, 20_000, "Подключить", "form");
      await page.waitFor(`return document.querySelectorAll(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)").length === 2;`, 30_000);
      await page.click(".orv-rail-item");
      await page.waitFor(`return document.querySelector(".orv-rail-item")?.classList.contains("is-active") === true;`, 20_000);
      const second = [...suite.peer.agent.devices.keys()][1]!;
      for (let i = 1; i <= UNREAD_MESSAGES; i += 1) talk.say(second, `Сообщение ${i}`);
      await page.waitFor(`return document.querySelectorAll(".orv-rail-item")[1]?.querySelector(".orv-rail-badge")?.textContent === "99+";`, 30_000);
      await walk(app, page, "background-unread", faults);

      await page.click('button[aria-label="Настройки"]');
      expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
      expect(await page.waitFor(CLICK_BUTTON, 20_000, "Заблокировать сейчас", ".orv-applock-settings")).toBe(true);
      await page.waitFor(`return document.querySelector(".orv-applock-overlay") !== null;`, 20_000);
      await walk(app, page, "locked", faults);
      expect(faults).toEqual({});
    },
    loadScaledMs(600_000),
  );

  it(
    "keeps the header, rail and call whole for an agent without end-to-end keys on the relay, with long names, a model, an approval, a call and offline",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      const { ticket } = suite.peer.agent.createTicket({ relay: suite.peer.relay.url });
      const link = `orv://pair?${new URLSearchParams({ ticket, relay: suite.peer.relay.url, agentName: LONG_AGENT }).toString()}`;
      const { page, app } = await paired(link);
      await page.waitFor(`return document.querySelector(".orv-protection-pill") !== null;`, 20_000);
      await nameSession(page);
      const faults: Record<string, string[]> = {};

      for (const open of [false, true]) {
        await setSidebar(page, open);
        await walk(app, page, `plain-${open ? "sidebar" : "alone"}`, faults);
      }
      const session = suite.peer.agent.sessions.at(-1)!;
      session.send({ t: "state", model: LONG_MODEL });
      await page.waitFor(`return document.querySelector(".orv-model-pill-name")?.textContent === arguments[0];`, 20_000, LONG_MODEL);
      for (const open of [true, false]) {
        await setSidebar(page, open);
        await walk(app, page, `plain-model-${open ? "sidebar" : "alone"}`, faults);
      }

      const approval = { t: "approval", id: "ap-states", description: LONG_TITLE, choices: [{ label: "Да", data: "appr:ap-states:once" }] };
      expect(talk.push(session.deviceId ?? "", approval)).toBe(true);
      await page.waitFor(`return document.querySelector('[data-approval-id="ap-states"]') !== null;`, 20_000);
      await page.execute(`const stream = document.querySelector(".orv-chat-stream"); stream.scrollTop = stream.scrollHeight; return true;`);
      await walk(app, page, "plain-approval", faults);

      await page.click(CALL_BUTTON);
      await page.waitFor(`return document.querySelector(".orv-voice-backdrop") !== null;`, 20_000);
      await walk(app, page, "call-overlay", faults);
      // push-to-talk adds the hold button to the stage
      expect(await page.execute(CLICK_BUTTON, "Push-to-Talk", ".orv-voice-segmented")).toBe(true);
      await page.waitFor(`return document.querySelector(".orv-voice-ptt-hold") !== null;`, 20_000);
      await walk(app, page, "call-overlay-ptt", faults);
      await page.click('.orv-voice-backdrop button[aria-label="Свернуть в мини-пилюлю"]');
      await page.waitFor(`return document.querySelector(".orv-voice-pill") !== null;`, 20_000);
      await page.click('.orv-voice-pill button[aria-label="Заглушить микрофон"]');
      await page.waitFor(`return document.querySelector(".orv-voice-pill.is-muted") !== null;`, 20_000);
      await walk(app, page, "call-pill", faults);
      await page.click(".orv-voice-pill .orv-voice-pill-btn.is-danger");
      await page.waitFor(`return document.querySelector(".orv-voice-pill") === null;`, 20_000);

      await suite.peer.agent.stop();
      await page.waitFor(`return document.querySelector(".orv-chat-header .orv-transport-pill.tone-offline") !== null;`, 60_000);
      await walk(app, page, "plain-offline", faults);
      expect(faults).toEqual({});
    },
    loadScaledMs(900_000),
  ); // some fifty screens, each drawn and photographed: minutes on a busy machine
});
