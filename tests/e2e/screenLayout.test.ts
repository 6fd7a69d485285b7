// Every screen whole in the real program, at the windows' real sizes and in every theme: the main
// window at its default 1280 × 820 and its minimum 860 × 580 with the inspector closed and open on its
// preview tab (a conversation with code and table cards ending in an approval card, the sidebar
// open), the settings drawer, the pairing dialog,
// the call overlay and the header of an agent gone offline, and the quick launcher at its fixed
// 680 × 220. One program start serves every screen. In each, the controls of the header, the
// composer's row, the tab strips and the launcher must not cross one another or leave their row; no
// button, tab, pill, badge or key hint may be cut, clipped or stick out of its card, tooltip or not;
// the launcher shows its key hints; the composer's hint stays on one line and its empty field shows its
// whole placeholder, the approval's title wraps only on a line of its own, the call overlay shows its
// buttons without being scrolled, and the launcher's capsule ends inside its window. The pictures are kept
// in build/test-artifacts/screen-layout/.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, sleep, TestHome, TYPE_INTO } from "./harness";
import { LAYOUT_FAULTS, type LayoutRules } from "./layoutFaults";
import { usePeerSuite } from "./peerSuite";
import { findWindow, resizeWindow } from "./xInput";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "screen-layout");
const THEMES = ["warm-dark", "light", "vice-sunset"] as const;
const SIZES = [
  { width: 1280, height: 820 },
  { width: 860, height: 580 },
] as const;
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const HEADER_BUTTON = (title: string) => `.orv-header-actions button[title="${title}"]`;
const INSPECTOR_BUTTON = HEADER_BUTTON("Инспектор (Cmd/Ctrl+I)");
const CALL_BUTTON = HEADER_BUTTON("Живой голос");
/** A message whose own bubble carries a code card, and an HTML artifact for the preview tab. */
const CODE_MESSAGE = 'Проверьте страницу:\n```html\n<h1 class="title">Привет</h1>\n<p>Пример страницы</p>\n```';

/** A message with a table of three rows: its card's toolbar holds the row count and a button. */
const TABLE_MESSAGE =
  "Итоги сборки:\n| Шаг | Время | Итог |\n|---|---|---|\n| сборка | 41 с | готово |\n| тесты | 3 мин | готово |\n| упаковка | 12 с | готово |";
/** Scrolls the last table card into the middle of the conversation's view. */
const SHOW_TABLE = `const cards = document.querySelectorAll(".orv-md-table-card"); cards[cards.length - 1].scrollIntoView({ block: "center" }); return true;`;

/** An approval whose title and tag share the card's head. */
const APPROVAL_TITLE = "Удалить каталог сборки и собрать проект заново";
const APPROVAL_CHOICES = [
  { label: "Да", data: "appr:ap-layout:once" },
  { label: "Нет", data: "appr:ap-layout:deny" },
];

/** Scrolls the conversation to its end, where the approval card is. */
const SHOW_LATEST = `const stream = document.querySelector(".orv-chat-stream"); stream.scrollTop = stream.scrollHeight; return true;`;

const MAIN_RULES: LayoutRules = {
  rows: [".orv-chat-header", ".orv-composer-bar", ".orv-ins-tabs", ".orv-ins-title-row", ".orv-ps-tabs"],
  labels: [
    ".orv-chat-header",
    ".orv-composer-bar",
    ".orv-ins-header",
    ".orv-ps-drawer",
    ".orv-ps-backdrop",
    ".orv-voice-backdrop",
    ".orv-approval-card",
    ".orv-code-card",
    ".orv-md-table-card",
  ],
  singleLines: [".orv-composer-hint", ".orv-md-table-count"],
  insideWindow: [],
  hints: [],
  wrapsAlone: [".orv-approval-title"],
  placeholders: [".orv-composer-textarea"],
  unscrolled: [".orv-voice-modal"],
};
const LAUNCHER_RULES: LayoutRules = {
  rows: [".orv-ql-agent-bar", ".orv-ql-footer"],
  labels: [".orv-ql-capsule"],
  singleLines: [],
  insideWindow: [".orv-ql-capsule"],
  hints: [".orv-ql-kbd"],
  wrapsAlone: [],
};

