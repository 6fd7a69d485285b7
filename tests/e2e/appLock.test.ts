// The app lock in the real program: a stored PIN hash starts the window locked, wrong PINs are
// counted, the right one unlocks (the stream at the newest of the rows that came meanwhile), a
// restart starts locked again, and while locked the quick launcher is given no agents. A refusal's error line moves nothing: the PIN field stays where the pointer
// left it. The lock screen is also photographed as WebKitGTK draws it, at both window sizes in every
// theme.
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { PIN_HASH_PREFIX, PIN_PBKDF2_ITERATIONS } from "../../ui/dialogs/appLockPin";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TestHome } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";

const SHOTS = join(BUILD_DIR, "screenshots", "applock");
const PIN = "4711";
/** Messages the agent sends while the window is locked. */
const WHILE_LOCKED_ROWS = 300;
const LOCK_FIELD = 'input[aria-label="PIN-код разблокировки"]';
const LOCKED = `return document.querySelector(".orv-applock-overlay") !== null && document.querySelector(".orv-shell") === null;`;
const UNLOCKED = `return document.querySelector(".orv-applock-overlay") === null && document.querySelector(".orv-shell") !== null;`;

/** Asks the main window for the launcher's agents over the windows' channel; answers their names. */
const LAUNCHER_AGENTS = `
const done = arguments[arguments.length - 1];
const channel = new BroadcastChannel("orv-desktop-launcher");
const timer = setTimeout(() => { channel.close(); done("no answer"); }, 5000);
channel.onmessage = (event) => {
  if (event.data && event.data.type === "agents") { clearTimeout(timer); channel.close(); done(event.data.agents.map((agent) => agent.name)); }
};
channel.postMessage({ type: "list" });`;

