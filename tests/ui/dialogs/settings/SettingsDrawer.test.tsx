// @vitest-environment jsdom
import { act, useState, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsDrawer, type SettingsDrawerProps } from "../../../../ui/dialogs/settings/SettingsDrawer";
import type { ShownDevice } from "../../../../ui/dialogs/settings/deviceList";
import type { SettingsUpdate } from "../../../../ui/dialogs/settings/settingsTypes";
import { DEFAULT_DESKTOP_SETTINGS, type DesktopSettings } from "../../../../ui/state/settings/desktopSettings";
import { HostContext } from "../../../../ui/kit/hostContext";
import { pageHost } from "../../../support/pageHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const device = (deviceId: string, name: string, isCurrent = false): ShownDevice => ({
  deviceId,
  name,
  isCurrent,
  platform: "unknown",
  lastSeenAt: Date.now(),
  pairedAt: 0,
});
const DEVICES = [device("d-me", "Этот компьютер", true), device("d-phone", "Телефон"), device("d-anon", "")];

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

interface OwnerProps extends Partial<SettingsDrawerProps> {
  /** Changing it drops the drawer and makes a new one, as a lock does. */
  generation?: number;
  /** Throws instead of storing, as a refused storage write does. */
  refuse?: boolean;
  updates?: SettingsUpdate[];
}

let setOpen: (open: boolean) => void = () => undefined;

const host = pageHost();

/** Owns the drawer as the main window does: keeps it mounted under its host, merges and stores each change. */
function Owner({ generation = 0, refuse = false, updates = [], ...rest }: OwnerProps) {
  const [open, setOpenState] = useState(true);
  const [settings, setSettings] = useState<DesktopSettings>(DEFAULT_DESKTOP_SETTINGS);
  // eslint-disable-next-line react-hooks/globals -- the test drives this component through the setter it leaves here
  setOpen = setOpenState;
  return (
    <HostContext.Provider value={host}>
      <SettingsDrawer
        key={generation}
        open={open}
        onClose={() => setOpenState(false)}
        settings={settings}
        onUpdateSettings={(partial) => {
          updates.push(partial);
          if (refuse) throw new Error("QuotaExceededError");
          setSettings((current) => ({ ...current, ...partial }));
        }}
        devices={DEVICES}
        {...rest}
      />
    </HostContext.Provider>
  );
}

function render(props: OwnerProps = {}): void {
  act(() => root.render(<Owner {...props} />));
}

const q = <T extends Element = HTMLElement>(selector: string) => container.querySelector<T>(selector);
const drawer = () => q(".orv-ps-drawer");
function byText(text: string, selector = "button"): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent === text);
  if (!found) throw new Error(`no ${selector} reading ${text}`);
  return found;
}
const tab = (label: string) => byText(label, ".orv-ps-tab");
const click = (element: Element) => act(() => (element as HTMLElement).click());
const boxes = () => [...container.querySelectorAll<HTMLElement>(".orv-hotkey-box")];

