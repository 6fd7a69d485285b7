// The artifact inspector in Chromium: the harness page, built with the page's real stylesheet and
// served under the page's policy. The hostile corpus goes through the preview pane with a loopback
// canary standing for the outside; screenshots of every tab and kind in two themes go to
// build/screenshots/ to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import react from "@vitejs/plugin-react";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { startCanary, type Canary } from "../support/canaryServer";
import { HOSTILE_EXPECTED, loadHostileCorpus, PAYLOAD_MARKER } from "../support/hostileCorpus";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";

const HARNESS_OUT = join(BUILD_DIR, "inspector-harness");
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

async function buildHarness(): Promise<void> {
  await build({
    configFile: false,
    logLevel: "error",
    root: join(REPO_ROOT, "tests/browser/fixtures/inspector"),
    base: "/",
    publicDir: false,
    plugins: [react()],
    build: { outDir: HARNESS_OUT, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
}

describe("the artifact inspector under the page's policy", () => {
  let browser: Browser;
  let server: StaticServer;
  let canary: Canary;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await buildHarness();
    server = await serveFolder(HARNESS_OUT, PAGE_CSP);
    canary = await startCanary();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
    await canary?.close();
  });

  async function open(query: string): Promise<{ page: Page; problems: string[]; markers: string[]; foreign: string[] }> {
    const page = await browser.newPage({ viewport: { width: 1100, height: 760 } });
    const problems: string[] = [];
    const markers: string[] = [];
    const foreign: string[] = [];
    page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
    page.on("console", (message) => {
      if (message.text().includes(PAYLOAD_MARKER)) markers.push(message.text());
    });
    page.on("request", (request) => {
      const url = request.url();
      if (!url.startsWith(`${server.url}/`) && !/^(about|data|blob):/.test(url)) foreign.push(url);
    });
    await page.goto(`${server.url}/index.html${query}`);
    await page.waitForSelector(".orv-ins-root");
    return { page, problems, markers, foreign };
  }

  it("runs no script of the corpus, reaches nothing outside and counts what it blocked", async () => {
    const corpus = loadHostileCorpus(canary.host);
    const { page, problems, markers, foreign } = await open("");
    await page.evaluate((list) => {
      window.inspectorHarness.setArtifacts(list.map((c, i) => ({ id: `h-${i}`, kind: c.kind, title: c.file, content: c.text, createdAt: 1 })));
    }, corpus);
    const banners: Record<string, string> = {};
    for (const [index, item] of corpus.entries()) {
      await page.evaluate((id) => window.inspectorHarness.select(id), `h-${index}`);
      const frame = page.locator(`iframe.orv-ins-sandbox-frame[title="${item.file}"]`);
      await frame.waitFor();
      expect(await frame.getAttribute("sandbox")).toBe("");
      banners[item.file] =
        (await page
          .locator(".orv-ins-sandbox-stripped")
          .textContent({ timeout: 200 })
          .catch(() => null)) ?? "";
      await page.waitForTimeout(150);
    }
    await page.waitForTimeout(1000);
    expect(markers).toEqual([]);
    expect(foreign).toEqual([]);
    expect(canary.hits).toEqual([]);
    expect(problems).toEqual([]);
    for (const item of corpus) {
      const counts = HOSTILE_EXPECTED[item.file];
      if (counts === undefined) continue;
      const blocked = counts[0] + counts[1] + counts[2];
      expect([item.file, banners[item.file]]).toEqual([item.file, blocked > 0 ? `Заблокировано: ${blocked}` : ""]);
    }
    await page.close();
  });

  it("opens Markdown links outside the pane, keeps the zoom across images and shows untrusted sources as empty", async () => {
    const { page, problems } = await open("?select=m3-0");
    const link = page.locator(".orv-ins-md-link");
    expect([await link.getAttribute("rel"), await link.getAttribute("target")]).toEqual(["noopener noreferrer", "_blank"]);
    expect(await page.locator(".orv-ins-md-preview .orv-ins-wide-th-idx").count()).toBe(0);

    await page.evaluate(() => window.inspectorHarness.select("m4-0"));
    await page.getByRole("button", { name: "200%" }).click();
    await page.evaluate(() => window.inspectorHarness.select("m4-4"));
    await page.locator(".orv-ins-image-img").waitFor();
    expect(await page.locator(".orv-ins-zoom-btn.is-active").textContent()).toBe("200%");
    expect(await page.locator(".orv-ins-image-img").evaluate((img) => (img as HTMLImageElement).style.width)).toBe("200%");
    expect(await page.locator(".orv-ins-image-img").evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);

    for (const id of ["m4-2", "m4-3"]) {
      await page.evaluate((which) => window.inspectorHarness.select(which), id);
      expect(await page.locator(".orv-ins-image-img").count()).toBe(0);
      expect(await page.locator(".orv-ins-empty-title").textContent()).toBe("Источник не показывается");
    }
    expect(await page.title()).not.toBe("owned");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows the PDF through the page's policy", async () => {
    const { page, problems } = await open("?select=m4-1");
    const object = page.locator("object.orv-ins-pdf-frame");
    await object.waitFor();
    expect(await object.getAttribute("type")).toBe("application/pdf");
    expect(await object.locator("iframe").getAttribute("sandbox")).toBe("");
    await page.waitForTimeout(500);
    expect(problems.filter((p) => p.includes("Content Security Policy"))).toEqual([]);
    await page.close();
  });

  it("saves archived files through the host's callback with a toast for each outcome", async () => {
    const { page } = await open("");
    await page.locator('[data-tab="files"]').click();
    const toasts: (string | null)[] = [];
    for (let i = 0; i < 3; i++) {
      await page.locator(".orv-ins-card").first().getByRole("button", { name: "Сохранить на диск" }).click();
      await page.waitForTimeout(100);
      toasts.push(
        await page
          .locator(".orv-ins-toast")
          .textContent()
          .catch(() => null),
      );
    }
    expect(toasts).toEqual(["Сохранено: report.pdf", "Сохранено: report.pdf", "Агент не подключён"]);
    expect(await page.locator(".orv-ins-toast").evaluate((el) => getComputedStyle(el).color)).not.toBe(
      await page
        .locator(".orv-ins-dir-badge.is-in")
        .first()
        .evaluate((el) => getComputedStyle(el).color),
    );
    await page.close();
  });

  // [screenshot name, selected artifact, tab clicked (none: the artifact's own)]
  const VIEWS: [string, string, string | null][] = [
    ["code", "m1-0", null],
    ["diff", "m1-1", null],
    ["table", "m2-0", null],
    ["html", "m2-1", null],
    ["svg", "m2-2", null],
    ["markdown", "m3-0", null],
    ["image", "m4-0", null],
    ["pdf", "m4-1", null],
    ["untrusted", "m4-3", null],
    ["other-kind", "m1-0", "preview"],
    ["files", "m1-0", "files"],
    ["tasks", "m1-0", "tasks"],
  ];
  it.each(["warm-dark", "light"])("renders every tab and kind in %s", async (theme) => {
    const { page, problems } = await open(`?theme=${theme}`);
    for (const [name, id, tab] of VIEWS) {
      await page.evaluate((which) => window.inspectorHarness.select(which), id);
      if (tab !== null) await page.locator(`[data-tab="${tab}"]`).click();
      await page.waitForTimeout(["pdf", "html", "svg", "image"].includes(name) ? 1000 : 150);
      await page.screenshot({ path: join(SCREENSHOTS, `inspector-${theme}-${name}.png`) });
    }
    const header = await page.locator(".orv-ins-header").evaluate((el) => getComputedStyle(el).paddingTop);
    expect(header).toBe("12px");
    expect(problems).toEqual([]);
    await page.close();
  });
});
