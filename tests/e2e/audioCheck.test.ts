// The audio check panel in the settings drawer's input tab of the real program, against a private
// PulseAudio server (a null sink, and a null source as the microphone) reached through ALSA's pulse
// plugin: the host lists the server's devices with the default chosen, keeps a device the user
// chooses for the next panel, and its echo test (a generated signal, no device) says so, judges the
// echo canceller and counts the devices. Once the server is gone a refresh finds no device; with no
// server at all the card still judges the canceller alone and names the missing devices beside it,
// photographed at both window sizes in every theme.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { NO_DEVICES_NOTE, SYNTHETIC_HEAD_OK, SYNTHETIC_NOTE } from "../../ui/dialogs/voice/LoopbackResultCard";
import { BUILD_DIR } from "../support/paths";
import { CHOOSE_OPTION, CLICK_BUTTON, DesktopProcess, endRun, PageDriver, TestHome, type ProgramRun } from "./harness";
import { PulseServer } from "./pulseServer";
import { photographSizesAndThemes } from "./themeShots";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const PANEL = ".orv-ac-panel";
const TEST_BUTTON = "Тест петли и эхоподавления";
const MICROPHONE = ".orv-ac-grid .orv-ac-select";
/** Answers once the panel lists `arguments[0]` inputs (an empty list shows one option). */
const INPUT_OPTIONS = `return document.querySelector("${MICROPHONE}").options.length === arguments[0];`;

/** The two device selects as "id=text" option lists, the chosen option marked with "*". */
const DEVICE_OPTIONS = `
return [...document.querySelectorAll(".orv-ac-grid .orv-ac-select")].map((select) =>
  [...select.options].map((option) => option.value + "=" + option.textContent + (option.value === select.value ? "*" : "")));`;

/** The result card once it shows (and no test runs): its tone, head line and metric values. */
const RESULT_CARD = `
const card = document.querySelector(".orv-ac-result-card");
if (!card || document.querySelector(".orv-ac-test-btn").disabled) return null;
return {
  tone: card.classList.contains("is-ok") ? "ok" : "error",
  head: card.querySelector(".orv-ac-result-head").textContent,
  notes: [...card.querySelectorAll(".orv-ac-result-note")].map((note) => note.textContent),
  metrics: [...card.querySelectorAll(".orv-ac-metric")].map((metric) =>
    metric.querySelector(".orv-ac-metric-label").textContent + ": " + metric.querySelector(".orv-ac-metric-val").textContent),
};`;

interface ResultCard {
  tone: "ok" | "error";
  head: string;
  notes: string[];
  metrics: string[];
}

