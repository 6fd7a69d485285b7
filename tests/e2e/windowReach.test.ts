// What stays in reach in the real program's main window, at its real sizes and in every theme, with
// the session sidebar and the inspector open: the header keeps the connection state and the way to
// the model picker however narrow it gets; the settings drawer's tab strip keeps the selected tab
// whole, moves under a plain wheel and shows that more tabs follow; the save dialog is modal over the
// window and one at a time. The pictures are kept in build/test-artifacts/window-reach/.
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, sleep, TYPE_INTO, type PageDriver } from "./harness";
import { LAYOUT_FAULTS, type LayoutRules } from "./layoutFaults";
import { usePeerSuite } from "./peerSuite";
import { MAIN_SIZES, THEMES } from "./themeShots";
import { findWindow, focusWindow, leftButton, movePointer, pressKeys, resizeWindow, turnWheel, windowPosition } from "./xInput";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "window-reach");
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const CODE_MESSAGE = "Вот код:\n```python\nprint('привет')\n```";
const RULES: LayoutRules = {
  rows: [".orv-chat-header", ".orv-ps-tabs", ".orv-ins-tabs"],
  labels: [".orv-chat-header", ".orv-ps-drawer", ".orv-ins-header"],
  singleLines: [],
  insideWindow: [],
  hints: [],
  wrapsAlone: [],
};

/** What the header shows of the agent: each part's box and whether it is drawn whole. */
const HEADER_PARTS = `
const header = document.querySelector(".orv-chat-header");
const headerBox = header.getBoundingClientRect();
const part = (selector) => {
  const element = header.querySelector(selector);
  if (!element) return null;
  const box = element.getBoundingClientRect();
  const shown = getComputedStyle(element).display !== "none" && box.width > 0;
  const actions = header.querySelector(".orv-header-actions").getBoundingClientRect();
  const whole = box.left >= headerBox.left - 0.5 && box.right <= actions.left + 0.5 && element.scrollWidth <= element.clientWidth + 1;
  return { shown, whole, width: Math.round(box.width), title: element.getAttribute("title") };
};
return { width: Math.round(headerBox.width), transport: part(".orv-transport-pill"), model: part(".orv-model-pill"), name: part(".orv-header-agent-name") };`;

/** The program's save dialogs on screen: each X window with the window it is transient for and its state. */
function shownSaveDialogs(pid: number): { id: string; transientFor: string | null; modal: boolean }[] {
  const search = spawnSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", ".*"], { encoding: "utf8" });
  return search.stdout
    .split("\n")
    .filter(Boolean)
    .flatMap((id) => {
      const props = spawnSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR", "_NET_WM_STATE"], { encoding: "utf8" }).stdout;
      if (!props.includes("_NET_WM_WINDOW_TYPE_DIALOG")) return [];
      const owner = /WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)/.exec(props)?.[1];
      return [{ id, transientFor: owner === undefined ? null : String(Number(owner)), modal: props.includes("_NET_WM_STATE_MODAL") }];
    });
}

const SAVE_BUTTON = `return [...document.querySelectorAll(".orv-ins-root button")].find((b) => b.textContent.trim() === "Сохранить на диск");`;

interface StripFacts {
  wholeTabs: string[];
  scrollLeft: number;
  overflow: number;
  before: boolean;
  after: boolean;
  activeWhole: boolean;
  centre: { x: number; y: number };
}

/**
 * The settings strip: its scroll, whether its ends fade, the selected tab's box against the strip's,
 * and the tabs drawn whole within it.
 */
const STRIP = `
const strip = document.querySelector(".orv-ps-tabs");
const box = strip.getBoundingClientRect();
const tab = strip.querySelector(".orv-ps-tab.is-active").getBoundingClientRect();
const whole = [...strip.querySelectorAll(".orv-ps-tab")].filter((each) => {
  const at = each.getBoundingClientRect();
  return at.left >= box.left - 0.5 && at.right <= box.right + 0.5 && each.scrollWidth <= each.clientWidth + 1;
});
return {
  wholeTabs: whole.map((each) => each.textContent.trim()),
  scrollLeft: Math.round(strip.scrollLeft),
  overflow: strip.scrollWidth - strip.clientWidth,
  before: strip.classList.contains("has-more-before"),
  after: strip.classList.contains("has-more-after"),
  activeWhole: tab.left >= box.left + 27 || strip.scrollLeft === 0 ? tab.right <= box.right - 27 || strip.scrollLeft >= strip.scrollWidth - strip.clientWidth - 1 : false,
  centre: { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) },
};`;

