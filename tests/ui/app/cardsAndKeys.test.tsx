// @vitest-environment jsdom
// The main window's root with its real workspace over a real desktop controller and recording agent
// connections: approval and clarification cards settle only once the answer went out and stay
// answered through a lock, and the workspace's keys act only while nothing covers it (the call overlay, a dialog, the palette).
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { hashAppLockPin } from "../../../ui/dialogs/appLockPin";
import { $, $$, click, press, typeInto } from "../workspace/domHarness";
import { ready } from "../state/liveVoiceFixture";
import { passThroughEvent } from "../state/poolFakes";
import { appWorld, type AppWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

vi.mock("../../../ui/connection/crypto/crypto", async (importOriginal) =>
  (await import("../support/quickPinDerivation")).quickPinDerivation(await importOriginal()),
);

const app = realWindow((host) => {
  for (const cmd of ["audio_start", "audio_stop", "audio_flush_playback"]) host.respond(cmd, { value: null });
});

const frameEvent = passThroughEvent;
const APPROVAL = {
  id: "ap",
  description: "Удалить файл?",
  command: "rm x",
  choices: [
    { label: "Да", data: "ap:once" },
    { label: "Нет", data: "ap:deny" },
  ],
};
const CLARIFY = {
  id: "cl",
  question: "Какой?",
  choices: [
    { label: "Первый", data: "cl:1" },
    { label: "Второй", data: "cl:2" },
  ],
};

/** The window with agent "a" connected and showing an approval and a clarification. */
async function openWindow(settings: Record<string, unknown> = {}): Promise<{ world: AppWorld; el: HTMLElement }> {
  const world = await appWorld(["a"], settings);
  const el = await app.open(world);
  act(() => world.connect("a", ["history", "live_v1"]));
  act(() => world.event("a", frameEvent("approval", APPROVAL)));
  act(() => world.event("a", frameEvent("clarify", CLARIFY)));
  await settle();
  return { world, el };
}

const approvalButtons = (el: HTMLElement) => $$(el, ".orv-approval-actions button").map((b) => b.firstChild?.textContent?.trim());
const settledLine = (el: HTMLElement) => el.querySelector(".orv-approval-settled")?.textContent ?? null;
const alertText = (el: HTMLElement) => el.querySelector('[role="alert"]')?.textContent ?? null;
const clarifyDisabled = (el: HTMLElement) => $$(el, ".orv-clarify-option").map((b) => (b as HTMLButtonElement).disabled);

describe("action cards", () => {
  it("offer only the decisions the request has, and settle once the answer went out", async () => {
    const { world, el } = await openWindow();
    expect(approvalButtons(el)).toEqual(["Разрешить 1 раз", "Отклонить"]);
    click($(el, ".orv-btn-approve"));
    await settle();
    expect(world.socket("a").callbacks).toEqual(["ap:once"]);
    expect(settledLine(el)).toBe("✓ Разрешено на один запуск");
    click($$(el, ".orv-clarify-option")[1]!);
    await settle();
    expect(world.socket("a").callbacks).toEqual(["ap:once", "cl:2"]);
    expect(clarifyDisabled(el)).toEqual([true, true]);
  });

  it("stay answered through a lock and an unlock: Alt+Y and the cards send nothing more", async () => {
    const { world, el } = await openWindow({ appLockPinHash: await hashAppLockPin("2468") });
    expect(press(document.body, "y", { altKey: true, code: "KeyY" })).toBe(true);
    click($$(el, ".orv-clarify-option")[0]!);
    await settle();
    const button = (text: string) => $$(el, "button").find((b) => b.textContent?.trim() === text)!;
    click($(el, "[aria-label='Настройки']"));
    click(button("Безопасность"));
    click(button("Заблокировать сейчас"));
    await settle();
    expect(el.querySelector(".orv-shell")).toBeNull();
    typeInto($(el, 'input[aria-label="PIN-код разблокировки"]') as HTMLInputElement, "2468");
    await act(async () => {
      $(el, "form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    for (let i = 0; i < 5 && el.querySelector(".orv-shell") === null; i += 1) await settle();
    expect([settledLine(el), clarifyDisabled(el)]).toEqual(["✓ Разрешено на один запуск", [true, true]]);
    expect($$(el, ".orv-clarify-option")[0]!.classList.contains("is-selected")).toBe(true);
    expect([press(document.body, "y", { altKey: true, code: "KeyY" }), press(document.body, "2", { code: "Digit2" })]).toEqual([false, false]);
    await settle();
    expect(world.socket("a").callbacks).toEqual(["ap:once", "cl:1"]);
  });

  it("stay open with the reason when the agent has no connection", async () => {
    const { world, el } = await openWindow();
    act(() => world.event("a", { type: "state", state: "disconnected" }));
    await settle();
    click($(el, ".orv-btn-deny"));
    await settle();
    expect([settledLine(el), alertText(el)]).toEqual([null, "Агент не подключён ×"]);
    click($(el, '[role="alert"]'));
    click($$(el, ".orv-clarify-option")[0]!);
    await settle();
    expect([clarifyDisabled(el), alertText(el)]).toEqual([[false, false], "Агент не подключён ×"]);
    expect(world.socket("a").callbacks).toEqual([]);
  });
});

describe("the workspace's keys", () => {
  const alt = (key: string, code: string) => press(document.body, key, { altKey: true, code });
  const ctrl = (key: string, code: string) => press(document.body, key, { ctrlKey: true, code });
  const paletteOpen = (el: HTMLElement) => el.querySelector(".orv-palette-backdrop") !== null;

  it("do nothing while the call overlay is open, and act again once it is minimised", async () => {
    const { world, el } = await openWindow();
    await act(async () => {
      await app.host().emit("orv://live-voice", null);
    });
    await settle();
    const start = world.socket("a").live.find((frame) => frame.t === "live.start");
    act(() => world.event("a", { type: "live", frame: ready(start?.t === "live.start" ? start.request_id : "") } as SocketEvent));
    await settle();
    expect(el.querySelector(".orv-voice-backdrop")).not.toBeNull();

    expect([alt("y", "KeyY"), press(document.body, "1", { code: "Digit1" }), ctrl("k", "KeyK")]).toEqual([false, false, false]);
    await settle();
    expect(world.socket("a").callbacks).toEqual([]);
    expect(settledLine(el)).toBeNull();
    expect(paletteOpen(el)).toBe(false);

    click($(el, "[aria-label='Свернуть в мини-пилюлю']"));
    expect(el.querySelector(".orv-voice-backdrop")).toBeNull();
    expect(alt("y", "KeyY")).toBe(true);
    await settle();
    expect(world.socket("a").callbacks).toEqual(["ap:once"]);
  });

  it("leave the palette's keyboard alone: only Escape and Ctrl+K act while it is open", async () => {
    const { world, el } = await openWindow();
    expect(ctrl("k", "KeyK")).toBe(true);
    expect(paletteOpen(el)).toBe(true);
    expect([ctrl("n", "KeyN"), alt("y", "KeyY")]).toEqual([false, false]);
    await settle();
    expect(world.socket("a").direct).not.toContain("text:/new");
    expect(world.socket("a").callbacks).toEqual([]);
    expect(press(document.body, "Escape", { code: "Escape" })).toBe(true);
    expect(paletteOpen(el)).toBe(false);
  });
});
