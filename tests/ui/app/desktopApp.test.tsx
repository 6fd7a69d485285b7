// @vitest-environment jsdom
// The main window's root over a fake roster and the fake host: the start screen, the dialog it opens,
// pairing links from the host, and the quick-launcher window that shows neither.
import { StrictMode, act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PairingTarget } from "../../../ui/connection/pairingInput";
import { AppRoot } from "../../../ui/app/AppRoot";
import type { AppRoster } from "../../../ui/app/DesktopApp";
import { checkDeepLink, windowModeFromSearch } from "../../../ui/app/windowMode";
import type { RosterSnapshot } from "../../../ui/state/agentRoster";
import { installFakeHost, type FakeHost } from "../../support/fakeHost";
import { $, $$, click, mount, type Mounted } from "../workspace/domHarness";

const LINK_A = "orv://pair?ticket=ABCD2345&relay=wss%3A%2F%2Frelay.example%2Fws&agentName=A";
const LINK_B = "orv://connect?server=ws%3A%2F%2F127.0.0.1%3A8790&ticket=EFGH2345";

let mounted: Mounted | undefined;
let host: FakeHost;

class FakeRoster implements AppRoster {
  snapshot: RosterSnapshot = { booted: true, agents: [{ id: "d1", name: "Дом", state: "connected" }, { id: "d2", name: "Офис", state: "disconnected" }] };
  listeners = new Set<() => void>();
  pairTarget = vi.fn(async (_target: PairingTarget) => undefined);
  boot = vi.fn(async () => undefined);
  subscribe(listener: () => void) {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  getSnapshot() {
    return this.snapshot;
  }
}

beforeEach(() => {
  // The page's bridge tells the host it listens once per page, so each test's fake starts listening.
  host = installFakeHost({ listening: true, answers: { detect_local_daruva: { value: { found: false, source: "none", orvctlPath: null, directUrl: null, port: null, agentName: null } } } });
  // The QR tab's channel would reach for a socket; the page's own one is not wanted here.
  vi.stubGlobal("WebSocket", class {
    readyState = 0;
    close() {}
  });
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
  vi.unstubAllGlobals();
});

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function render(roster: AppRoster, search = ""): Promise<HTMLElement> {
  mounted = mount(
    <StrictMode>
      <AppRoot roster={roster} search={search} />
    </StrictMode>,
  );
  await settle();
  return mounted.container;
}

async function deepLink(link: string): Promise<void> {
  await act(async () => {
    await host.emit("orv://deep-link", link);
  });
  await settle();
}

const activeTab = (el: HTMLElement) => $(el, '[role="tab"][aria-selected="true"]').textContent;

describe("the main window", () => {
  it("lists the paired agents with their state and opens the dialog on the QR tab", async () => {
    const el = await render(new FakeRoster());
    expect($$(el, ".orv-start-agent").map((row) => row.textContent)).toEqual(["ДомВ сети", "ОфисНе в сети"]);
    click($$(el, "button").find((b) => b.textContent === "Подключить агента")!);
    expect(activeTab(el)).toBe("QR с экрана");
  });

  it("opens the link tab for an accepted pairing link, ignores others, and remounts for a new link", async () => {
    const el = await render(new FakeRoster());
    await deepLink("orv://desk-login?v=1&room=x");
    expect(el.querySelector(".orv-ps-modal")).toBeNull();
    await deepLink(LINK_A);
    expect(activeTab(el)).toBe("Ссылка orv://");
    expect(($(el, "#orv-link-textarea") as HTMLTextAreaElement).value).toBe(LINK_A);
    click($$(el, '[role="tab"]').find((t) => t.textContent === "Код переноса")!);
    await deepLink(LINK_B);
    expect(activeTab(el)).toBe("Ссылка orv://");
    expect(($(el, "#orv-link-textarea") as HTMLTextAreaElement).value).toBe(LINK_B);
  });

  it("pairs the submitted link through the roster and then closes the dialog; a failure stays in it", async () => {
    const roster = new FakeRoster();
    const el = await render(roster);
    await deepLink(LINK_A);
    roster.pairTarget.mockRejectedValueOnce(new Error("max_agents_reached"));
    const submit = () => act(async () => void $(el, "form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await submit();
    await settle();
    expect($(el, '[role="alert"]').textContent).toBe("max_agents_reached");
    await submit();
    await settle();
    expect(roster.pairTarget).toHaveBeenLastCalledWith(expect.objectContaining({ ticket: "ABCD2345", room: "pair-ABCD2345", agentName: "A" }));
    expect(el.querySelector(".orv-ps-modal")).toBeNull();
  });

  it("in the quick-launcher window shows neither the start screen nor a dialog", async () => {
    const roster = new FakeRoster();
    const el = await render(roster, "?window=quick-launcher");
    await deepLink(LINK_A);
    expect(el.querySelector(".orv-start, .orv-ps-modal")).toBeNull();
    expect(roster.boot).not.toHaveBeenCalled();
  });
});

describe("window mode and pairing links", () => {
  it("reads the window mode and accepts only pairing and connect links that parse", () => {
    expect([windowModeFromSearch("?a=1&window=quick-launcher"), windowModeFromSearch(""), windowModeFromSearch("?window=main")]).toEqual(["quick-launcher", "main", "main"]);
    const links: [unknown, boolean][] = [[LINK_A, true], [LINK_B, true], ["orv://desk-login?v=1", false], ["orv://pair?ticket=short&relay=wss://r/ws", false], ["https://x", false], [42, false]];
    for (const [link, ok] of links) expect(checkDeepLink(link).ok, String(link)).toBe(ok);
  });
});
