// @vitest-environment jsdom
// The security tab in a DOM under an owner that merges every partial record into its settings, as the
// desktop controller does: the app-lock card's state table and transitions, the PIN form's checks and
// its state kept by the drawer, and the updates card's check and switch.
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { hashAppLockPin, PIN_HASH_V2_PATTERN, verifyAppLockPin } from "../../../ui/dialogs/appLockPin";
import { SecurityTab, USE_KEYRING_TEXT, USING_KEYRING_TEXT, VAULT_KEY_ON_DISK_TEXT } from "../../../ui/dialogs/settings/SecurityTab";
import { useSecurityTabState, type SecuritySettings } from "../../../ui/dialogs/settings/securityTabState";
import type { UpdateCheckResult } from "../../../ui/dialogs/settings/updateCheck";
import { $, $$, click, mount, typeInto, type Mounted } from "../workspace/domHarness";

vi.mock("../../../ui/connection/crypto/crypto", async (importOriginal) =>
  (await import("../support/quickPinDerivation")).quickPinDerivation(await importOriginal()),
);

const PIN_1234 = await hashAppLockPin("1234");
const BASE: SecuritySettings = { appLockEnabled: false, appLockTimeoutMin: 5, appLockPinHash: undefined, autoUpdateEnabled: true };

interface OwnerProps {
  initial: Partial<SecuritySettings>;
  log: Partial<SecuritySettings>[];
  save?: (partial: Partial<SecuritySettings>) => Promise<void>;
  onLockNow?: () => void;
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
  vaultKeyOnDisk?: boolean;
  onUseKeyring?: () => Promise<void>;
  tabShown?: boolean;
}

/** The drawer's part: it owns the settings record and the tab's state, and may hide the tab. */
function Owner({ initial, log, save, onLockNow, onCheckUpdates, vaultKeyOnDisk, onUseKeyring, tabShown = true }: OwnerProps) {
  const [settings, setSettings] = useState<SecuritySettings>({ ...BASE, ...initial });
  const state = useSecurityTabState();
  const onUpdateSettings = async (partial: Partial<SecuritySettings>) => {
    log.push(partial);
    if (save) await save(partial);
    setSettings((current) => ({ ...current, ...partial }));
  };
  if (!tabShown) return null;
  return <SecurityTab {...{ settings, onUpdateSettings, onLockNow, onCheckUpdates, vaultKeyOnDisk, onUseKeyring, state }} />;
}

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

function show(props: Partial<OwnerProps> = {}) {
  const log: Partial<SecuritySettings>[] = [];
  const full = { initial: {}, log, ...props };
  view = mount(<Owner {...full} />);
  return { log, c: view.container, rerender: (next: Partial<OwnerProps>) => view?.rerender(<Owner {...full} {...next} />) };
}

const lockSwitch = (c: HTMLElement) => $(c, '[aria-label="Включить автоблокировку AppLock"]');
const lockNow = (c: HTMLElement) => $$(c, "button").find((b) => b.textContent === "Заблокировать сейчас") as HTMLButtonElement;
const submitButton = (c: HTMLElement) => $(c, 'button[type="submit"]') as HTMLButtonElement;
const input = (c: HTMLElement, id: string) => $(c, `#${id}`) as HTMLInputElement;
const alertText = (c: HTMLElement, role: "alert" | "status") => c.querySelector(`.orv-applock-pin-form [role="${role}"]`)?.textContent ?? null;

