// @vitest-environment jsdom
// The lock screen in a DOM: its messages and the failure count, the shake timer, the focus, the busy
// guard while a check runs, a failing check, the system-authentication road and the label table.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as pinHelpers from "../../../ui/dialogs/appLockPin";
import { AppLockScreen, biometricLabel, type AppLockScreenProps } from "../../../ui/dialogs/AppLockScreen";
import { $, click, mount, typeInto, type Mounted } from "../workspace/domHarness";

vi.mock("../../../ui/connection/crypto/crypto", async (importOriginal) =>
  (await import("../support/quickPinDerivation")).quickPinDerivation(await importOriginal()),
);

const PIN_HASH = await pinHelpers.hashAppLockPin("2468");

let view: Mounted | undefined;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function show(props: Partial<AppLockScreenProps> = {}) {
  const full: AppLockScreenProps = { locked: true, pinHash: PIN_HASH, onUnlock: vi.fn(), ...props };
  view = mount(<AppLockScreen {...full} />);
  const c = view.container;
  return { c, props: full, rerender: (next: Partial<AppLockScreenProps>) => view?.rerender(<AppLockScreen {...full} {...next} />) };
}

const field = (c: HTMLElement) => $(c, 'input[aria-label="PIN-код разблокировки"]') as HTMLInputElement;
const unlockButton = (c: HTMLElement) => $(c, 'button[type="submit"]') as HTMLButtonElement;
const errorLine = (c: HTMLElement) => c.querySelector('[role="alert"]')?.textContent ?? null;
const shaking = (c: HTMLElement) => $(c, ".orv-applock-card").classList.contains("is-shake");