describe("what stays in reach in the main window", () => {
  const suite = usePeerSuite({ folder: ARTIFACTS });

  async function openConversationWithInspector(): Promise<{ page: PageDriver; mainWindow: string }> {
    suite.peer.agent.enableConversations();
    const page = await suite.launchPaired();
    await page.execute(TYPE_INTO, COMPOSER, CODE_MESSAGE);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    await page.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "В инспектор");`, 20_000);
    expect(await page.execute(CLICK_BUTTON, "В инспектор")).toBe(true);
    await page.waitFor(
      `return document.querySelector(".orv-ins-root") !== null && document.querySelector(".orv-sidebar, .orv-session-sidebar") !== null;`,
      20_000,
    );
    const mainWindow = findWindow(suite.running.app!.programPid(), "Orv Desktop");
    if (mainWindow === null) throw new Error("no main window");
    return { page, mainWindow };
  }

  async function look(page: PageDriver, name: string): Promise<string[]> {
    await page.executeAsync(
      `const done = arguments[0]; document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`,
    );
    await sleep(300); // the compositor draws the frame a moment after the page has laid it out
    writeFileSync(join(ARTIFACTS, `${name}.png`), await page.screenshotPng());
    return page.execute<string[]>(LAYOUT_FAULTS, RULES);
  }

  it("keeps the connection state, the model picker and every settings tab in reach at both sizes, in every theme", async () => {
    const { page, mainWindow } = await openConversationWithInspector();
    const faults: Record<string, string[]> = {};
    const headers: Record<string, unknown> = {};
    const strips: Record<string, unknown> = {};
    for (const [width, height] of MAIN_SIZES) {
      resizeWindow(mainWindow, width, height);
      await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
      for (const theme of THEMES) {
        const at = `${width}x${height}-${theme}`;
        await page.execute(`document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, theme);
        const found = await look(page, `${at}-header`);
        if (found.length > 0) faults[`${at}-header`] = found;
        const header = await page.execute<Record<string, { shown: boolean; whole: boolean; title: string | null } | null>>(HEADER_PARTS);
        headers[at] = {
          transport: header.transport?.shown && header.transport.whole ? header.transport.title?.replace(/ · \d+ мс$/, "") : "gone",
          model: header.model?.shown && header.model.whole ? header.model.title : "gone",
        };

        // the settings drawer, its last tab selected
        await page.click('button[aria-label="Настройки"]');
        await page.waitFor(`return document.querySelector(".orv-ps-tabs") !== null;`);
        expect(await page.execute(CLICK_BUTTON, "Безопасность", ".orv-ps-tabs")).toBe(true);
        await sleep(100);
        const selected = await page.execute<StripFacts>(STRIP);
        const drawerFaults = await look(page, `${at}-settings-last-tab`);
        if (drawerFaults.length > 0) faults[`${at}-settings-last-tab`] = drawerFaults;
        expect(await page.execute(CLICK_BUTTON, "Оформление", ".orv-ps-tabs")).toBe(true);
        await sleep(100);
        const first = await page.execute<StripFacts>(STRIP);
        await look(page, `${at}-settings-first-tab`);
        // a plain wheel over the strip moves it to its end
        const origin = windowPosition(mainWindow);
        movePointer({ x: origin.x + first.centre.x, y: origin.y + first.centre.y });
        await turnWheel("down", 5, 40);
        await page.waitFor(
          `const strip = document.querySelector(".orv-ps-tabs"); return strip.scrollWidth - strip.clientWidth <= 1 || strip.scrollLeft > 0;`,
          10_000,
        );
        const wheeled = await page.execute<StripFacts>(STRIP);
        strips[at] = {
          lastSelected: { whole: selected.activeWhole, fades: [selected.before, selected.after], wholeTabs: selected.wholeTabs },
          firstSelected: { whole: first.activeWhole, fades: [first.before, first.after], wholeTabs: first.wholeTabs },
          wheeled: first.overflow > 1 ? wheeled.scrollLeft === wheeled.overflow && wheeled.before && !wheeled.after : "all fit",
        };
        await page.pressKey("\uE00C");
        await page.waitFor(`return document.querySelector(".orv-ps-drawer") === null;`);
      }
    }
    await page.execute(`document.documentElement.setAttribute("data-theme", "warm-dark"); return true;`);

    const everywhere = <T>(value: T) => Object.fromEntries(MAIN_SIZES.flatMap(([w, h]) => THEMES.map((theme) => [`${w}x${h}-${theme}`, value])));
    expect(headers).toEqual(everywhere({ transport: "Relay RU", model: "Выбрать модель и уровень размышлений" }));
    // the drawer is 560 px at both sizes: its four tabs fit once they drop their glyphs, so none is cut
    const tabs = ["Оформление", "Устройства (1)", "Клавиатура и ввод", "Безопасность"];
    expect(strips).toEqual(
      everywhere({
        lastSelected: { whole: true, fades: [false, false], wholeTabs: tabs },
        firstSelected: { whole: true, fades: [false, false], wholeTabs: tabs },
        wheeled: "all fit",
      }),
    );
    expect(faults).toEqual({});
  });

  it("opens one save dialog, modal over the main window; a click while it is open does nothing, and closing it gives the button back", async () => {
    const { page, mainWindow } = await openConversationWithInspector();
    const pid = suite.running.app!.programPid();
    const origin = windowPosition(mainWindow);
    const centre = await page.execute<{ x: number; y: number }>(
      `const button = (() => { ${SAVE_BUTTON} })(); const box = button.getBoundingClientRect(); return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    );
    const clickSave = async () => {
      movePointer({ x: origin.x + centre.x, y: origin.y + centre.y });
      await sleep(100);
      leftButton(true);
      leftButton(false);
    };
    await clickSave();
    const waitForDialogs = async (count: number) => {
      for (let tries = 0; tries < 100; tries += 1) {
        const dialogs = shownSaveDialogs(pid);
        if (dialogs.length === count) return dialogs;
        await sleep(100);
      }
      return shownSaveDialogs(pid);
    };
    const [dialog] = await waitForDialogs(1);
    expect(dialog).toEqual({ id: expect.any(String), transientFor: mainWindow, modal: true });
    expect(await page.execute(`return (() => { ${SAVE_BUTTON} })().disabled;`)).toBe(true);

    // a second click, by the pointer and by the page itself, opens nothing more
    await clickSave();
    await page.execute(`(() => { ${SAVE_BUTTON} })().click(); return true;`);
    await sleep(1000);
    expect(shownSaveDialogs(pid).map((shown) => shown.id)).toEqual([dialog!.id]);

    focusWindow(dialog!.id);
    pressKeys("Escape");
    expect(await waitForDialogs(0)).toEqual([]);
    await page.waitFor(`return (() => { ${SAVE_BUTTON} })().disabled === false;`, 10_000);
    await sleep(1000);
    expect(shownSaveDialogs(pid)).toEqual([]);
  });
});
