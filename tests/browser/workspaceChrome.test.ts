// The workspace chrome in Chromium: the harness page, built with the page's real stylesheet and served
// under the page's policy, checked by computed styles in every theme and font, with screenshots under
// build/screenshots/ to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildHarnessPage } from "../support/harnessBuild";
import { launchChromium } from "../support/browser";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { loadScaledMs } from "../support/loadFactor";

const HARNESS_OUT = join(BUILD_DIR, "chrome-harness");
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

async function buildHarness(): Promise<void> {
  await buildHarnessPage(join(REPO_ROOT, "tests/browser/fixtures/chrome"), HARNESS_OUT);
}

// Expected computed values: [body background colour, text colour, colour scheme, rail background].
const THEMES: Record<string, [string, string, string, string]> = {
  "warm-dark": ["rgb(11, 11, 15)", "rgb(242, 240, 236)", "dark", "rgba(22, 24, 34, 0.56)"],
  light: ["rgb(220, 234, 212)", "rgb(17, 20, 24)", "light", "rgba(255, 255, 255, 0.72)"],
  "vice-sunset": ["rgb(20, 11, 32)", "rgb(255, 246, 250)", "dark", "rgba(25, 13, 42, 0.56)"],
};

const ROOT_FONTS = `Inter, -apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Roboto, sans-serif`;
const FONTS: Record<string, string> = {
  system: `-apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Roboto, Helvetica, Arial, sans-serif`,
  onest: `Onest, Inter, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif`,
  inter: `Inter, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif`,
  literata: `Literata, Georgia, "Times New Roman", serif`,
  "jetbrains-mono": `"JetBrains Mono", "SF Mono", ui-monospace, Menlo, Consolas, monospace`,
  "no-such-font": ROOT_FONTS,
};
const MONO = `"JetBrains Mono", "SF Mono", ui-monospace, Menlo, Monaco, Consolas, monospace`;

