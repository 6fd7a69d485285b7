// The tooltips of the main window are the page engine's own (the toolkit's tooltip windows for the
// page's `title` attributes): each shows, with its text, while the pointer rests on its target, and
// goes as soon as the target is clicked and stays gone while the pointer is left where it is. Real X
// pointer input, no window manager.
import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { CLICK_BUTTON, sleep, TYPE_INTO, type PageDriver } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { captureWindowDump, decodeXwd } from "./screenCapture";
import { findWindow, leftButton, movePointer, windowPosition } from "./xInput";

/** The program's tooltip windows that are mapped now. */
function mappedTooltips(pid: number): string[] {
  const search = spawnSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", ".*"], { encoding: "utf8" });
  return search.stdout
    .split("\n")
    .filter(Boolean)
    .filter((id) => spawnSync("xprop", ["-id", id, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" }).stdout.includes("_NET_WM_WINDOW_TYPE_TOOLTIP"));
}

/** The program's tooltip windows on screen, each with the number of colours it shows. */
async function shownTooltips(pid: number): Promise<number[]> {
  const colours: number[] = [];
  for (const id of mappedTooltips(pid)) {
    const raster = decodeXwd(await captureWindowDump(id).catch(() => Buffer.alloc(0)));
    const seen = new Set<number>();
    for (let at = 0; at < raster.rgba.length; at += 4) seen.add((raster.rgba[at]! << 16) | (raster.rgba[at + 1]! << 8) | raster.rgba[at + 2]!);
    colours.push(seen.size);
  }
  return colours;
}

/** The centre of the element a script answers, in the page's coordinates. */
const CENTRE = `const element = (() => { TARGET })(); if (!element) return null; const box = element.getBoundingClientRect(); return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`;

const ESCAPE = (page: PageDriver) => page.pressKey("\uE00C");

const TARGETS: { name: string; find: string; before?: (page: PageDriver) => Promise<void>; after?: (page: PageDriver) => Promise<void> }[] = [
  { name: "a rail tile", find: `return document.querySelector(".orv-rail-item");` },
  { name: "Новый диалог", find: `return [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Новый диалог"));` },
  {
    name: "an inspector tab",
    find: `return document.querySelector('.orv-ins-tab[data-tab="files"]');`,
    before: (page) => page.click('.orv-header-actions button[title="Инспектор (Cmd/Ctrl+I)"]'),
  },
  { name: "the model pill", find: `return document.querySelector(".orv-model-pill");`, after: ESCAPE },
  { name: "Живой голос", find: `return document.querySelector('.orv-header-actions button[title="Живой голос"]');`, after: ESCAPE },
];

/**
 * The targets after whose click a tooltip was reported coming back 3–10 s later. They are
 * clicked in this order: the code card's button before "Новый диалог" leaves its conversation, and
 * the call last (nothing follows it that its overlay would cover).
 */
const CLICKED_TARGETS: { name: string; find: string; after?: (page: PageDriver) => Promise<void> }[] = [
  { name: "В инспектор", find: `return [...document.querySelectorAll(".orv-code-toolbar button")].find((b) => b.textContent.trim() === "В инспектор");` },
  { name: "the settings icon", find: `return document.querySelector('.orv-rail-action[title="Настройки"]');`, after: ESCAPE },
  { name: "the channels icon", find: `return document.querySelector('.orv-rail-action[title="Внешние каналы"]');`, after: ESCAPE },
  { name: "Новый диалог", find: `return [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Новый диалог"));` },
  { name: "Живой голос", find: `return document.querySelector('.orv-header-actions button[title="Живой голос"]');`, after: ESCAPE },
];

/**
 * How long a clicked target is watched for its tooltip's return: the latest return reported came
 * 10 s after the click. Absence has no event to wait for, so the watch is this long and no longer.
 */
const STAYS_GONE_MS = 12_000;

/** Polls until the program maps a tooltip window, for up to 3 s; answers whether one mapped. */
async function tooltipMaps(pid: number): Promise<boolean> {
  for (let tries = 0; tries < 30; tries += 1) {
    await sleep(100);
    if (mappedTooltips(pid).length > 0) return true;
  }
  return false;
}

describe("tooltips in the real program", () => {
  const suite = usePeerSuite();

  it("a tooltip shows its text while the pointer rests on its target and goes when the target is clicked", async () => {
    const page = await suite.launchPaired();
    const app = suite.running.app!;
    const mainWindow = findWindow(app.programPid(), "Orv Desktop");
    if (mainWindow === null) throw new Error("no main window");
    const origin = windowPosition(mainWindow);
    const seen: Record<string, { hovered: string; clicked: number[] }> = {};
    for (const target of TARGETS) {
      await target.before?.(page);
      const centre = await page.waitFor<{ x: number; y: number }>(CENTRE.replace("TARGET", target.find), 20_000);
      movePointer({ x: origin.x + centre.x, y: origin.y + centre.y });
      const hovered = await (async () => {
        for (let tries = 0; tries < 30; tries += 1) {
          await sleep(100);
          const shown = await shownTooltips(app.programPid());
          if (shown.length > 0) return shown;
        }
        return [];
      })();
      leftButton(true);
      leftButton(false);
      // the pointer stays; whatever the click opened has drawn meanwhile
      const clicked: number[] = [];
      for (let look = 0; look < 4; look += 1) {
        await sleep(300);
        clicked.push(...(await shownTooltips(app.programPid())));
      }
      // one tooltip with text in it: more than its background, its border and its corners
      seen[target.name] = { hovered: hovered.length === 1 && hovered[0]! > 20 ? "one, with text" : JSON.stringify(hovered), clicked };
      await target.after?.(page);
      movePointer({ x: origin.x + 700, y: origin.y + 500 });
      await sleep(300);
    }
    expect(seen).toEqual(Object.fromEntries(TARGETS.map((target) => [target.name, { hovered: "one, with text", clicked: [] }])));
  });

  it("a clicked target's tooltip stays gone while the pointer rests on the target", async () => {
    suite.peer.agent.enableConversations();
    const page = await suite.launchPaired();
    await page.execute(TYPE_INTO, 'textarea[aria-label="Поле ввода сообщения"]', "Вот код:\n```python\nprint('привет')\n```");
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    const pid = suite.running.app!.programPid();
    const mainWindow = findWindow(pid, "Orv Desktop");
    if (mainWindow === null) throw new Error("no main window");
    const origin = windowPosition(mainWindow);
    const seen: Record<string, { hovered: boolean; gone: boolean; backAfterMs: number | null }> = {};
    for (const target of CLICKED_TARGETS) {
      const centre = await page.waitFor<{ x: number; y: number }>(CENTRE.replace("TARGET", target.find), 20_000);
      movePointer({ x: origin.x + centre.x, y: origin.y + centre.y });
      const hovered = await tooltipMaps(pid);
      leftButton(true);
      leftButton(false);
      const clickedAt = Date.now();
      // the click hides the tooltip; the watch for its return starts once it is gone
      let gone = false;
      while (!gone && Date.now() - clickedAt < 3000) {
        gone = mappedTooltips(pid).length === 0;
        if (!gone) await sleep(50);
      }
      let backAfterMs: number | null = null;
      while (gone && backAfterMs === null && Date.now() - clickedAt < STAYS_GONE_MS) {
        await sleep(250);
        if (mappedTooltips(pid).length > 0) backAfterMs = Date.now() - clickedAt;
      }
      seen[target.name] = { hovered, gone, backAfterMs };
      await target.after?.(page);
      movePointer({ x: origin.x + 700, y: origin.y + 500 });
    }
    expect(seen).toEqual(Object.fromEntries(CLICKED_TARGETS.map((target) => [target.name, { hovered: true, gone: true, backAfterMs: null }])));
  });
});
