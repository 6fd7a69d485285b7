// The window as a person lives it, in one program start against the test peer, with real X input
// where a person's keys matter: an approval answered with Alt+Y stays answered through a lock and an
// unlock and reaches the agent once; the alert strip takes a row above the workspace, stays under
// the pairing dialog and goes once the agent is connected again; and the settings drawer removes
// the agent after asking, for good. Pictures of each screen in every theme and both window sizes go
// to build/screenshots/window-life/.
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { hashAppLockPin } from "../../ui/dialogs/appLockPin";
import type { AgentConversations } from "../peer/agentConversation";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, sleep, TYPE_INTO } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";
import { findWindow, focusWindow, pressKeys, resizeWindow, typeText } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";

const SHOTS = join(BUILD_DIR, "screenshots", "window-life");
const PIN = "4711";
const SIZES = [
  [1280, 820],
  [860, 580],
] as const;
const SETTLED = `return document.querySelector(".orv-approval-settled")?.textContent ?? null;`;
const ONLINE = `const rows = (() => { ${LISTED_AGENTS} })(); return rows.length === 1 && rows[0] === "Пир|в сети";`;
const OFFLINE = `const rows = (() => { ${LISTED_AGENTS} })(); return rows.length === 1 && rows[0] === "Пир|не в сети";`;
/** The alert strip's box and the boxes of what it must never lie over, as [top, bottom] pairs. */
const STRIP_PLACE = `
const box = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.top), Math.round(r.bottom)]; };
const strip = document.querySelector(".orv-alert-strip");
return strip && { strip: box(strip), shell: box(document.querySelector(".orv-shell")), pill: box(document.querySelector(".orv-model-pill")) };`;