describe("the audio check in the real program", () => {
  let pulse: PulseServer | undefined;
  const running: ProgramRun = {};

  beforeAll(() => {
    mkdirSync(SCREENSHOTS, { recursive: true });
  });
  afterEach(async () => {
    await endRun(running);
    pulse?.stop();
    pulse = undefined;
  });

  /** Starts the program with the given sound server, opens the drawer's input tab and waits for the panel's first list. */
  async function openPanel(env: Record<string, string>): Promise<PageDriver> {
    const home = (running.home = new TestHome());
    running.app = await DesktopProcess.launch(home, { env });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Клавиатура и ввод", ".orv-ps-tabs")).toBe(true);
    await page.waitFor(`const refresh = document.querySelector(".orv-ac-header-actions button"); return refresh !== null && !refresh.disabled;`);
    return page;
  }

  /** Scrolls the drawer's body to its end, where the panel is, and waits until the page stands still. */
  async function showPanel(page: PageDriver): Promise<void> {
    await page.execute(`document.querySelector(".orv-ps-body").scrollTop = document.querySelector(".orv-ps-body").scrollHeight; return true;`);
    await page.stillFrame();
  }

  async function runLoopbackTest(page: PageDriver): Promise<ResultCard> {
    expect(await page.execute(CLICK_BUTTON, TEST_BUTTON, PANEL)).toBe(true);
    return page.waitFor<ResultCard>(RESULT_CARD);
  }

  it("lists the server's devices, passes the loopback test, keeps a chosen one, and finds nothing once the server is gone", async () => {
    pulse = await PulseServer.start();
    const page = await openPanel(pulse.env);
    await page.waitFor(INPUT_OPTIONS, 20_000, 2);
    // ALSA's pulse plugin offers the server as the devices "pulse" and "default", in both directions.
    expect(await page.execute(DEVICE_OPTIONS)).toEqual([
      ["in:pulse:0=pulse", "in:default:0=default (по умолчанию)*"],
      ["out:pulse:0=pulse", "out:default:0=default (по умолчанию)*"],
    ]);
    expect(await page.execute(`return document.querySelector(".orv-ac-meter-db").textContent;`)).toBe("≤ -60 дБ");

    const passed = await runLoopbackTest(page);
    expect(passed.tone).toBe("ok");
    expect(passed.head).toBe(SYNTHETIC_HEAD_OK);
    expect(passed.notes).toEqual([SYNTHETIC_NOTE]);
    expect(passed.metrics[0]).toMatch(/^RMS тестового сигнала: \d\.\d{4} \(-?\d+\.\d дБ\)$/);
    expect(passed.metrics[1]).toMatch(/^Подавление эха \(AEC\): \d+\.\d дБ (Отлично|Хорошо|Слабо)$/);
    expect(passed.metrics[2]).toBe("Найдено устройств: 4 (2 вх. / 2 вых.)");
    await showPanel(page);
    writeFileSync(join(SCREENSHOTS, "real-audio-check.png"), await page.screenshotPng());

    // A chosen microphone is what the host reports to the next panel: leaving the tab drops the
    // panel, and coming back mounts a new one, which starts with an empty list and asks the host.
    expect(await page.execute(CHOOSE_OPTION, MICROPHONE, "in:pulse:0")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Клавиатура и ввод", ".orv-ps-tabs")).toBe(true);
    await page.waitFor(INPUT_OPTIONS, 20_000, 2);
    expect(await page.execute(DEVICE_OPTIONS)).toEqual([
      ["in:pulse:0=pulse*", "in:default:0=default (по умолчанию)"],
      ["out:pulse:0=pulse", "out:default:0=default (по умолчанию)*"],
    ]);

    pulse.stop();
    pulse = undefined;
    // The host reads the sound system afresh at most twice a second, and answers a refresh within
    // that from the last reading: refreshed until the reading without the server is in.
    await expect
      .poll(
        async () => {
          expect(await page.execute(CLICK_BUTTON, "Обновить", PANEL)).toBe(true);
          return page.waitFor(INPUT_OPTIONS, 1000, 1).catch(() => false);
        },
        { timeout: 20_000, interval: 0 },
      )
      .toBe(true);
    expect(await page.execute(DEVICE_OPTIONS)).toEqual([["=По умолчанию (система)*"], ["=По умолчанию (система)*"]]);
  });

  it("with no sound server: the system default, and a card that judges the canceller alone and names the missing devices", async () => {
    const page = await openPanel({ PULSE_SERVER: "unix:/nonexistent/orv-no-pulse" });
    expect(await page.execute(DEVICE_OPTIONS)).toEqual([["=По умолчанию (система)*"], ["=По умолчанию (система)*"]]);

    const card = await runLoopbackTest(page);
    expect(card.tone).toBe("ok");
    expect(card.head).toBe(SYNTHETIC_HEAD_OK);
    expect(card.notes).toEqual([SYNTHETIC_NOTE, NO_DEVICES_NOTE]);
    expect(card.metrics[1]).toMatch(/^Подавление эха \(AEC\): \d+\.\d дБ Отлично$/);
    expect(card.metrics[2]).toBe("Найдено устройств: 0 (0 вх. / 0 вых.)");
    await photographSizesAndThemes(running.app!, page, SCREENSHOTS, "real-audio-check-no-device", () => showPanel(page));
  });
});