async function submit(c: HTMLElement) {
  await act(async () => {
    $(c, "form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
}

function fill(c: HTMLElement, values: { current?: string; next?: string; repeat?: string }) {
  if (values.current !== undefined) typeInto(input(c, "orv-pin-current"), values.current);
  if (values.next !== undefined) typeInto(input(c, "orv-pin-new"), values.next);
  if (values.repeat !== undefined) typeInto(input(c, "orv-pin-confirm"), values.repeat);
}

describe("the vault key's note", () => {
  it("shows while the key lies on disk, first in the tab, and goes once it has moved", () => {
    const { c, rerender } = show({ vaultKeyOnDisk: true });
    const note = c.querySelector(".orv-vault-key-note");
    expect(note?.textContent).toBe(VAULT_KEY_ON_DISK_TEXT);
    expect(note?.getAttribute("role")).toBe("status");
    expect(c.firstElementChild).toBe(note);
    rerender({ vaultKeyOnDisk: false });
    expect(c.querySelector(".orv-vault-key-note")).toBeNull();
    rerender({ vaultKeyOnDisk: undefined });
    expect(c.querySelector(".orv-vault-key-note")).toBeNull();
  });

  it("offers the keyring again, once at a time, until the person has answered its prompt", async () => {
    let answer: () => void = () => undefined;
    const onUseKeyring = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
    const { c } = show({ vaultKeyOnDisk: true, onUseKeyring });
    const button = () => $(c, ".orv-vault-key-note button") as HTMLButtonElement;
    expect(c.querySelector(".orv-vault-key-note > span")?.textContent).toBe(VAULT_KEY_ON_DISK_TEXT);
    expect([button().textContent, button().disabled]).toEqual([USE_KEYRING_TEXT, false]);
    click(button());
    expect([button().textContent, button().disabled]).toEqual([USING_KEYRING_TEXT, true]);
    click(button());
    expect(onUseKeyring).toHaveBeenCalledTimes(1);
    await act(async () => answer());
    expect([button().textContent, button().disabled]).toEqual([USE_KEYRING_TEXT, false]);
  });
});

describe("the app-lock card's states", () => {
  it.each([
    ["no PIN, lock off", { appLockEnabled: false }, ["false", "PIN-код ещё не задан", true, "Установить PIN-код", "Сохранить PIN-код", false]],
    [
      "PIN set, lock on",
      { appLockEnabled: true, appLockPinHash: PIN_1234 },
      ["true", "PIN-код установлен", false, "Сменить PIN-код", "Обновить PIN-код", true],
    ],
    ["PIN set, lock off", { appLockPinHash: PIN_1234 }, ["false", "PIN-код установлен", false, "Сменить PIN-код", "Обновить PIN-код", true]],
    [
      "a hash padded with white space",
      { appLockPinHash: ` ${PIN_1234}\n` },
      ["false", "PIN-код установлен", false, "Сменить PIN-код", "Обновить PIN-код", true],
    ],
    ["a hash not in the stored form", { appLockPinHash: "1234" }, ["false", "PIN-код ещё не задан", true, "Установить PIN-код", "Сохранить PIN-код", false]],
  ] as const)("%s", (_case, initial, [checked, status, lockNowDisabled, heading, submitText, currentShown]) => {
    const { c } = show({ initial });
    expect(lockSwitch(c).getAttribute("aria-checked")).toBe(checked);
    expect(lockSwitch(c).classList.contains("is-on")).toBe(checked === "true");
    expect($$(c, ".orv-ps-muted").some((line) => line.textContent === status)).toBe(true);
    expect(lockNow(c).disabled).toBe(lockNowDisabled);
    expect($(c, ".orv-applock-pin-form h3").textContent).toBe(heading);
    expect(submitButton(c).textContent).toBe(submitText);
    expect(c.querySelector("#orv-pin-current") !== null).toBe(currentShown);
  });

  it("marks the stored timeout, stores a new one, and marks nothing for a timeout off the list", () => {
    const { c, log } = show({ initial: { appLockTimeoutMin: 10 } });
    const active = () =>
      $$(c, ".orv-ps-seg-btn")
        .filter((b) => b.classList.contains("is-active"))
        .map((b) => b.textContent);
    expect($$(c, ".orv-ps-seg-btn").map((b) => b.textContent)).toEqual(["1 мин", "5 мин", "15 мин", "30 мин"]);
    expect(active()).toEqual([]);
    click($$(c, ".orv-ps-seg-btn")[2] as HTMLElement);
    expect(log).toEqual([{ appLockTimeoutMin: 15 }]);
    expect(active()).toEqual(["15 мин"]);
  });
});

describe("the switch and lock now", () => {
  it("refuses to switch on without a PIN and stores nothing", () => {
    const { c, log } = show();
    click(lockSwitch(c));
    expect(alertText(c, "alert")).toBe("Сначала задайте PIN-код ниже, чтобы включить AppLock");
    expect(log).toEqual([]);
    expect(lockSwitch(c).getAttribute("aria-checked")).toBe("false");
  });

  it("switches on and off with a PIN, never asking for it and keeping the hash", () => {
    const { c, log } = show({ initial: { appLockPinHash: PIN_1234 } });
    click(lockSwitch(c));
    click(lockSwitch(c));
    expect(log).toEqual([{ appLockEnabled: true }, { appLockEnabled: false }]);
    expect($$(c, ".orv-ps-muted").some((line) => line.textContent === "PIN-код установлен")).toBe(true);
  });

  it("leaves the switches and timeout as they were when the owner refuses to store", async () => {
    const { c, log } = show({ initial: { appLockPinHash: PIN_1234 }, save: () => Promise.reject(new Error("quota")) });
    await act(async () => {
      click(lockSwitch(c));
      click($(c, '[aria-label="Автоматически проверять обновления"]'));
      click($$(c, ".orv-ps-seg-btn")[0] as HTMLElement);
    });
    expect(log).toHaveLength(3);
    expect(lockSwitch(c).getAttribute("aria-checked")).toBe("false");
    expect($(c, '[aria-label="Автоматически проверять обновления"]').getAttribute("aria-checked")).toBe("true");
    expect($$(c, ".orv-ps-seg-btn.is-active").map((b) => b.textContent)).toEqual(["5 мин"]);
    expect(alertText(c, "alert")).toBeNull();
  });

  it("locks now with a PIN even while the lock is off", () => {
    const onLockNow = vi.fn();
    const { c } = show({ initial: { appLockPinHash: PIN_1234 }, onLockNow });
    click(lockNow(c));
    expect(onLockNow).toHaveBeenCalledTimes(1);
  });
});

describe("the PIN form", () => {
  it("keeps only digits, at most twelve, in every PIN input", () => {
    const { c } = show({ initial: { appLockPinHash: PIN_1234 } });
    for (const id of ["orv-pin-current", "orv-pin-new", "orv-pin-confirm"]) {
      typeInto(input(c, id), "1a2 b3-4");
      expect(input(c, id).value).toBe("1234");
      typeInto(input(c, id), "123456789012345");
      expect(input(c, id).value).toBe("123456789012");
      expect(input(c, id).type).toBe("password");
    }
  });

  it("enables the submit from four new digits on, whatever the repeat holds", async () => {
    const { c, log } = show();
    fill(c, { next: "123" });
    expect(submitButton(c).disabled).toBe(true);
    await submit(c);
    expect(log).toEqual([]);
    fill(c, { next: "1234" });
    expect(submitButton(c).disabled).toBe(false);
  });

  it("sets a first PIN: one record with the hash and the lock on, emptied inputs, the success line", async () => {
    const { c, log } = show();
    fill(c, { next: "2580", repeat: "2580" });
    await submit(c);
    expect(log).toHaveLength(1);
    const [{ appLockPinHash, appLockEnabled, ...rest }] = log as [Partial<SecuritySettings>];
    expect(rest).toEqual({});
    expect(appLockEnabled).toBe(true);
    expect(appLockPinHash).toMatch(PIN_HASH_V2_PATTERN);
    expect(await verifyAppLockPin("2580", appLockPinHash)).toBe(true);
    expect(alertText(c, "status")).toBe("PIN-код установлен и AppLock включён.");
    expect([input(c, "orv-pin-new").value, input(c, "orv-pin-confirm").value]).toEqual(["", ""]);
    expect(c.querySelector("#orv-pin-current")).not.toBeNull();
  });

  it.each([
    ["a wrong current PIN, even with a mismatched repeat", { current: "9999", next: "5555", repeat: "6666" }, "Текущий PIN-код введён неверно"],
    ["an empty current PIN", { current: "", next: "5555", repeat: "5555" }, "Текущий PIN-код введён неверно"],
    ["a repeat that differs", { current: "1234", next: "5555", repeat: "5556" }, "Новый PIN-код и подтверждение не совпадают"],
  ])("refuses %s and keeps the stored hash", async (_case, values, error) => {
    const { c, log } = show({ initial: { appLockEnabled: true, appLockPinHash: PIN_1234 } });
    fill(c, values);
    await submit(c);
    expect(alertText(c, "alert")).toBe(error);
    expect(log).toEqual([]);
    expect(input(c, "orv-pin-new").value).toBe(values.next);
  });

  it("changes the PIN with the right current one: a new salt, the old PIN no longer checks", async () => {
    const { c, log } = show({ initial: { appLockEnabled: true, appLockPinHash: PIN_1234 } });
    fill(c, { current: "1234", next: "0000", repeat: "0001" });
    await submit(c);
    expect(alertText(c, "alert")).toBe("Новый PIN-код и подтверждение не совпадают");
    fill(c, { repeat: "0000" });
    await submit(c);
    expect(alertText(c, "alert")).toBeNull();
    expect(alertText(c, "status")).toBe("PIN-код успешно обновлён.");
    const stored = log[0]?.appLockPinHash as string;
    expect(stored.split(":")[2]).not.toBe(PIN_1234.split(":")[2]);
    expect(await verifyAppLockPin("0000", stored)).toBe(true);
    expect(await verifyAppLockPin("1234", stored)).toBe(false);
    expect([input(c, "orv-pin-current").value, input(c, "orv-pin-new").value]).toEqual(["", ""]);
  });

  it("sets a PIN over a hash not in the stored form without asking for the current one", async () => {
    const { c, log } = show({ initial: { appLockEnabled: true, appLockPinHash: "v1:XYZ" } });
    fill(c, { next: "4321", repeat: "4321" });
    await submit(c);
    expect(await verifyAppLockPin("4321", log[0]?.appLockPinHash)).toBe(true);
  });

  it.each([
    ["a failure with a message", new Error("хранилище недоступно"), "хранилище недоступно"],
    ["a failure without one", "nope", "Не удалось сохранить PIN-код"],
  ])("reports %s, keeps the digits and ends busy", async (_case, failure, message) => {
    const { c } = show({ save: () => Promise.reject(failure) });
    fill(c, { next: "1111", repeat: "1111" });
    await submit(c);
    expect(alertText(c, "alert")).toBe(message);
    expect(alertText(c, "status")).toBeNull();
    expect(input(c, "orv-pin-new").value).toBe("1111");
    expect(submitButton(c).disabled).toBe(false);
  });

  it("is busy while the new PIN is stored, and clears both alerts on the next submit", async () => {
    let finish: () => void = () => {};
    const { c } = show({ save: () => new Promise<void>((resolve) => (finish = resolve)) });
    click(lockSwitch(c));
    fill(c, { next: "1111", repeat: "1111" });
    await submit(c);
    expect(alertText(c, "alert")).toBeNull();
    expect(submitButton(c).disabled).toBe(true);
    await act(async () => finish());
    expect(submitButton(c).disabled).toBe(true);
    expect(alertText(c, "status")).toBe("PIN-код установлен и AppLock включён.");
  });

  it("keeps typed digits and the last alert while the tab is away, as the drawer holds them", async () => {
    const { c, rerender } = show();
    fill(c, { next: "12345", repeat: "1234" });
    await submit(c);
    rerender({ tabShown: false });
    rerender({ tabShown: true });
    expect(input(view?.container as HTMLElement, "orv-pin-new").value).toBe("12345");
    expect(alertText(view?.container as HTMLElement, "alert")).toBe("Новый PIN-код и подтверждение не совпадают");
  });
});

describe("the updates card", () => {
  const resultLine = (c: HTMLElement) => c.querySelector<HTMLElement>(".orv-updates-card [role=status]");
  const checkButton = (c: HTMLElement) => $$(c, ".orv-updates-card button.orv-ps-btn")[0] as HTMLButtonElement;

  it("shows the version and channel and stores the switch each time", () => {
    const { c, log } = show({ initial: { autoUpdateEnabled: true } });
    expect($(c, ".orv-updates-card .orv-ps-muted").textContent).toBe("Текущая версия: 1.0.0 · канал https://orv.example/desktop/latest.json");
    const toggle = $(c, '[aria-label="Автоматически проверять обновления"]');
    click(toggle);
    click(toggle);
    expect(log).toEqual([{ autoUpdateEnabled: false }, { autoUpdateEnabled: true }]);
    expect(resultLine(c)).toBeNull();
  });

  it.each([
    [
      "available with notes",
      { status: "available", version: "2.0.0", notes: "Новое", message: "Доступно обновление Orv Desktop 2.0.0." },
      "orv-ps-alert",
      "Новое",
    ],
    ["available without notes", { status: "available", version: "2.0.0", notes: "", message: "Доступно обновление Orv Desktop 2.0.0." }, "orv-ps-alert", null],
    ["up to date", { status: "up-to-date", message: "У вас установлена последняя версия Orv Desktop (1.0.0)." }, "orv-ps-alert is-ok", null],
    ["installed", { status: "installed", message: "Готово" }, "orv-ps-alert is-ok", null],
    ["an error", { status: "error", message: "Не удалось проверить обновления" }, "orv-ps-alert is-error", null],
  ] as const)("shows %s in its style", async (_case, result, className, notes) => {
    let answer: (value: UpdateCheckResult) => void = () => {};
    const { c } = show({ onCheckUpdates: () => new Promise((resolve) => (answer = resolve)) });
    click(checkButton(c));
    expect(checkButton(c).disabled).toBe(true);
    expect(checkButton(c).textContent).toBe("Проверка...");
    await act(async () => answer(result));
    expect(resultLine(c)?.className).toBe(className);
    expect(resultLine(c)?.textContent?.startsWith(result.message)).toBe(true);
    expect(resultLine(c)?.querySelector(".orv-update-notes")?.textContent ?? null).toBe(notes);
    expect(checkButton(c).textContent).toBe("Проверить обновления");
    click(checkButton(c));
    expect(resultLine(c)).toBeNull();
  });

  it("outside the host reports the running version as current", async () => {
    const { c } = show();
    await act(async () => click(checkButton(c)));
    expect(resultLine(c)?.className).toBe("orv-ps-alert is-ok");
    expect(resultLine(c)?.textContent).toBe("Установлена актуальная версия 1.0.0 (проверка Orv Updater активна в десктопной сборке).");
  });
});
