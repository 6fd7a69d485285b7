// The settings drawer in the real program against the test peer: the rail's gear opens it, the
// agent's device list shows with this computer first, a confirmed revoke reaches the agent sealed,
// a chosen theme is kept after a restart, and Escape closes the drawer.
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, sleep, TestHome } from "./harness";
import { LAYOUT_FAULTS, type LayoutRules } from "./layoutFaults";
import { usePeerSuite } from "./peerSuite";
import { findWindow, resizeWindow } from "./xInput";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const DRAWER_OPEN = `return document.querySelector(".orv-ps-drawer") !== null;`;
const DRAWER_GONE = `return document.querySelector(".orv-ps-drawer") === null;`;
const VAULT_KEY_NOTE = `return document.querySelector(".orv-vault-key-note > span")?.textContent ?? null;`;
// The drawer's body scrolls: what lies below its fold is not out of the window.
const DRAWER_RULES: LayoutRules = { rows: [".orv-ps-tabs"], labels: [".orv-ps-drawer"], singleLines: [], insideWindow: [], hints: [], wrapsAlone: [] };
/** Clicks the enabled button labelled `label` in the device row named `name`. */
const CLICK_IN_ROW = `
const [name, label] = arguments;
const row = [...document.querySelectorAll(".orv-device-row")].find((r) => r.querySelector("strong").textContent === name);
const button = row && [...row.querySelectorAll("button")].find((b) => b.textContent.trim() === label && !b.disabled);
if (!button) return false;
button.click();
return true;`;

describe("the settings drawer in the real program", () => {
  // Sealed frames only: the agent refuses local-network plaintext.
  const suite = usePeerSuite({ behaviour: { allowLanPlaintext: false }, folder: SCREENSHOTS });
  const { running } = suite;

  async function launch(home: TestHome, args: string[] = []): Promise<PageDriver> {
    running.app = await DesktopProcess.launch(home, { args, relayUrls: suite.relayUrls() });
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    return running.driver;
  }

  const online = (page: PageDriver) =>
    page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return rows.length === 1 && rows[0] === "Пир|в сети";`, 30_000);

  it("lists and revokes devices, keeps a theme across a restart and closes on Escape", async () => {
    const home = (running.home = new TestHome());
    let page = await launch(home, [suite.peer.pairingLink().link]);
    await page.waitFor(CLICK_BUTTON, 20_000, "Подключить", "form");
    await online(page);
    suite.peer.agent.deviceList.others = [{ device_id: "d-phone", name: "Телефон", last_seen: Math.floor(Date.now() / 1000) - 120 }];

    await page.click('button[aria-label="Настройки"]');
    await page.waitFor(DRAWER_OPEN);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Устройства (2)", ".orv-ps-tabs")).toBe(true);
    const rows = await page.waitFor<string[]>(`
      const rows = [...document.querySelectorAll(".orv-device-row")];
      return rows.length === 2 && rows.map((row) => row.querySelector("strong").textContent + (row.classList.contains("is-current") ? "|current" : ""));`);
    expect(rows[1]).toBe("Телефон");
    expect(rows[0]).toMatch(/\|current$/);
    writeFileSync(join(SCREENSHOTS, "real-settings-devices.png"), await page.screenshotPng());

    expect(await page.execute(CLICK_IN_ROW, "Телефон", "Отозвать доступ")).toBe(true);
    expect(await page.waitFor(CLICK_IN_ROW, 10_000, "Телефон", "Подтвердить отзыв")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-ps-alert.is-ok") !== null;`);
    await expect.poll(() => suite.peer.agent.deviceList.revoked, { timeout: 10_000 }).toEqual(["d-phone"]);
    const revoke = suite.peer.agent.sessions.flatMap((session) => session.received).find((entry) => entry.frame.t === "device_revoke");
    expect(revoke).toEqual({ frame: { t: "device_revoke", device_id: "d-phone" }, sealed: true });

    expect(await page.execute(CLICK_BUTTON, "Оформление", ".orv-ps-tabs")).toBe(true);
    await page.click(".orv-theme-grid .orv-choice-card:nth-child(2)");
    expect(await page.waitFor(`return document.documentElement.dataset.theme === "light";`)).toBe(true);
    // The next frame is drawn a moment after the change.
    await sleep(800);
    writeFileSync(join(SCREENSHOTS, "real-settings-light.png"), await page.screenshotPng());
    await page.pressKey("\uE00C");
    await page.waitFor(DRAWER_GONE);

    // WebKit writes the page's storage to disk a moment after a change, not at once.
    await sleep(3000);
    await running.driver?.close();
    await running.app?.stop();
    page = await launch(home);
    await online(page);
    expect(await page.execute(`return document.documentElement.dataset.theme;`)).toBe("light");
    await sleep(800);
    writeFileSync(join(SCREENSHOTS, "real-settings-light-after-restart.png"), await page.screenshotPng());
  });
  it("says on the security tab while the vault's key lies beside the vault, and not once it has left", async () => {
    const home = (running.home = new TestHome());
    // A key left on disk by a run whose keyring did not answer in time.
    const keyFile = join(home.root, "config", "com.tavimor.desktop", "vault.key");
    mkdirSync(dirname(keyFile), { recursive: true, mode: 0o700 });
    writeFileSync(keyFile, randomBytes(32), { mode: 0o600 });
    const page = await launch(home);
    await page.click('button[aria-label="Настройки"]');
    await page.waitFor(DRAWER_OPEN);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    // The first ask is answered within the keyring's time-out: the key moved into a keyring that
    // answered, or the note says it is still on disk.
    await sleep(4000);
    const note = await page.execute<string | null>(VAULT_KEY_NOTE);
    expect(note === null ? "moved" : note).toBe(
      existsSync(keyFile)
        ? "Секреты хранятся без системного хранилища ключей: ключ шифрования лежит в файле рядом с ними. Он перейдёт в хранилище, как только оно ответит."
        : "moved",
    );

    const mainWindow = findWindow(running.app!.programPid(), "Orv Desktop");
    if (mainWindow === null) throw new Error("no main window");
    const faults: Record<string, string[]> = {};
    for (const [width, height] of [
      [1280, 820],
      [860, 580],
    ] as const) {
      resizeWindow(mainWindow, width, height);
      await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
      for (const theme of ["warm-dark", "light", "vice-sunset"]) {
        await page.execute(`document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, theme);
        await sleep(500);
        const name = `real-settings-security-${width}x${height}-${theme}`;
        writeFileSync(join(SCREENSHOTS, `${name}.png`), await page.screenshotPng());
        const found = await page.execute<string[]>(LAYOUT_FAULTS, DRAWER_RULES);
        if (found.length > 0) faults[name] = found;
      }
    }
    expect(faults).toEqual({});
  });
});
