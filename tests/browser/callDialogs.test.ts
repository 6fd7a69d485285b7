// The quick-launcher capsule, the call pill and overlay and the audio check in Chromium under the
// page's stylesheet and policy, over the fake host: layout facts in every theme and state, and
// screenshots under build/screenshots/dialogs/ to look at.
import { cpSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { installFakeHost, type FakeHostOptions } from "../support/fakeHost";
import { buildHarnessPage } from "../support/harnessBuild";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT, UI_DIST } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { loadScaledMs } from "../support/loadFactor";

const HARNESS_OUT = join(BUILD_DIR, "dialogs-harness");
const SHOTS = join(BUILD_DIR, "screenshots", "dialogs");
const THEMES = ["warm-dark", "light", "vice-sunset"] as const;
const OK = "rgb(61, 220, 132)";
const WARN = "rgb(255, 91, 77)";

const HOST: FakeHostOptions = {
  listening: true,
  answers: {
    audio_list_devices: {
      value: {
        inputs: [
          { id: "null.monitor", name: "Monitor of Null Output", isDefault: true, sampleRate: 48000, channels: 2 },
          { id: "usb", name: "USB Microphone", isDefault: false, sampleRate: 48000, channels: 1 },
        ],
        outputs: [{ id: "null", name: "Null Output", isDefault: true, sampleRate: 48000, channels: 2 }],
        selectedInputId: "null.monitor",
        selectedOutputId: "null",
      },
    },
    audio_select_devices: { value: null },
    audio_loopback_test: { value: { aecAttenuationDb: 17.4, devicesFound: 3, inputRms: 0.1, ok: true, synthetic: true } },
    audio_set_muted: { value: null },
    audio_set_ptt: { value: null },
    audio_stop: { value: null },
    audio_flush_playback: { value: 0 },
    hide_quick_launcher: { value: null },
    show_main_window: { value: null },
    capture_screenshot: { value: { ok: false, cancelled: true } },
  },
};

