// @vitest-environment jsdom
// The quick-launcher window's root over a hand-driven channel to the main window and the fake host:
// a request the main window refuses, or leaves unanswered for 30 s, comes back into the capsule with
// the reason beside it. Tab moves the selection along agent pills that overflow their strip, and
// the strip follows it.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../../ui/app/AppRoot";
import type { AppEnvironment } from "../../../ui/app/appEnvironment";
import { StoreWriteWatch } from "../../../ui/state/storeWriteWatch";
import { systemClock } from "../../../ui/connection/platform/clock";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import type { DesktopController } from "../../../ui/state/desktopController";
import type { LauncherMessage, LauncherChannel } from "../../../ui/state/launcher/launcherMessages";
import { LAUNCHER_ANSWER_TIMEOUT_MS } from "../../../ui/state/launcher/launcherRequests";
import { pageHost } from "../../support/pageHost";
import { installFakeHost, type FakeHost } from "../../support/fakeHost";
import { $, $$, click, drag, mount, press, type Mounted } from "../workspace/domHarness";

let mounted: Mounted | undefined;
let host: FakeHost;

beforeEach(() => {
  host = installFakeHost({ listening: true, answers: { hide_quick_launcher: { value: null }, show_main_window: { value: null } } });
  vi.stubGlobal("URL", Object.assign(Object.create(URL), { createObjectURL: () => "blob:preview", revokeObjectURL: () => undefined }));
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** The main window's end of the channel, driven by the test. */
class MainWindowEnd implements LauncherChannel {
  readonly posted: LauncherMessage[] = [];
  private readonly listeners = new Set<(message: LauncherMessage) => void>();
  post(message: LauncherMessage): void {
    this.posted.push(message);
  }
  subscribe(listener: (message: LauncherMessage) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  answer(message: LauncherMessage): void {
    act(() => this.listeners.forEach((listener) => listener(message)));
  }
  lastRequest(): string {
    const send = [...this.posted].reverse().find((message) => "type" in message && message.type === "send");
    return send && "req" in send ? send.req : "";
  }
}

function openLauncher(): { channel: MainWindowEnd; el: HTMLElement } {
  const channel = new MainWindowEnd();
  const env: AppEnvironment = {
    host: pageHost(),
    ports: createMemoryPlatformPorts(),
    controller: {} as DesktopController,
    launcherChannel: channel,
    settingsStorage: { getItem: () => null, setItem: () => undefined },
    storeWrites: new StoreWriteWatch(),
    activity: new EventTarget(),
    clock: systemClock,
  };
  mounted = mount(<AppRoot env={env} search="?window=quick-launcher" />);
  channel.answer({ type: "agents", agents: [{ id: "a", name: "Дом", online: true, transport: "lan", unreadCount: 0, pendingApprovals: 0 }] });
  return { channel, el: mounted.container };
}

function typeRequest(el: HTMLElement, value: string): void {
  const field = $(el, "textarea") as HTMLTextAreaElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set?.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Lets the answered request's promise chain run (the fake clock holds every timer). */
async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

const state = (el: HTMLElement) => ({
  text: ($(el, "textarea") as HTMLTextAreaElement).value,
  chips: $$(el, ".orv-ql-att-name").map((chip) => chip.textContent),
  alert: el.querySelector('[role="alert"]')?.textContent ?? null,
});

describe("the quick launcher's request", () => {
  it.each([
    [
      "refused by the main window",
      (channel: MainWindowEnd) => channel.answer({ req: channel.lastRequest(), error: "Error: Приложение заблокировано" }),
      "Error: Приложение заблокировано",
    ],
    ["unanswered for 30 s", () => act(() => void vi.advanceTimersByTime(LAUNCHER_ANSWER_TIMEOUT_MS)), "Нет подтверждения главного окна"],
  ])("%s comes back with the reason", async (_name, fail, reason) => {
    vi.useFakeTimers();
    const { channel, el } = openLauncher();
    drag($(el, ".orv-ql-shell"), "drop", [new File(["x"], "план.txt", { type: "text/plain" })]);
    typeRequest(el, "сводка за день");
    click($$(el, "button").find((button) => button.textContent?.includes("Отправить"))!);
    expect(state(el)).toEqual({ text: "", chips: [], alert: null });
    expect(channel.lastRequest()).not.toBe("");
    fail(channel);
    await settle();
    expect(state(el)).toEqual({ text: "сводка за день", chips: ["план.txt"], alert: reason });
    expect(host.callsOf("show_main_window")).toEqual([]);
  });
});

describe("the quick launcher's agent pills", () => {
  it("scroll the pill that Tab or Shift+Tab selects into sight, across the list's wrap too", () => {
    const { channel, el } = openLauncher();
    const agents = ["Дом", "Офис", "Дача", "Сервер", "Ноутбук"].map((name, i) => ({
      id: `a${i}`,
      name,
      online: true,
      transport: "lan" as const,
      unreadCount: 0,
      pendingApprovals: 0,
    }));
    channel.answer({ type: "agents", agents });
    // jsdom lays nothing out: the strip shows 300 px, and each pill is 120 px wide with a 6 px gap.
    const strip = $(el, ".orv-ql-agent-pills");
    const pills = $$(el, ".orv-ql-agent-pill");
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const index = pills.indexOf(this);
      const left = this === strip ? 0 : index * 126 - strip.scrollLeft;
      const width = this === strip ? 300 : index >= 0 ? 120 : 0;
      return DOMRect.fromRect({ x: left, y: 0, width, height: 30 });
    });
    const field = $(el, "textarea");
    const steps = [{}, {}, {}, {}, {}, { shiftKey: true }, { shiftKey: true }, { shiftKey: true }].map((modifiers) => {
      press(field, "Tab", modifiers);
      return `${$(el, ".orv-ql-agent-pill.is-active").textContent?.split("LAN")[0]} ${strip.scrollLeft}`;
    });
    expect(steps).toEqual(["Офис 0", "Дача 72", "Сервер 198", "Ноутбук 324", "Дом 0", "Ноутбук 324", "Сервер 324", "Дача 252"]);
  });
});