describe("the app lock in the real program", () => {
  const suite = usePeerSuite({ folder: SHOTS });
  const { running } = suite;

  async function launch(home: TestHome, args: string[] = []): Promise<PageDriver> {
    running.app = await DesktopProcess.launch(home, { args, relayUrls: suite.relayUrls() });
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector(".orv-shell, .orv-applock-overlay") !== null;`, 30_000);
    return running.driver;
  }

  /** Where the PIN field and the unlock button are on the page, once the card has stopped shaking. */
  async function fieldPlace(page: PageDriver): Promise<{ field: number[]; button: number[] }> {
    await page.waitFor(`return document.querySelector(".orv-applock-card.is-shake") === null;`);
    return page.execute(
      `
      const place = (element) => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
      return { field: place(document.querySelector(arguments[0])), button: place(document.querySelector(".orv-applock-unlock")) };`,
      LOCK_FIELD,
    );
  }

  const photograph = (page: PageDriver, name: string) => photographSizesAndThemes(running.app!, page, SHOTS, name);

  const lockError = (page: PageDriver) => page.execute<string | null>(`return document.querySelector(".orv-applock-card [role=alert]")?.textContent ?? null;`);

  async function enterPin(page: PageDriver, pin: string): Promise<void> {
    // Typed (again, while the button stays off: a field drawn anew starts empty) and pressed once the
    // field is free and the button is back from the last check.
    await page.waitFor(
      `const [selector, pin] = arguments;
      const field = document.querySelector(selector);
      if (!field || field.disabled) return false;
      const button = [...document.querySelectorAll(".orv-applock-card button")].find((b) => b.textContent.trim() === "Разблокировать" && !b.disabled);
      if (!button || field.value !== pin) {
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        for (const value of ["", pin]) {
          setValue.call(field, value);
          field.dispatchEvent(new Event("input", { bubbles: true }));
        }
        return false;
      }
      button.click();
      return true;`,
      30_000,
      LOCK_FIELD,
      pin,
    );
    await page.waitFor(
      `const field = document.querySelector(arguments[0]); return field === null || (!field.disabled && field.value === "");`,
      10_000,
      LOCK_FIELD,
    );
  }

  it("locks on a stored PIN, counts wrong PINs, unlocks with the right one, rewrites an old record as v2, and starts locked after a restart", async () => {
    const talk = suite.peer.agent.enableConversations();
    const home = (running.home = new TestHome());
    let page = await launch(home, [suite.peer.pairingLink().link]);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-ps-backdrop") === null && document.querySelector(".orv-rail-item") !== null;`, 30_000);
    expect(await page.executeAsync(LAUNCHER_AGENTS)).toEqual(["Пир"]);

    // An older "v1" record (one salted SHA-256), and the lock switched on.
    const salt = "00112233445566778899aabbccddeeff";
    const v1 = `v1:${salt}:${createHash("sha256").update(`${PIN_HASH_PREFIX}${salt}:${PIN}`).digest("hex")}`;
    const settings = { appLockEnabled: true, appLockTimeoutMin: 5, appLockPinHash: v1 };
    await page.reload(`localStorage.setItem("desktop.settings", JSON.stringify(arguments[0]))`, settings);
    await page.waitFor(LOCKED, 30_000);
    await page.waitFor(`return document.activeElement?.getAttribute("aria-label") === "PIN-код разблокировки";`);
    expect(await page.executeAsync(LAUNCHER_AGENTS)).toEqual([]);

    const before = await fieldPlace(page);
    for (const wrong of ["1111", "2222", "3333"]) {
      await enterPin(page, wrong);
      // one line of error for the first two, two lines with the count: the field and the button stay
      expect(await fieldPlace(page)).toEqual(before);
    }
    expect(await lockError(page)).toBe("Неверный PIN-код. Попробуйте ещё раз. (неудачных попыток: 3)");
    expect(await page.execute(`return document.querySelector(".orv-applock-error").getBoundingClientRect().height;`)).toBeGreaterThan(50);
    // WebKitGTK blurs the overlay through the prefixed property.
    const filter = await page.execute<string>(
      `const s = getComputedStyle(document.querySelector(".orv-applock-overlay")); return s.getPropertyValue("-webkit-backdrop-filter") || s.getPropertyValue("backdrop-filter");`,
    );
    expect(filter).toMatch(/^blur\(28px\) saturate\((180%|1\.8)\)$/);
    await page.waitFor(`return document.querySelector(".orv-applock-card.is-shake") === null;`);
    writeFileSync(join(SHOTS, "real-lock-error.png"), await page.screenshotPng());
    await photograph(page, "real-lock-error");
    // The agent goes on talking while the window is locked; unlocked, the stream opens at the newest row.
    const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
    const newest = talk.upcomingRowId(deviceId, WHILE_LOCKED_ROWS);
    for (let i = 1; i <= WHILE_LOCKED_ROWS; i += 1) talk.say(deviceId, `Пока окно закрыто, строка ${i}`);
    await new Promise((resolve) => setTimeout(resolve, 5000));
    await enterPin(page, PIN);
    await page.waitFor(UNLOCKED);
    await page.waitFor(
      `const stream = document.querySelector(".orv-chat-stream");
      const row = document.querySelector('[data-message-id="' + arguments[0] + '"]');
      if (!stream || !row) return false;
      const [view, box] = [stream.getBoundingClientRect(), row.getBoundingClientRect()];
      return box.top >= view.top - 1 && box.bottom <= view.bottom + 1 && stream.scrollHeight - stream.clientHeight - stream.scrollTop <= 2;`,
      20_000,
      newest,
    );
    expect(await page.executeAsync(LAUNCHER_AGENTS)).toEqual(["Пир"]);
    // The right PIN rewrote the record as "v2", derived by the engine's own PBKDF2.
    const stored = await page.waitFor<string>(
      `const hash = JSON.parse(localStorage.getItem("desktop.settings")).appLockPinHash; return hash.startsWith("v2:") && hash;`,
      30_000,
    );
    expect(stored).toMatch(new RegExp(`^v2:${PIN_PBKDF2_ITERATIONS}:[0-9a-f]{32}:[0-9a-f]{64}$`));

    // WebKit writes the page's storage to disk a moment after a change, not at once.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await running.driver?.close();
    await running.app?.stop();
    page = await launch(home);
    await page.waitFor(LOCKED);
    expect(await page.execute(`return document.querySelector(".orv-applock-biometric").textContent;`)).toContain("Системная аутентификация Polkit");
    expect(await page.executeAsync(LAUNCHER_AGENTS)).toEqual([]);
    writeFileSync(join(SHOTS, "real-lock-start.png"), await page.screenshotPng());
    // The v2 record checks in the real engine.
    await enterPin(page, "0000");
    expect(await lockError(page)).toBe("Неверный PIN-код. Попробуйте ещё раз.");
    await enterPin(page, PIN);
    await page.waitFor(UNLOCKED);

    // The security card says what the lock does.
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(`return document.querySelector(".orv-applock-settings")?.textContent;`)).toContain(
      "Закрывает окно PIN-кодом; хранится только его PBKDF2-хэш",
    );
    await photograph(page, "real-security-tab");
  });
});