describe("the workspace chrome under the page's stylesheet", () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await buildHarness();
    server = await serveFolder(HARNESS_OUT, PAGE_CSP);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  // One page for the checks that only change the root element's attributes.
  let sharedPage: Page | undefined;
  async function shared(): Promise<Page> {
    sharedPage ??= (await open("")).page;
    return sharedPage;
  }

  async function open(query: string): Promise<{ page: Page; problems: string[] }> {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
    page.on("console", (message) => {
      // Missing artwork is answered with the page and fails to decode; that is expected until it is served.
      if (message.type() === "error" && !message.text().includes("Failed to load resource")) problems.push(message.text());
    });
    await page.goto(`${server.url}/index.html${query}`);
    await page.waitForSelector(".orv-rail");
    return { page, problems };
  }

  const style = (page: Page, selector: string, properties: string[]) =>
    page.evaluate(
      ([sel, props]) => {
        const element = document.querySelector(sel as string);
        if (!element) return null;
        const computed = getComputedStyle(element);
        return (props as string[]).map((p) => computed.getPropertyValue(p).trim());
      },
      [selector, properties] as const,
    );

  const cases: [string, keyof typeof THEMES][] = [
    ["warm-dark", "warm-dark"],
    ["light", "light"],
    ["vice-sunset", "vice-sunset"],
    ["no-such-theme", "warm-dark"],
    ["", "warm-dark"],
  ];
  const setRoot = (page: Page, name: string, value: string | null) =>
    page.evaluate(({ n, v }) => (v === null ? document.documentElement.removeAttribute(n) : document.documentElement.setAttribute(n, v)), {
      n: name,
      v: value,
    });

  it("loads under the policy without a script error or violation", async () => {
    const { page, problems } = await open("");
    expect(problems).toEqual([]);
    await page.close();
  });

  for (const [theme, expected] of cases) {
    it(`theme ${JSON.stringify(theme)} shows the ${expected} palette`, async () => {
      const page = await shared();
      await setRoot(page, "data-theme", theme === "" ? null : theme);
      const [bg, text, scheme, rail] = THEMES[expected]!;
      expect(await style(page, "body", ["background-color", "color", "color-scheme", "font-size", "overflow"])).toEqual([bg, text, scheme, "14px", "hidden"]);
      expect(await style(page, ".orv-rail", ["background-color", "backdrop-filter"])).toEqual([rail, "blur(20px) saturate(1.6)"]);
      // Diff colours: vice-sunset keeps the root ones; tokens follow the theme.
      const [diff, token] = (await style(page, ":root", ["--orv-diff-add-text", "--orv-tok-string"]))!;
      expect(diff).toBe(expected === "light" ? "#15803d" : "#7ef2ad");
      expect(token).toBe({ "warm-dark": "#8be9a8", light: "#0f766e", "vice-sunset": "#38f2e6" }[expected]);
    });
  }

  for (const [font, family] of Object.entries(FONTS)) {
    it(`font ${font} sets the interface font and leaves the monospace stack`, async () => {
      const page = await shared();
      await setRoot(page, "data-font", font);
      expect(await style(page, "body", ["font-family"])).toEqual([family]);
      expect(await style(page, ".orv-kbd", ["font-family"])).toEqual([MONO]);
    });
  }

  it("draws the shared classes and the views' rules from the properties", async () => {
    const { page } = await open("?theme=light&search=релиз");
    expect(await style(page, ".orv-kbd", ["font-size", "font-weight", "border-radius", "padding"])).toEqual(["10px", "600", "6px", "2px 6px"]);
    expect(await style(page, ".orv-header-actions .orv-icon-btn", ["height", "border-radius", "font-size"])).toEqual(["34px", "10px", "12.5px"]);
    expect(await style(page, ".orv-search-nav-btn", ["width", "height", "border-radius"])).toEqual(["26px", "26px", "7px"]);
    expect(await style(page, ".orv-ins-icon-btn", ["width", "border-radius", "color"])).toEqual(["28px", "9px", "rgb(82, 93, 107)"]);
    expect(await style(page, ".orv-ins-action-btn:disabled", ["opacity", "cursor"])).toEqual(["0.5", "not-allowed"]);
    expect(await style(page, ".orv-glass-surface", ["backdrop-filter", "box-shadow"])).toEqual([
      "blur(20px) saturate(1.6)",
      "rgba(255, 255, 255, 0.96) 0px 1px 0px 0px inset, rgba(15, 23, 42, 0.14) 0px -1px 0px 0px inset",
    ]);
    expect(await style(page, ".orv-spin", ["animation-name", "animation-duration", "animation-iteration-count"])).toEqual(["orv-spin", "0.9s", "infinite"]);
    expect(await style(page, ".orv-chat-header", ["height", "background-color"])).toEqual(["58px", "rgba(255, 255, 255, 0.72)"]);
    expect(await style(page, ".orv-search-bar", ["top", "width", "backdrop-filter"])).toEqual(["66px", "360px", "blur(28px) saturate(1.8)"]);
    expect(await style(page, ".orv-search-count", ["font-family"])).toEqual([MONO]);
    expect(await page.textContent(".orv-search-count")).toBe("1 / 3");
    expect(await style(page, ".orv-rail-item.is-active", ["border-color"])).toEqual(["rgb(201, 128, 60)"]);
    expect(await style(page, ".orv-rail-badge.is-approval", ["background-color"])).toEqual(["rgb(255, 91, 77)"]);
    expect(await style(page, ".orv-rail-item.is-live", ["position"])).toEqual(["relative"]);
    expect(await page.evaluate(() => getComputedStyle(document.querySelector(".orv-rail-item.is-live")!, "::after").animationName)).toBe("orv-pulse-ring");
    // The missing artwork shows the line icons instead.
    expect(await page.locator('.orv-rail-action[aria-label="Настройки"] svg').count()).toBe(1);
    await page.close();
  });

  it("palette keys scroll the selection into view", async () => {
    const { page } = await open("?palette=1");
    await page.waitForFunction(() => document.activeElement?.tagName === "INPUT");
    await page.keyboard.press("ArrowUp");
    const visible = await page.evaluate(() => {
      const list = document.querySelector(".orv-palette-list")!.getBoundingClientRect();
      const item = document.querySelector(".orv-palette-item.is-selected")!.getBoundingClientRect();
      return item.top >= list.top && item.bottom <= list.bottom;
    });
    expect(visible).toBe(true);
    await page.close();
  });

  for (const theme of ["warm-dark", "light"]) {
    it(`screenshots in ${theme}`, { timeout: loadScaledMs(120_000) }, async () => {
      const { page } = await open(`?theme=${theme}&search=релиз`);
      await page.locator(".orv-session-item").nth(1).hover({ timeout: 5000 });
      await page.screenshot({ path: join(SCREENSHOTS, `chrome-${theme}.png`) });
      await page.close();
      const palette = await open(`?theme=${theme}&palette=1`);
      await palette.page.keyboard.type("ре");
      await palette.page.screenshot({ path: join(SCREENSHOTS, `chrome-${theme}-palette.png`) });
      await palette.page.close();
    });
  }
});
