// The channels drawer in Chromium under the page's stylesheet and policy: every tab and state in the
// three themes as screenshots under build/screenshots/channels/ to look at, QR codes drawn, the
// panel's layout facts, and the refusal of a password on a plaintext session.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { buildHarnessPage } from "../support/harnessBuild";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";

const HARNESS_OUT = join(BUILD_DIR, "channels-harness");
const SHOTS = join(BUILD_DIR, "screenshots", "channels");

async function fillValidMailbox(page: Page) {
  await page.fill("#orv-mail-email", "ivan@gmail.com");
  await page.fill("#orv-mail-app-password", "abcd efgh ijkl mnop");
}

/** Each state: its query and what the user does before the picture is taken. */
const STATES: { name: string; query: string; act?: (page: Page) => Promise<void>; qr?: number }[] = [
  { name: "mail-empty", query: "tab=mail&scene=empty" },
  { name: "mail-errors", query: "tab=mail&scene=empty", act: (page) => page.click("text=Сохранить ящик") },
  { name: "mail-list", query: "tab=mail&scene=mailboxes" },
  {
    name: "mail-refused",
    query: "tab=mail&scene=empty&refuse=insecure_transport",
    act: async (page) => {
      await fillValidMailbox(page);
      await page.click("text=Сохранить ящик");
      await page.waitForSelector(".orv-ps-alert.is-error");
    },
  },
  { name: "telegram-login", query: "tab=telegram&scene=empty" },
  { name: "telegram-qr", query: "tab=telegram&scene=tg-qr", qr: 1 },
  { name: "telegram-2fa", query: "tab=telegram&scene=tg-2fa" },
  { name: "telegram-connected", query: "tab=telegram&scene=tg-connected&mode=always" },
  { name: "whatsapp-qr", query: "tab=whatsapp&scene=wa-qr", qr: 1 },
  { name: "whatsapp-code", query: "tab=whatsapp&scene=wa-code&mode=voice" },
  {
    name: "whatsapp-phone-error",
    query: "tab=whatsapp&scene=empty",
    act: async (page) => {
      await page.click("text=8-значный код по номеру");
      await page.fill("#orv-wa-phone-input", "+7 999");
      await page.click("text=Получить 8-значный код");
    },
  },
  { name: "whatsapp-connected", query: "tab=whatsapp&scene=wa-connected" },
];

describe("the channels drawer in Chromium", () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    await buildHarnessPage(join(REPO_ROOT, "tests/browser/fixtures/channels"), HARNESS_OUT);
    [browser, server] = await Promise.all([launchChromium(), serveFolder(HARNESS_OUT, PAGE_CSP)]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(query: string, viewport = { width: 1280, height: 820 }): Promise<{ page: Page; problems: string[] }> {
    const page = await browser.newPage({ viewport });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
    page.on("console", (message) => {
      if (message.type() === "error" && !message.text().includes("Failed to load resource")) problems.push(message.text());
    });
    await page.goto(`${server.url}/index.html?${query}`);
    await page.waitForSelector(".orv-channels-drawer");
    return { page, problems };
  }

  /** Waits until the panel's slide-in has ended. */
  const settled = (page: Page) => page.evaluate(() => Promise.allSettled(document.getAnimations().map((animation) => animation.finished)));

  const harnessLog = (page: Page) => page.evaluate(() => (globalThis as unknown as { __channelsLog: unknown[][] }).__channelsLog);

  // Pages load slowly on a busy machine; these take a picture each and do little else.
  const SLOW_MS = 120_000;

  for (const theme of ["warm-dark", "light", "vice-sunset"]) {
    for (const state of STATES) {
      it(
        `draws ${state.name} in ${theme}`,
        async () => {
          const { page, problems } = await open(`theme=${theme}&${state.query}`);
          await state.act?.(page);
          const drawn = await page.$$eval(".orv-qr-wrap svg path", (paths) => paths.map((path) => (path.getAttribute("d") ?? "").length));
          expect(drawn.length).toBe(state.qr ?? 0);
          for (const length of drawn) expect(length).toBeGreaterThan(100);
          await settled(page);
          await page.screenshot({ path: join(SHOTS, `${theme}-${state.name}.png`) });
          expect(problems.filter((text) => !text.includes("[channels]"))).toEqual([]);
          await page.close();
        },
        SLOW_MS,
      );
    }
  }

  it(
    "slides a 560 px panel over the window's right edge above the workspace layers",
    async () => {
      const { page } = await open("scene=empty");
      await settled(page);
      const facts = await page.evaluate(() => {
        const backdrop = document.querySelector(".orv-ps-drawer-backdrop") as HTMLElement;
        const panel = document.querySelector(".orv-ps-drawer") as HTMLElement;
        const box = panel.getBoundingClientRect();
        return { zIndex: getComputedStyle(backdrop).zIndex, width: box.width, right: box.right, height: box.height };
      });
      expect(facts).toEqual({ zIndex: "600", width: 560, right: 1280, height: 820 });
      await page.close();
      const { page: narrow } = await open("scene=empty", { width: 480, height: 700 });
      expect(await narrow.$eval(".orv-ps-drawer", (panel) => panel.getBoundingClientRect().width)).toBe(480);
      await narrow.close();
    },
    SLOW_MS,
  );

  it(
    "keeps the typed mailbox and shows no success note when the password may not travel",
    async () => {
      const { page } = await open("scene=empty&refuse=insecure_transport");
      await fillValidMailbox(page);
      await page.click("text=Сохранить ящик");
      await page.waitForSelector(".orv-ps-alert.is-error");
      expect(await page.textContent(".orv-ps-alert.is-error")).toContain("не зашифровано");
      expect(await page.$(".orv-ps-alert.is-ok")).toBeNull();
      expect(await page.inputValue("#orv-mail-email")).toBe("ivan@gmail.com");
      expect(await page.inputValue("#orv-mail-imap-host")).toBe("imap.gmail.com");
      expect(await page.inputValue("#orv-mail-app-password")).toBe("abcd efgh ijkl mnop");
      expect(await page.isEnabled("text=Сохранить ящик")).toBe(true);
      await page.close();
    },
    SLOW_MS,
  );

  it(
    "shows the pairing code with its dash and selects all of it on a click",
    async () => {
      const { page } = await open("tab=whatsapp&scene=wa-code");
      expect(await page.textContent(".orv-wa-code-display")).toBe("K7QD-2M9X");
      await page.click(".orv-wa-code-display");
      expect(await page.evaluate(() => getSelection()?.toString())).toBe("K7QD-2M9X");
      await page.click("text=Копировать");
      await page.waitForSelector("text=Скопировано");
      expect(await harnessLog(page)).toEqual([]);
      await page.close();
    },
    SLOW_MS,
  );
});
