// The workspace shell in Chromium: the harness page (the page's real stylesheet, served under the
// page's policy) driven by the fixture controller. Real key presses reach the one window listener;
// screenshots in warm-dark and light go to build/screenshots/ to be looked at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FixtureController } from "./fixtures/workspace/fixtureController";
import { buildHarnessPage } from "../support/harnessBuild";
import { launchChromium } from "../support/browser";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { loadScaledMs } from "../support/loadFactor";

const HARNESS_OUT = join(BUILD_DIR, "workspace-harness");
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

type Calls = { name: string; args: unknown[] }[];
declare const window: { __fixture: FixtureController };

describe("the workspace shell in Chromium", () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await buildHarnessPage(join(REPO_ROOT, "tests/browser/fixtures/workspace"), HARNESS_OUT);
    server = await serveFolder(HARNESS_OUT, PAGE_CSP);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(query: string): Promise<{ page: Page; problems: string[] }> {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
    page.on("console", (message) => {
      // Icon artwork and the mascot are not served by the harness; their images fail to load.
      if (message.type() === "error" && !message.text().includes("Failed to load resource")) problems.push(message.text());
    });
    await page.goto(`${server.url}/index.html${query}`);
    await page.waitForSelector(".orv-shell");
    return { page, problems };
  }

  const calls = (page: Page) => page.evaluate(() => window.__fixture.calls) as Promise<Calls>;

  it("fills the window and answers real key presses", async () => {
    const { page, problems } = await open("?scene=cards");
    const box = await page.locator(".orv-shell").boundingBox();
    expect(box).toMatchObject({ x: 0, y: 0, width: 1280, height: 820 });

    await page.keyboard.press("Control+K");
    await expect.poll(() => page.locator(".orv-palette-backdrop").count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".orv-palette-backdrop").count()).toBe(0);

    // Alt+Y allows the newest pending approval once; its card settles.
    await page.locator(".orv-composer-textarea").focus();
    await page.keyboard.press("Alt+KeyY");
    await expect
      .poll(async () => (await calls(page)).filter((c) => c.name === "onApproveDecision"))
      .toEqual([{ name: "onApproveDecision", args: ["ap-chappr", "allowed_once"] }]);
    await expect.poll(() => page.locator('[data-approval-id="ap-chappr"] .orv-approval-settled').textContent()).toBe("✓ Разрешено на один запуск");
    // No approval pending any more: Alt+Y passes on and calls nothing.
    await page.keyboard.press("Alt+KeyY");

    // A digit outside text fields answers the pending clarification.
    await page.locator(".orv-chat-stream").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("2");
    await expect
      .poll(async () => (await calls(page)).filter((c) => c.name === "onClarifySelect"))
      .toEqual([{ name: "onClarifySelect", args: ["cl-format", "PDF"] }]);
    expect((await calls(page)).filter((c) => c.name === "onApproveDecision")).toHaveLength(1);

    // Ctrl+2 selects the second agent; Ctrl+B hides the sidebar.
    await page.keyboard.press("Control+2");
    await expect.poll(async () => (await calls(page)).some((c) => c.name === "onSelectAgent" && c.args[0] === "office")).toBe(true);
    await page.keyboard.press("Control+B");
    await expect.poll(() => page.locator(".orv-sidebar").count()).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("sends, streams the scripted reply and settles the approval it raises", async () => {
    const { page, problems } = await open("?scene=empty");
    const field = page.locator(".orv-composer-textarea");
    await field.fill("Нужно разрешение на сборку");
    await page.keyboard.press("Enter");
    await expect.poll(() => field.inputValue()).toBe("");
    await expect
      .poll(() => page.locator(".orv-msg-row.is-assistant .orv-msg-body").first().textContent(), { timeout: 5000 })
      .toContain("Эхо: Нужно разрешение на сборку");
    await page.waitForSelector(".orv-approval-card");
    await page.getByRole("button", { name: /Отклонить/ }).click();
    await expect.poll(() => page.locator(".orv-approval-settled").textContent()).toBe("✕ Отклонено пользователем");

    // A failed send gives the draft back.
    await page.evaluate(() => {
      window.__fixture.failNextSend = "Агент не подключён";
    });
    await field.fill("черновик");
    await page.keyboard.press("Enter");
    await expect.poll(() => field.inputValue()).toBe("черновик");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the Escape chain one step per press", async () => {
    const { page } = await open("?scene=rich");
    await page.locator(".orv-composer-textarea").focus();
    await page.keyboard.press("ArrowUp");
    await expect.poll(() => page.locator(".orv-composer-quote").count()).toBe(1);
    await page.keyboard.press("Control+F");
    await page.keyboard.type("релиз");
    await expect.poll(() => page.locator(".orv-search-mark").count()).toBeGreaterThan(0);
    // The search field handles Escape too; the chain still takes only this one step.
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".orv-search-mark").count()).toBe(0);
    expect(await page.locator(".orv-composer-quote").count()).toBe(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".orv-composer-quote").count()).toBe(0);
    await page.close();
  });

  it("acts on no workspace key while a modal view is open", async () => {
    const { page } = await open("?scene=cards&modal");
    await page.keyboard.press("Control+K");
    await page.keyboard.press("Alt+KeyY");
    await page.waitForTimeout(100);
    expect(await page.locator(".orv-palette-backdrop").count()).toBe(0);
    expect(await calls(page)).toEqual([]);
    await page.close();
  });

  const shot = (page: Page, name: string) => page.screenshot({ path: join(SCREENSHOTS, `workspace-${name}.png`) });
  for (const theme of ["warm-dark", "light"]) {
    for (const scene of ["empty", "rich", "cards", "attachments"]) {
      it(`screenshots ${scene} in ${theme}`, { timeout: loadScaledMs(90_000) }, async () => {
        const { page, problems } = await open(`?scene=${scene}&theme=${theme}`);
        await page.waitForTimeout(150);
        if (scene === "attachments") {
          // The composer with a quote and pills, the voice card playing.
          await page.locator(".orv-composer-textarea").focus();
          await page.keyboard.press("ArrowUp");
          await page.locator('.orv-composer input[type="file"]').setInputFiles([
            { name: "notes.md", mimeType: "text/markdown", buffer: Buffer.from("# notes\n") },
            { name: "build-report-with-a-very-long-name-2026.pdf", mimeType: "application/pdf", buffer: Buffer.alloc(180_000) },
          ]);
          await page.locator(".orv-voice-play-btn").click();
          await page.waitForTimeout(700);
        }
        if (scene !== "rich") await page.locator(".orv-chat-stream").evaluate((stream) => stream.scrollTo({ top: stream.scrollHeight }));
        await shot(page, `${theme}-${scene}`);
        if (scene === "rich") {
          // The scene opens at the stream's bottom: the first message is brought into view before the
          // click, since the scroll event of a scroll made by the click itself would close the menu. It
          // is brought there by the wheel, as a person does: that lets go of the stream's hold on its
          // bottom, where a scroll made by code leaves it held, and a row measured after it would bring
          // the stream back down (closing the menu).
          const first = page.locator('[data-message-id="a1"] .orv-msg-body p').first();
          const inView = () =>
            page.evaluate(() => {
              const text = document.querySelector('[data-message-id="a1"] .orv-msg-body p');
              const stream = document.querySelector(".orv-chat-stream");
              if (!text || !stream) return false;
              const [r, s] = [text.getBoundingClientRect(), stream.getBoundingClientRect()];
              return r.top >= s.top && r.bottom <= s.bottom;
            });
          await page.locator(".orv-chat-stream").hover();
          for (let turn = 0; turn < 60 && !(await inView()); turn += 1) {
            await page.mouse.wheel(0, -400);
            await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          }
          expect(await inView()).toBe(true);
          await first.click({ button: "right" });
          await page.waitForSelector(".orv-context-menu");
          await shot(page, `${theme}-context-menu`);
          await page.keyboard.press("Escape");
          await page.evaluate(() => {
            const data = new DataTransfer();
            data.items.add(new File(["x"], "x.txt", { type: "text/plain" }));
            document.querySelector(".orv-chat-stream")?.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: data }));
          });
          await page.waitForSelector(".orv-drop-overlay");
          await shot(page, `${theme}-drop-overlay`);
        }
        expect(problems).toEqual([]);
        await page.close();
      });
    }
  }
});
