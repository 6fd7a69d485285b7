// @vitest-environment jsdom
// The main window's root with its real screens: the stored theme is on the page's root also while the
// lock screen stands alone, and the host is told the theme's colour; the lock screen keeps its error
// line's room, so a refusal moves nothing; the security card says what the lock does; the audio check
// says that the host's test measured a generated signal and judges only that.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SYNTHETIC_HEAD_OK, SYNTHETIC_NOTE, NO_DEVICES_NOTE } from "../../../ui/dialogs/voice/LoopbackResultCard";
import { $, $$, click } from "../workspace/domHarness";
import { appWorld, PIN_HASH } from "./appFixture";
import { realWindow, settle } from "./realWindow";

const NO_DEVICES = { inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null };
const app = realWindow((host) => {
  host.respond("save_window_background", { value: null });
  host.respond("audio_list_devices", { value: NO_DEVICES });
  host.respond("audio_loopback_test", { value: { aecAttenuationDb: 46.21, devicesFound: 0, inputRms: 0.0707, ok: false, synthetic: true } });
});

// The themes' background colours as the stylesheet gives them to the root.
let style: HTMLStyleElement;
beforeEach(() => {
  style = document.createElement("style");
  style.textContent = `:root { --orv-bg: #0b0b0f; } :root[data-theme="light"] { --orv-bg: #dcead4; } :root[data-theme="vice-sunset"] { --orv-bg: #140b20; }`;
  document.head.append(style);
});
afterEach(() => {
  style.remove();
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-font");
});

function typePin(el: HTMLElement, pin: string): void {
  const field = $(el, 'input[aria-label="PIN-код разблокировки"]') as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, pin);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function openSettingsTab(el: HTMLElement, label: string): Promise<void> {
  click($(el, '[aria-label="Настройки"]'));
  await settle();
  click($$(el, ".orv-ps-tab").find((tab) => tab.textContent === label) as HTMLElement);
  await settle();
}

describe("the main window's look", () => {
  it("lays the stored theme on the root while locked and tells the host its colour", async () => {
    const world = await appWorld(["a"], { theme: "light", font: "onest", appLockEnabled: true, appLockPinHash: PIN_HASH });
    const el = await app.open(world);
    expect(el.querySelector(".orv-applock-overlay")).not.toBeNull();
    expect([document.documentElement.dataset.theme, document.documentElement.dataset.font]).toEqual(["light", "onest"]);
    expect(app.host().callsOf("save_window_background")).toEqual([{ color: "#dcead4" }]);
  });

  it("sends the new colour when the person picks another theme, and nothing for a new font", async () => {
    const world = await appWorld(["a"]);
    const el = await app.open(world);
    expect(app.host().callsOf("save_window_background")).toEqual([{ color: "#0b0b0f" }]);
    await openSettingsTab(el, "Оформление");
    click($$(el, ".orv-choice-card").find((card) => card.textContent?.startsWith("Vice Sunset")) as HTMLElement);
    await settle();
    expect(document.documentElement.dataset.theme).toBe("vice-sunset");
    click($$(el, ".orv-choice-card").find((card) => card.textContent?.startsWith("Literata")) as HTMLElement);
    await settle();
    expect(document.documentElement.dataset.font).toBe("literata");
    expect(app.host().callsOf("save_window_background")).toEqual([{ color: "#0b0b0f" }, { color: "#140b20" }]);
  });
});

describe("the lock screen in the window", () => {
  it("keeps the error line's room before and after a refusal: the alert comes and goes inside it", async () => {
    const world = await appWorld(["a"], { appLockEnabled: true, appLockPinHash: PIN_HASH });
    const el = await app.open(world);
    const slot = $(el, ".orv-applock-card .orv-applock-error-slot");
    expect(slot.childElementCount).toBe(0);
    const order = () => [...$(el, ".orv-applock-card").children].map((child) => child.className || child.tagName);
    const before = order();
    typePin(el, "0000");
    await act(async () => {
      click($(el, ".orv-applock-unlock"));
      // the check derives its key asynchronously
      for (let i = 0; i < 50 && !el.querySelector("[role=alert]"); i += 1) await new Promise((resolve) => setTimeout(resolve, 10));
    });
    expect($(el, ".orv-applock-card .orv-applock-error-slot")).toBe(slot);
    expect(slot.querySelector("[role=alert]")?.textContent).toBe("Неверный PIN-код. Попробуйте ещё раз.");
    expect(order().map((name) => name.replace(" is-shake", ""))).toEqual(before.map((name) => name.replace(" is-shake", "")));
    typePin(el, "1");
    expect(slot.childElementCount).toBe(0);
  });
});

describe("the settings in the window", () => {
  it("the security card says the PIN locks the window and is kept as a PBKDF2 hash", async () => {
    const world = await appWorld(["a"]);
    const el = await app.open(world);
    await openSettingsTab(el, "Безопасность");
    const card = $(el, ".orv-applock-settings");
    expect(card.textContent).toContain("Закрывает окно PIN-кодом; хранится только его PBKDF2-хэш");
    expect(card.textContent).not.toMatch(/SHA-256|ключ/);
  });

  it("the audio check with no device says it measured a generated signal and does not call the test failed", async () => {
    const world = await appWorld(["a"]);
    const el = await app.open(world);
    await openSettingsTab(el, "Клавиатура и ввод");
    click($(el, ".orv-ac-test-btn"));
    await settle();
    const card = $(el, ".orv-ac-result-card");
    expect(card.className).toBe("orv-ac-result-card is-ok");
    expect($(card, ".orv-ac-result-head").textContent).toBe(SYNTHETIC_HEAD_OK);
    expect($$(card, ".orv-ac-result-note").map((note) => note.textContent)).toEqual([SYNTHETIC_NOTE, NO_DEVICES_NOTE]);
    expect(card.textContent).not.toContain("Тест не пройден");
    expect($$(card, ".orv-ac-metric-label").map((label) => label.textContent)).toEqual(["RMS тестового сигнала", "Подавление эха (AEC)", "Найдено устройств"]);
    expect($$(card, ".orv-ac-metric-val").map((value) => value.textContent)).toEqual(["0.0707 (-23.0 дБ)", "46.2 дБ Отлично", "0 (0 вх. / 0 вых.)"]);
  });
});