describe("the launcher and call dialogs in Chromium", { timeout: loadScaledMs(120_000) }, () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    await buildHarnessPage(join(REPO_ROOT, "tests/browser/fixtures/dialogs"), HARNESS_OUT);
    // The interface font, so that text is measured as the program measures it.
    cpSync(join(UI_DIST, "assets", "fonts"), join(HARNESS_OUT, "assets", "fonts"), { recursive: true });
    server = await serveFolder(HARNESS_OUT, PAGE_CSP);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  async function open(query: string, viewport = { width: 1280, height: 820 }, host: FakeHostOptions | null = HOST): Promise<Page> {
    const page = await browser.newPage({ viewport });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    if (host) await page.addInitScript(installFakeHost, host);
    await page.goto(`${server.url}/index.html?${query}`);
    await page.waitForSelector("#root > *");
    await page.evaluate(() => document.fonts.ready);
    expect(problems).toEqual([]);
    return page;
  }
  /** Puts the harness's call view into a named state. */
  const showState = (page: Page, state: string) => page.evaluate((name) => (window as unknown as { __showState(name: string): void }).__showState(name), state);
  const around = (rect: { x: number; y: number; width: number; height: number }) => ({
    x: rect.x - 12,
    y: rect.y - 12,
    width: rect.width + 24,
    height: rect.height + 24,
  });
  const style = (page: Page, selector: string, ...names: string[]) =>
    page.$eval(
      selector,
      (element, keys) => {
        const computed = getComputedStyle(element);
        return keys.map((key) => computed.getPropertyValue(key));
      },
      names,
    );
  const box = (page: Page, selector: string) =>
    page.$eval(selector, (element) => {
      const rect = element.getBoundingClientRect();
      return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
    });

  describe("the capsule", () => {
    it("is 660 px wide in the 680 × 220 launcher window, over a see-through page, in the root theme values", async () => {
      const page = await open("view=capsule", { width: 680, height: 220 });
      await page.screenshot({ path: join(SHOTS, "capsule.png"), omitBackground: true });
      expect((await box(page, ".orv-ql-capsule")).width).toBe(660);
      for (const selector of ["html", "body", "#root", ".orv-ql-shell"]) {
        expect(await style(page, selector, "background-color"), selector).toEqual(["rgba(0, 0, 0, 0)"]);
      }
      expect(await style(page, ".orv-ql-capsule", "background-color")).toEqual(["rgba(18, 18, 26, 0.82)"]);
      // Every label and key cap stays whole in 660 px: the footer puts the send buttons on a second
      // row, and the capsule, centred, fits the window's 220 px whole.
      const capsule = await box(page, ".orv-ql-capsule");
      expect(capsule.y).toBeGreaterThanOrEqual(0);
      expect(capsule.y + capsule.height).toBeLessThanOrEqual(220);
      expect(Math.abs(capsule.y - (220 - capsule.height - capsule.y))).toBeLessThanOrEqual(1);
      expect(await page.$$eval(".orv-ql-footer .orv-ql-kbd", (caps) => caps.map((cap) => getComputedStyle(cap).display !== "none"))).toEqual([true, true]);
      const footer = await box(page, ".orv-ql-footer");
      for (const send of [".orv-ql-ghost-send", ".orv-ql-primary-send"]) {
        const button = await box(page, send);
        expect(button.y + button.height, send).toBeLessThanOrEqual(footer.y + footer.height);
        expect(button.y, send).toBeGreaterThanOrEqual(footer.y);
      }
      expect(await style(page, ".orv-ql-agent-pill.is-active", "border-top-color")).toEqual(["rgb(232, 162, 91)"]);
      expect(await style(page, ".orv-ql-agent-pill.is-offline", "opacity")).toEqual(["0.65"]);
      expect(await style(page, ".orv-ql-primary-send", "opacity", "cursor")).toEqual(["0.45", "not-allowed"]);

      // A typed request enables both send buttons; a cancelled capture leaves its note.
      await page.locator("textarea").fill("Собери сводку по задачам за неделю");
      expect(await style(page, ".orv-ql-primary-send", "opacity")).toEqual(["1"]);
      await page.getByRole("button", { name: /Скриншот области/ }).click();
      await page.waitForSelector(".orv-ql-status-note");
      expect(await style(page, ".orv-ql-status-note", "color", "font-size")).toEqual(["rgb(229, 185, 34)", "11.5px"]);
      // The note stands before the send buttons, beside or below the tools and not over them.
      const [tool, note, ghost] = [await box(page, ".orv-ql-ptt-btn"), await box(page, ".orv-ql-status-note"), await box(page, ".orv-ql-ghost-send")];
      expect(tool.x + tool.width <= note.x || tool.y + tool.height <= note.y).toBe(true);
      expect(note.x + note.width).toBeLessThanOrEqual(ghost.x);
      await page.screenshot({ path: join(SHOTS, "capsule-note.png"), omitBackground: true });
      await page.close();
    });

    it("stops at 720 px in a wide page, and its drag-over ring and recording button turn green", async () => {
      const page = await open("view=capsule", { width: 1000, height: 400 });
      expect((await box(page, ".orv-ql-capsule")).width).toBe(720);
      await page.dispatchEvent(".orv-ql-shell", "dragover");
      await page.screenshot({ path: join(SHOTS, "capsule-drag-over.png"), omitBackground: true });
      await expect
        .poll(() => style(page, ".orv-ql-capsule", "border-top-color", "box-shadow"))
        .toEqual([OK, expect.stringMatching(/^rgba\(61, 220, 132, 0\.35\d*\) 0px 0px 0px 3px/)]);
      await page.locator("textarea").focus();
      await page.keyboard.down(" ");
      await page.mouse.move(0, 0);
      await expect.poll(() => style(page, ".orv-ql-ptt-btn", "border-top-color", "background-color")).toEqual([OK, "rgba(61, 220, 132, 0.22)"]);
      await page.keyboard.up(" ");
      expect(
        await page.evaluate(() => (window as unknown as { __orvFakeHost: { callsOf(cmd: string): unknown[] } }).__orvFakeHost.callsOf("audio_set_ptt")),
      ).toEqual([{ active: true }, { active: false }]);
      await page.close();
    });

    it("scrolls many attachments inside the capsule while its agent bar and footer stay in the window", async () => {
      const page = await open("view=capsule", { width: 680, height: 220 });
      await page.evaluate(() => {
        const files = Array.from(
          { length: 9 },
          (_, i) => new File(["x".repeat(2000 * (i + 1))], `отчёт-за-неделю-с-длинным-названием-${i + 1}.pdf`, { type: "application/pdf" }),
        );
        const transfer = new DataTransfer();
        for (const file of files) transfer.items.add(file);
        document.querySelector(".orv-ql-shell")?.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      });
      await page.waitForSelector(".orv-ql-att-chip");
      const chip = await box(page, ".orv-ql-att-chip");
      expect(chip.width).toBeLessThanOrEqual(230);
      expect(await style(page, ".orv-ql-att-name", "text-overflow")).toEqual(["ellipsis"]);
      const capsule = await box(page, ".orv-ql-capsule");
      expect(capsule.y).toBeGreaterThanOrEqual(0);
      expect(capsule.y + capsule.height).toBeLessThanOrEqual(220);
      for (const part of [".orv-ql-agent-bar", ".orv-ql-primary-send", ".orv-ql-ghost-send"]) {
        const shown = await box(page, part);
        expect(shown.y, part).toBeGreaterThanOrEqual(0);
        expect(shown.y + shown.height, part).toBeLessThanOrEqual(220);
      }
      const rows = await page.$eval(".orv-ql-attachments", (row) => ({ scrollHeight: row.scrollHeight, clientHeight: row.clientHeight }));
      expect(rows.scrollHeight).toBeGreaterThan(rows.clientHeight);
      await page.screenshot({ path: join(SHOTS, "capsule-attachments.png"), omitBackground: true });
      await page.close();
    });
  });

  describe("the call pill", () => {
    for (const theme of THEMES) {
      it(`sits in the corner and draws every state in ${theme}`, async () => {
        const page = await open(`view=pill&state=listening&theme=${theme}`, { width: 560, height: 160 });
        const pill = await box(page, ".orv-voice-pill");
        expect([560 - pill.x - pill.width, 160 - pill.y - pill.height]).toEqual([20, 20]);
        expect(await style(page, ".orv-voice-pill", "z-index", "border-top-color")).toEqual(["120", OK]);
        expect(await style(page, ".orv-voice-pill .orv-voice-wave", "height", "column-gap")).toEqual(["18px", "2px"]);
        expect(await page.$$eval(".orv-voice-wave-bar", (bars) => bars.map((bar) => bar.getBoundingClientRect().width))).toEqual([3, 3, 3, 3, 3]);
        // The chat's waveform keeps its own rule.
        expect(await style(page, "#chat-wave", "height", "column-gap")).toEqual(["28px", "2.5px"]);
        for (const state of ["listening", "speaking", "connecting", "muted", "error"]) {
          const shot = page;
          await showState(shot, state);
          const dot = (await style(shot, ".orv-voice-pill .orv-voice-status-dot", "background-color"))[0];
          if (state === "muted" || state === "error") expect(dot, state).toBe(WARN);
          if (state === "connecting") expect(dot, state).toBe("rgb(229, 185, 34)");
          if (state === "connecting" || state === "error") {
            expect(await style(shot, ".orv-voice-pill", "border-top-color"), state).toEqual(await style(shot, ".orv-voice-pill-mode-btn", "border-top-color"));
          }
          await shot.screenshot({ path: join(SHOTS, `pill-${state}-${theme}.png`), clip: await box(shot, ".orv-voice-pill").then(around) });
        }
        await page.close();
      });
    }
  });

  describe("the call overlay", () => {
    for (const theme of THEMES) {
      it(`centres a 560 px panel with the stage, the hold button and the audio check in ${theme}`, async () => {
        const page = await open(`view=overlay&state=ptt&theme=${theme}`);
        const modal = await box(page, ".orv-voice-modal");
        expect([modal.width, Math.round(modal.x)]).toEqual([560, 360]);
        expect(await style(page, ".orv-voice-backdrop", "z-index", "backdrop-filter")).toEqual(["130", "blur(10px)"]);
        expect((await box(page, ".orv-voice-orb-wrap")).width).toBe(156);
        expect(await style(page, ".orv-voice-orb-ring.is-outer", "transform")).toEqual([expect.stringMatching(/^matrix\(1\.3\d*, 0, 0, 1\.3\d*/)]);
        expect(await style(page, ".orv-voice-ptt-hold.is-held", "border-top-color", "color")).toEqual([OK, OK]);
        await page.screenshot({ path: join(SHOTS, `overlay-ptt-${theme}.png`) });

        for (const state of ["listening", "speaking", "error", "muted"]) {
          const shot = page;
          await showState(shot, state);
          // The rings' colour eases over .18 s.
          const ring = () => style(shot, ".orv-voice-orb-ring.is-inner", "border-top-color");
          if (state === "listening") await expect.poll(ring, { timeout: 5000 }).toEqual([OK]);
          if (state === "error" || state === "muted") await expect.poll(ring, { timeout: 5000 }).toEqual([WARN]);
          await shot.screenshot({ path: join(SHOTS, `overlay-${state}-${theme}.png`) });
        }
        await showState(page, "ptt");

        await page.getByRole("button", { name: "AudioCheck" }).click();
        await page.waitForFunction(() => document.querySelector(".orv-ac-select option")?.textContent?.startsWith("Monitor"));
        await page.getByRole("button", { name: "Тест петли и эхоподавления" }).click();
        await page.waitForSelector(".orv-ac-result-card.is-ok");
        const fields = await page.$$eval(".orv-ac-grid .orv-ac-field", (cells) => cells.map((cell) => cell.getBoundingClientRect().top));
        expect(fields[0]).toBe(fields[1]);
        const metrics = await page.$$eval(".orv-ac-metric", (cells) => cells.map((cell) => cell.getBoundingClientRect().top));
        expect(new Set(metrics).size).toBe(1);
        await page.screenshot({ path: join(SHOTS, `overlay-audio-check-${theme}.png`) });
        await page.close();
      });
    }
  });

  describe("the audio check", () => {
    for (const theme of THEMES) {
      it(`draws loading, key capture and a failed test in ${theme}`, async () => {
        const loading = await open(`view=panel&state=loading&closable&theme=${theme}`, { width: 620, height: 520 });
        expect(await loading.$eval(".orv-ac-header-actions .orv-ins-action-btn", (button) => (button as HTMLButtonElement).disabled)).toBe(true);
        expect(await loading.$$eval(".orv-ac-header-actions .orv-spin", (icons) => icons.length)).toBe(1);
        await loading.screenshot({ path: join(SHOTS, `panel-loading-${theme}.png`) });
        await loading.close();

        const page = await open(`view=panel&state=custom-key&rms=0.5&theme=${theme}`, { width: 620, height: 620 }, null);
        const [fill, track] = [await box(page, ".orv-ac-meter-fill"), await box(page, ".orv-ac-meter-track")];
        expect(fill.width / track.width).toBeCloseTo(0.9, 2);
        expect(await page.$eval(".orv-ac-meter-fill", (fill) => fill.className)).toBe("orv-ac-meter-fill is-hot");
        await page.getByRole("button", { name: "Назначить" }).click();
        await page.getByRole("button", { name: "Тест петли и эхоподавления" }).click();
        await page.waitForSelector(".orv-ac-result-card.is-error");
        expect(await style(page, ".orv-ac-result-head", "color")).toEqual([WARN]);
        await page.screenshot({ path: join(SHOTS, `panel-key-error-${theme}.png`) });
        await page.keyboard.press("F8");
        expect(await page.evaluate(() => (window as unknown as { __dialogLog: unknown[][] }).__dialogLog)).toEqual([["key", "F8"]]);
        await page.close();
      });
    }

    it("stacks its fields below 432 px and its metrics fall to two columns, then one", async () => {
      const page = await open("view=panel&width=440", { width: 520, height: 700 });
      await page.getByRole("button", { name: "Тест петли и эхоподавления" }).click();
      await page.waitForSelector(".orv-ac-result-card");
      const tops = (selector: string) => page.$$eval(selector, (cells) => cells.map((cell) => Math.round(cell.getBoundingClientRect().top)));
      const [first, second] = await tops(".orv-ac-grid .orv-ac-field");
      expect(second).toBeGreaterThan(first!);
      expect(new Set(await tops(".orv-ac-metric")).size).toBe(2);
      await page.screenshot({ path: join(SHOTS, "panel-narrow.png") });
      await page.close();
    });
  });
});