function keydown(target: EventTarget, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

function type(input: HTMLInputElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    setter?.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("the drawer's shell", () => {
  it("counts every device in the tab label, whichever tab is shown", () => {
    render();
    expect([...container.querySelectorAll(".orv-ps-tab")].map((t) => t.textContent)).toEqual([
      "Оформление",
      "Устройства (3)",
      "Клавиатура и ввод",
      "Безопасность",
    ]);
    act(() => root.render(<Owner devices={[]} />));
    expect(tab("Устройства (0)").getAttribute("aria-selected")).toBe("false");
  });

  it("closes from the backdrop and the close button, not from a click inside the panel", () => {
    render();
    click(byText("Light", "strong"));
    expect(drawer()).not.toBeNull();
    click(q(".orv-ps-drawer-backdrop") as HTMLElement);
    expect(drawer()).toBeNull();
    act(() => setOpen(true));
    click(q('[aria-label="Закрыть настройки"]') as HTMLElement);
    expect(drawer()).toBeNull();
  });
});

describe("Escape", () => {
  it("closes the drawer when nothing records, also from a text field, and leaves the press to travel on", () => {
    render({ initialTab: "devices" });
    const later = vi.fn();
    window.addEventListener("keydown", later);
    const event = keydown(q('[aria-label="Поиск устройства"]') as HTMLElement, "Escape", { shiftKey: true });
    window.removeEventListener("keydown", later);
    expect(drawer()).toBeNull();
    expect(event.defaultPrevented).toBe(true);
    expect(later).toHaveBeenCalledTimes(1);
  });

  it("ends a recording wherever the focus is and keeps the drawer open; the next Escape closes", () => {
    const updates: SettingsUpdate[] = [];
    render({ initialTab: "input", updates });
    click(boxes()[1] as HTMLElement);
    expect(boxes().map((b) => b.className)).toEqual(["orv-hotkey-box", "orv-hotkey-box is-recording"]);
    keydown(document.body, "Escape");
    expect(drawer()).not.toBeNull();
    expect(boxes().map((b) => b.textContent)).toEqual(["CommandOrControl+Space", "Space"]);
    keydown(document.body, "Escape");
    expect(drawer()).toBeNull();
    expect(updates).toEqual([]);
  });

  it("ends a recording left running on another tab, and one left running while the drawer was closed", () => {
    render({ initialTab: "input" });
    click(boxes()[0] as HTMLElement);
    click(tab("Оформление"));
    keydown(document.body, "Escape");
    expect(drawer()).not.toBeNull();
    click(tab("Клавиатура и ввод"));
    click(boxes()[0] as HTMLElement);
    click(q(".orv-ps-drawer-backdrop") as HTMLElement);
    act(() => setOpen(true));
    expect(boxes()[0]?.textContent).toBe("Нажмите сочетание...");
    keydown(document.body, "Escape");
    expect(drawer()).not.toBeNull();
    expect(boxes()[0]?.textContent).toBe("CommandOrControl+Space");
  });

  it("never reaches the drawer while the audio panel captures a key", () => {
    // The panel's capture: ahead of every other handler, stopped there.
    const capture = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    function CapturingPanel(): ReactNode {
      return (
        <button type="button" onClick={() => window.addEventListener("keydown", capture, true)}>
          Назначить
        </button>
      );
    }
    render({ initialTab: "input", audioCheckPanel: <CapturingPanel /> });
    click(byText("Назначить"));
    try {
      keydown(document.body, "Escape");
      expect(drawer()).not.toBeNull();
    } finally {
      window.removeEventListener("keydown", capture, true);
    }
    keydown(document.body, "Escape");
    expect(drawer()).toBeNull();
  });
});

describe("the input tab's hotkey boxes", () => {
  it("store the first full combination typed at the box; a modifier alone and keys elsewhere are not taken", () => {
    const updates: SettingsUpdate[] = [];
    render({ initialTab: "input", updates });
    const quick = boxes()[0] as HTMLElement;
    click(quick);
    expect(document.activeElement).toBe(quick);
    expect(keydown(quick, "Shift", { shiftKey: true }).defaultPrevented).toBe(true);
    keydown(document.body, "x");
    expect(quick.textContent).toBe("Нажмите сочетание...");
    keydown(quick, "a", { code: "KeyA", ctrlKey: true });
    expect(updates).toEqual([{ quickLauncherHotkey: "Ctrl+A" }]);
    expect(boxes().map((b) => b.textContent)).toEqual(["Ctrl+A", "Space"]);
  });

  it("keep recording when the owner refuses to store the combination", () => {
    render({ initialTab: "input", refuse: true });
    const ptt = boxes()[1] as HTMLElement;
    click(ptt);
    keydown(ptt, "F8", { code: "F8" });
    expect(ptt.className).toBe("orv-hotkey-box is-recording");
  });

  it("show the fallback for an empty stored value without storing it", () => {
    const updates: SettingsUpdate[] = [];
    render({ initialTab: "input", updates, settings: { ...DEFAULT_DESKTOP_SETTINGS, quickLauncherHotkey: "", pttHotkey: null as unknown as string } });
    expect(boxes().map((b) => b.textContent)).toEqual(["Option+Space", "Option+V"]);
    expect(updates).toEqual([]);
  });
});

describe("each control writes exactly one key", () => {
  it.each<[string, string, string, SettingsUpdate]>([
    ["appearance", "Vice Sunset", "strong", { theme: "vice-sunset" }],
    ["appearance", "Warm Dark", "strong", { theme: "warm-dark" }],
    ["appearance", "JetBrains Mono", "strong", { font: "jetbrains-mono" }],
    ["appearance", "Neon Light", "strong", { iconStyle: "icons-neon-light" }],
    ["input", "Cmd / Ctrl + Enter — отправить", "button", { enterToSend: false }],
    ["input", "Enter — отправить", "button", { enterToSend: true }],
    ["input", "Push-to-Talk", "button", { liveVoiceMode: "push-to-talk" }],
    ["input", "Hands-Free", "button", { liveVoiceMode: "hands-free" }],
  ])("%s: %s", (initialTab, text, selector, expected) => {
    const updates: SettingsUpdate[] = [];
    render({ initialTab: initialTab as SettingsDrawerProps["initialTab"], updates });
    click(byText(text, selector));
    expect(updates).toEqual([expected]);
  });

  it("the reset buttons store the fixed values and leave a recording running", () => {
    const updates: SettingsUpdate[] = [];
    render({ initialTab: "input", updates });
    click(boxes()[1] as HTMLElement);
    const [quickReset, pttReset] = [...container.querySelectorAll<HTMLElement>("button")].filter((b) => b.textContent === "Сброс");
    click(quickReset as HTMLElement);
    click(pttReset as HTMLElement);
    expect(updates).toEqual([{ quickLauncherHotkey: "Option+Space" }, { pttHotkey: "Option+V" }]);
    expect(boxes().map((b) => b.textContent)).toEqual(["Option+Space", "Нажмите сочетание..."]);
  });
});

describe("a refused storage write", () => {
  it("leaves every mark where it was", () => {
    render({ refuse: true });
    const marks = () => [...container.querySelectorAll(".is-active")].map((element) => element.textContent);
    const before = marks();
    click(byText("Light", "strong"));
    click(byText("Literata", "strong"));
    click(byText("Vice", "strong"));
    expect(marks()).toEqual(before);
    click(tab("Клавиатура и ввод"));
    click(byText("Push-to-Talk"));
    expect(byText("Hands-Free").className).toBe("orv-ps-seg-btn is-active");
  });
});

describe("the drawer's state", () => {
  function runSomeState(): void {
    click(tab("Устройства (3)"));
    type(q('[aria-label="Поиск устройства"]') as HTMLInputElement, "тел");
    click(byText("Отозвать доступ"));
    click(tab("Клавиатура и ввод"));
    click(boxes()[0] as HTMLElement);
    click(q('[aria-label="Закрыть настройки"]') as HTMLElement);
  }

  it("survives closing and reopening", () => {
    render();
    runSomeState();
    act(() => setOpen(true));
    expect(q(".orv-ps-tab.is-active")?.textContent).toBe("Клавиатура и ввод");
    expect(boxes()[0]?.textContent).toBe("Нажмите сочетание...");
    expect(document.activeElement).not.toBe(boxes()[0]);
    click(tab("Устройства (3)"));
    expect(q<HTMLInputElement>('[aria-label="Поиск устройства"]')?.value).toBe("тел");
    expect(q('[role="alertdialog"]')?.textContent).toContain("Телефон");
  });

  it("is new in the drawer made after a lock", () => {
    render();
    runSomeState();
    render({ generation: 1 });
    act(() => setOpen(true));
    expect(q(".orv-ps-tab.is-active")?.textContent).toBe("Оформление");
    click(tab("Устройства (3)"));
    expect(q<HTMLInputElement>('[aria-label="Поиск устройства"]')?.value).toBe("");
    expect(q('[role="alertdialog"]')).toBeNull();
    click(tab("Клавиатура и ввод"));
    expect(boxes().map((b) => b.textContent)).toEqual(["CommandOrControl+Space", "Space"]);
  });
});

describe("revoking a device", () => {
  function deferred() {
    let settle!: { resolve: () => void; reject: (error: Error) => void };
    const promise = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
    return { promise, ...settle };
  }
  const row = (name: string) =>
    [...container.querySelectorAll<HTMLElement>(".orv-device-row")].find((r) => r.querySelector("strong")?.textContent === name) as HTMLElement;
  const within = (element: HTMLElement, text: string) =>
    [...element.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text) as HTMLButtonElement;
  const notice = () => q(".orv-ps-alert");

  it("asks first, marks the device busy while the revoke is handed over, then reports it with the name or the id", async () => {
    const pending = deferred();
    const onRevokeDevice = vi.fn(() => pending.promise);
    render({ initialTab: "devices", onRevokeDevice });
    click(within(row(""), "Отозвать доступ"));
    expect(onRevokeDevice).not.toHaveBeenCalled();
    click(within(row("Телефон"), "Отозвать доступ"));
    expect(container.querySelectorAll('[role="alertdialog"]')).toHaveLength(1);
    expect(within(row(""), "Отозвать доступ")).toBeDefined();
    const confirm = within(row("Телефон"), "Подтвердить отзыв");
    click(confirm);
    expect(confirm.disabled).toBe(true);
    click(confirm);
    expect(onRevokeDevice.mock.calls).toEqual([["d-phone"]]);
    await act(async () => pending.resolve());
    expect(q('[role="alertdialog"]')).toBeNull();
    expect(notice()?.className).toBe("orv-ps-alert is-ok");
    expect(notice()?.textContent).toBe("Доступ для «Телефон» отозван. Остальные устройства не затронуты.");
    expect(row("Телефон")).toBeDefined();

    click(within(row(""), "Отозвать доступ"));
    await act(async () => within(row(""), "Подтвердить отзыв").click());
    expect(notice()?.textContent).toBe("Доступ для «d-anon» отозван. Остальные устройства не затронуты.");
  });

  it("shows why a revoke was not handed over and keeps the bar open for another try", async () => {
    const onRevokeDevice = vi.fn(() => Promise.reject(new Error("Агент не подключён")));
    render({ initialTab: "devices", onRevokeDevice });
    click(within(row("Этот компьютер"), "Отозвать доступ"));
    await act(async () => within(row("Этот компьютер"), "Подтвердить отзыв").click());
    expect(notice()?.className).toBe("orv-ps-alert is-error");
    expect(notice()?.textContent).toBe("Агент не подключён");
    expect(within(row("Этот компьютер"), "Подтвердить отзыв").disabled).toBe(false);
  });

  it("sends nothing for a device that left the list while its bar was open", async () => {
    const onRevokeDevice = vi.fn();
    render({ initialTab: "devices", onRevokeDevice });
    click(within(row("Телефон"), "Отозвать доступ"));
    const confirm = within(row("Телефон"), "Подтвердить отзыв");
    // A new list without the phone arrives; the bar goes with the row, and a click already on its
    // way finds no device.
    act(() => root.render(<Owner initialTab="devices" onRevokeDevice={onRevokeDevice} devices={DEVICES.filter((d) => d.deviceId !== "d-phone")} />));
    await act(async () => confirm.click());
    expect(q('[role="alertdialog"]')).toBeNull();
    expect(onRevokeDevice).not.toHaveBeenCalled();
  });
});