async function enter(c: HTMLElement, pin: string) {
  typeInto(field(c), pin);
  await act(async () => {
    $(c, "form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
}

describe("unlocking with the PIN", () => {
  it("counts wrong PINs, adds the count from the third on, and hides the whole line on typing", async () => {
    const { c, props } = show();
    const seen: (string | null)[] = [];
    for (const pin of ["1111", "2222", "3333", "4444"]) {
      await enter(c, pin);
      seen.push(errorLine(c));
      expect(field(c).value).toBe("");
    }
    expect(seen).toEqual([
      "Неверный PIN-код. Попробуйте ещё раз.",
      "Неверный PIN-код. Попробуйте ещё раз.",
      "Неверный PIN-код. Попробуйте ещё раз. (неудачных попыток: 3)",
      "Неверный PIN-код. Попробуйте ещё раз. (неудачных попыток: 4)",
    ]);
    typeInto(field(c), "5");
    expect(errorLine(c)).toBeNull();
    await enter(c, "55555");
    expect(errorLine(c)).toBe("Неверный PIN-код. Попробуйте ещё раз. (неудачных попыток: 5)");
    expect(props.onUnlock).not.toHaveBeenCalled();
  });

  it("unlocks with the right PIN, and the next lock starts with no count", async () => {
    const { c, props, rerender } = show();
    for (const pin of ["1", "12", "123"]) await enter(c, pin);
    await enter(c, "2468");
    expect(props.onUnlock).toHaveBeenCalledTimes(1);
    rerender({ locked: false });
    expect(c.innerHTML).toBe("");
    rerender({ locked: true });
    await enter(c, "0000");
    expect(errorLine(c)).toBe("Неверный PIN-код. Попробуйте ещё раз.");
  });

  it.each([
    ["an empty PIN", PIN_HASH, "", "Введите PIN-код для разблокировки"],
    ["no stored hash", undefined, "2468", "PIN-код не задан в настройках безопасности"],
    ["an empty stored hash", "", "2468", "PIN-код не задан в настройках безопасности"],
  ])("refuses %s without counting it", async (_case, pinHash, pin, message) => {
    const { c, rerender } = show();
    for (const wrong of ["1111", "2222", "3333"]) await enter(c, wrong);
    rerender({ pinHash });
    await enter(c, pin);
    expect(errorLine(c)).toBe(`${message} (неудачных попыток: 3)`);
  });

  it("counts a stored hash not in the stored form as a wrong PIN", async () => {
    const { c, props } = show({ pinHash: "2468" });
    await enter(c, "2468");
    expect(errorLine(c)).toBe("Неверный PIN-код. Попробуйте ещё раз.");
    expect(props.onUnlock).not.toHaveBeenCalled();
  });

  it("keeps only digits, at most twelve, and allows no submit while the field is empty", () => {
    const { c } = show();
    expect(unlockButton(c).disabled).toBe(true);
    typeInto(field(c), "12 ab-34");
    expect(field(c).value).toBe("1234");
    typeInto(field(c), "123456789012345");
    expect(field(c).value).toBe("123456789012");
    expect(unlockButton(c).disabled).toBe(false);
  });
});

describe("timers and focus", () => {
  it("focuses the field on the next turn after showing", () => {
    const { c } = show();
    expect(document.activeElement).not.toBe(field(c));
    act(() => {
      vi.advanceTimersByTime(0);
    });
    expect(document.activeElement).toBe(field(c));
  });

  it("shakes the card for 350 ms from each refusal", async () => {
    const { c } = show();
    await enter(c, "1111");
    expect(shaking(c)).toBe(true);
    act(() => {
      vi.advanceTimersByTime(349);
    });
    expect(shaking(c)).toBe(true);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shaking(c)).toBe(false);
  });

  it("gives the focus back to the field once a wrong PIN has been checked", async () => {
    const { c } = show();
    act(() => {
      vi.advanceTimersByTime(0);
    });
    unlockButton(c).focus();
    await enter(c, "1111");
    expect(document.activeElement).toBe(field(c));
  });

  it("lets a shake pending when the screen goes away do nothing", async () => {
    const { c, rerender } = show();
    await enter(c, "1111");
    rerender({ locked: false });
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(c.innerHTML).toBe("");
  });
});

describe("while a check runs", () => {
  it("disables the field and the button, and starts no second check", async () => {
    let answer: (value: boolean) => void = () => {};
    const verify = vi.spyOn(pinHelpers, "verifyAppLockPin").mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const { c, props } = show();
    await enter(c, "2468");
    expect(field(c).disabled).toBe(true);
    expect(unlockButton(c).disabled).toBe(true);
    expect(unlockButton(c).textContent).toBe("Проверка...");
    await act(async () => {
      $(c, "form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    expect(verify).toHaveBeenCalledTimes(1);
    expect(verify).toHaveBeenCalledWith("2468", PIN_HASH);
    await act(async () => answer(true));
    expect(props.onUnlock).toHaveBeenCalledTimes(1);
  });

  it("shows nothing and counts nothing when the check itself fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(pinHelpers, "verifyAppLockPin").mockRejectedValue(new Error("digest unavailable"));
    const { c } = show();
    await enter(c, "2468");
    expect(errorLine(c)).toBeNull();
    expect(shaking(c)).toBe(false);
    expect(field(c).disabled).toBe(false);
    expect(unlockButton(c).textContent).toBe("Разблокировать");
  });
});

describe("the system's authentication", () => {
  it("shows the hint with the platform's label when no owner offers it", () => {
    const { c } = show();
    expect($(c, ".orv-applock-biometric").textContent).toBe(
      `Подсказка: системная биометрия (${biometricLabel()}) активируется при доступности ключевого хранилища ОС`,
    );
  });

  it.each([
    ["a confirmation", () => Promise.resolve(true), null, 1],
    ["a refusal", () => Promise.resolve(false), "Системная проверка не подтверждена. Введите PIN-код.", 0],
    ["a failure", () => Promise.reject(new Error("no agent")), "Биометрия недоступна. Введите PIN-код.", 0],
  ])("answers %s", async (_case, onBiometricUnlock, message, unlocks) => {
    const { c, props } = show({ onBiometricUnlock });
    expect(c.querySelector(".orv-applock-biometric")).toBeNull();
    await act(async () => click($(c, ".orv-applock-system")));
    expect(errorLine(c)).toBe(message);
    expect(props.onUnlock).toHaveBeenCalledTimes(unlocks);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "Touch ID (macOS)"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "Windows Hello"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", "Системная аутентификация Polkit"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "Touch ID / Windows Hello / Polkit"],
    ["", "Touch ID / Windows Hello / Polkit"],
  ])("names the authentication of %j", (agent, label) => {
    expect(biometricLabel(agent)).toBe(label);
  });
});