describe("the window as a person lives it", () => {
  const suite = usePeerSuite({ folder: SHOTS, runPerTest: false });
  const { running } = suite;
  let page: PageDriver;
  let mainWindow: string;
  let talk: AgentConversations;

  const callbacks = () => suite.peer.agent.sessions.flatMap((session) => session.framesOf("cb"));
  /** Every theme at both sizes; the window is left at 1280x820 in the dark theme. */
  const pictures = (name: string) => photographSizesAndThemes(running.app!, page, SHOTS, name);

  beforeAll(async () => {
    talk = suite.peer.agent.enableConversations();
    page = await suite.launchPaired();
    // A PIN stored earlier, with the lock itself off: the window starts unlocked and can lock.
    const settings = { appLockEnabled: false, appLockPinHash: await hashAppLockPin(PIN) };
    await page.reload(`localStorage.setItem("desktop.settings", JSON.stringify(arguments[0]))`, settings);
    await page.waitFor(ONLINE, 30_000);
    const found = findWindow(running.app!.programPid(), "Orv Desktop", { mappedOnly: true });
    if (found === null) throw new Error("no main window");
    mainWindow = found;
  }, loadScaledMs(120_000));

  it("an approval answered with Alt+Y stays answered through a lock and reaches the agent once", { timeout: loadScaledMs(120_000) }, async () => {
    const deviceId = [...suite.peer.agent.devices.keys()][0]!;
    const approval = {
      t: "approval",
      id: "ap-life",
      description: "Удалить каталог сборки?",
      command: "rm -rf build",
      choices: [
        { label: "Разрешить", data: "appr:ap-life:once" },
        { label: "Отклонить", data: "appr:ap-life:deny" },
      ],
    };
    expect(talk.push(deviceId, approval)).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-approval-card .orv-btn-approve") !== null;`, 20_000);
    focusWindow(mainWindow);
    pressKeys("alt+y");
    expect(await page.waitFor(SETTLED, 10_000)).toBe("✓ Разрешено на один запуск");
    await expect.poll(() => callbacks().map((frame) => frame.data), { timeout: 10_000 }).toEqual(["appr:ap-life:once"]);
    // the agent's confirmation arrives and the rail's badge is gone
    await page.waitFor(`return document.querySelector(".orv-rail-badge") === null;`, 10_000);
    await pictures("answered-card");

    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Заблокировать сейчас", ".orv-applock-settings")).toBe(true);
    await page.waitFor(`return document.activeElement?.getAttribute("aria-label") === "PIN-код разблокировки";`, 20_000);
    focusWindow(mainWindow);
    typeText(PIN);
    pressKeys("Return");
    await page.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);

    expect(await page.execute(SETTLED)).toBe("✓ Разрешено на один запуск");
    expect(await page.execute(`return document.querySelectorAll(".orv-approval-actions button").length;`)).toBe(0);
    focusWindow(mainWindow);
    pressKeys("alt+y");
    await sleep(1500);
    expect(callbacks()).toHaveLength(1);
    expect(await page.execute(`return document.querySelector(".orv-alert-strip") === null;`)).toBe(true);
  });

  it("the alert strip lies over nothing, stays under the pairing dialog and goes once the agent is back", { timeout: loadScaledMs(180_000) }, async () => {
    const agent = suite.peer.agent;
    agent.behaviour.refuseHello = "busy";
    for (const session of agent.sessions) session.socket.terminate();
    await page.waitFor(OFFLINE, 30_000);
    expect(await page.execute(TYPE_INTO, 'textarea[aria-label="Поле ввода сообщения"]', "пока нет связи")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    expect(await page.waitFor(`return document.querySelector(".orv-alert-strip")?.textContent;`, 10_000)).toBe("Error: Агент не подключён ×");
    for (const [width, height] of SIZES) {
      resizeWindow(mainWindow, width, height);
      await sleep(300);
      const place = await page.execute<{ strip: number[]; shell: number[]; pill: number[] }>(STRIP_PLACE);
      // the strip ends where the workspace begins, above the header's model pill
      expect(place.strip[1]).toBeLessThanOrEqual(place.shell[0]!);
      expect(place.strip[1]).toBeLessThanOrEqual(place.pill[0]!);
    }
    resizeWindow(mainWindow, 1280, 820);
    await pictures("alert-strip");

    await page.click('button[aria-label="Подключить агента"]');
    await page.waitFor(`return document.querySelector(".orv-ps-modal") !== null;`, 20_000);
    // whatever lies at the strip's middle is the dialog's backdrop, not the strip
    const onTop = await page.execute<string>(`
      const r = document.querySelector(".orv-alert-strip").getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).className;`);
    expect(onTop).not.toContain("orv-alert-strip");
    await pictures("alert-under-pairing");
    await page.pressKey("\uE00C");
    await page.waitFor(`return document.querySelector(".orv-ps-modal") === null;`, 20_000);

    agent.behaviour.refuseHello = null;
    await page.waitFor(ONLINE, 90_000);
    await page.waitFor(`return document.querySelector(".orv-alert-strip") === null;`, 10_000);
  });

  it("the settings drawer removes the agent after asking, and it stays removed after a restart", { timeout: loadScaledMs(120_000) }, async () => {
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Устройства (1)", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Удалить агента", ".orv-ps-drawer")).toBe(true);
    await page.waitFor(`return document.querySelector("[aria-label='Подтверждение удаления агента']") !== null;`);
    await pictures("remove-agent-question");
    expect(await page.execute(CLICK_BUTTON, "Подтвердить удаление", ".orv-ps-drawer")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-rail-item") === null && document.querySelector(".orv-ps-drawer") === null;`, 20_000);
    await pictures("agent-removed");

    // WebKit writes the page's storage to disk a moment after a change, not at once.
    await sleep(3000);
    await running.driver?.close();
    await running.app?.stop();
    running.app = await DesktopProcess.launch(running.home!, { relayUrls: suite.relayUrls() });
    page = running.driver = await PageDriver.attach(running.app);
    await page.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    await sleep(2000);
    expect(await page.execute(`return document.querySelectorAll(".orv-rail-item").length;`)).toBe(0);
  });
});