describe("every screen whole in the real program", () => {
  const suite = usePeerSuite({ pulse: true, folder: ARTIFACTS });
  const { running } = suite;

  it(
    "lays out the main window's screens and the launcher without crossing or cut-off controls, in every theme and size",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      const home = (running.home = new TestHome());
      const app = (running.app = await DesktopProcess.launch(home, {
        args: [suite.peer.pairingLink().link],
        relayUrls: suite.relayUrls(),
        env: suite.pulse.env,
      }));
      const page = (running.driver = await PageDriver.attach(app));
      await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
      expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
      await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
      await page.execute(TYPE_INTO, COMPOSER, CODE_MESSAGE);
      expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
      await page.waitFor(`return document.querySelectorAll(".orv-msg-row").length >= 2;`, 20_000);
      await page.execute(TYPE_INTO, COMPOSER, TABLE_MESSAGE);
      expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
      await page.waitFor(`return document.querySelectorAll(".orv-msg-row .orv-md-table-card").length >= 2;`, 20_000);
      expect(talk.received.map((frame) => frame.text)).toEqual([CODE_MESSAGE, TABLE_MESSAGE]);
      const deviceId = suite.peer.agent.sessions.at(-1)?.deviceId ?? "";
      expect(talk.push(deviceId, { t: "approval", id: "ap-layout", description: APPROVAL_TITLE, choices: APPROVAL_CHOICES })).toBe(true);
      await page.waitFor(`return document.querySelector('[data-approval-id="ap-layout"] .orv-btn-approve') !== null;`, 20_000);
      const mainWindow = findWindow(app.programPid(), "Orv Desktop");
      if (mainWindow === null) throw new Error("no main window");

      const faults: Record<string, string[]> = {};
      /** Waits two drawn frames, keeps the picture and records the screen's faults under its name. */
      async function look(name: string, rules: LayoutRules = MAIN_RULES): Promise<void> {
        await page.executeAsync(
          `const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`,
        );
        await sleep(300); // the compositor draws the frame a moment after the page has laid it out
        writeFileSync(join(ARTIFACTS, `${name}.png`), await page.screenshotPng());
        const found = await page.execute<string[]>(LAYOUT_FAULTS, rules);
        if (found.length > 0) faults[name] = found;
      }
      const open = async (selector: string, shown: string) => {
        await page.click(selector);
        await page.waitFor(`return document.querySelector(arguments[0]) !== null;`, 20_000, shown);
      };
      const closeWithEscape = async (gone: string) => {
        await page.pressKey("\uE00C");
        await page.waitFor(`return document.querySelector(arguments[0]) === null;`, 20_000, gone);
      };

      for (const { width, height } of SIZES) {
        resizeWindow(mainWindow, width, height);
        await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
        for (const [index, theme] of THEMES.entries()) {
          const at = `${width}x${height}-${theme}`;
          // The theme is chosen the way a user does, in the settings drawer: that is the drawer's screen.
          await open('button[aria-label="Настройки"]', ".orv-ps-drawer");
          expect(await page.waitFor(CLICK_BUTTON, 20_000, "Оформление", ".orv-ps-tabs")).toBe(true);
          await page.click(`.orv-theme-grid .orv-choice-card:nth-child(${index + 1})`);
          await page.waitFor(`return document.documentElement.dataset.theme === arguments[0];`, 20_000, theme);
          await look(`${at}-settings-drawer`);
          await closeWithEscape(".orv-ps-drawer");

          await page.execute(SHOW_LATEST);
          await look(`${at}-workspace`);
          await open(INSPECTOR_BUTTON, ".orv-ins-tabs");
          expect(await page.waitFor(CLICK_BUTTON, 20_000, "Схемы и Превью", ".orv-ins-tabs")).toBe(true);
          await page.waitFor(`return document.querySelector(".orv-ins-tab.is-active")?.textContent.includes("Превью");`);
          await page.execute(SHOW_LATEST);
          await look(`${at}-inspector-preview`);
          // Both panes open: the narrowest stream, with the code and table cards in view.
          await page.execute(SHOW_TABLE);
          await look(`${at}-inspector-cards`);
          await page.click(INSPECTOR_BUTTON);
          await page.waitFor(`return document.querySelector(".orv-ins-root") === null;`);

          await open('button[aria-label="Подключить агента"]', ".orv-ps-backdrop");
          await look(`${at}-pairing`);
          await page.click('button[aria-label="Закрыть окно подключения"]');
          await page.waitFor(`return document.querySelector(".orv-ps-backdrop") === null;`);
        }
      }

      // The call overlay, with the theme switched on the page's root as the settings do.
      await open(CALL_BUTTON, ".orv-voice-backdrop");
      for (const { width, height } of SIZES) {
        resizeWindow(mainWindow, width, height);
        await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
        for (const theme of THEMES) {
          await page.execute(`document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, theme);
          await look(`${width}x${height}-${theme}-call-overlay`);
        }
      }
      await page.click(".orv-voice-backdrop .orv-voice-ctl-btn.is-danger");
      await page.waitFor(`return document.querySelector(".orv-voice-backdrop") === null;`);

      // The header of an agent gone offline, in each theme and size.
      await suite.peer.agent.stop();
      await page.waitFor(`return document.querySelector(".orv-chat-header .orv-transport-pill.tone-offline") !== null;`, 60_000);
      for (const { width, height } of SIZES) {
        resizeWindow(mainWindow, width, height);
        await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
        for (const theme of THEMES) {
          await page.execute(`document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, theme);
          await look(`${width}x${height}-${theme}-offline`);
        }
      }

      // The launcher, shown as a second start with --toggle does, is the session's other web view.
      expect(app.startAgain(home, ["--toggle"])).toBe(0);
      await app.waitForLine("mapped quick-launcher");
      const views = await page.windowHandles();
      const launcher = views.all.find((handle) => handle !== views.current);
      if (launcher === undefined) throw new Error(`no launcher web view among ${JSON.stringify(views)}`);
      await page.switchToWindow(launcher);
      await page.waitFor(`return document.querySelector(".orv-ql-agent-pill") !== null;`, 20_000);
      expect(await page.execute(`return [innerWidth, innerHeight];`)).toEqual([680, 220]);
      await look("launcher-680x220", LAUNCHER_RULES);
      await page.switchToWindow(views.current);

      expect(faults).toEqual({});
    },
    loadScaledMs(900_000),
  ); // some forty screens, each drawn and photographed: minutes on a busy machine
});
