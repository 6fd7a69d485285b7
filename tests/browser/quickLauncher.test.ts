// The quick launcher in Chromium: the built page twice in one browser context, the main window and the
// "?window=quick-launcher" one, over the fake host, with an agent paired from a link against the test
// peer. The launcher lists what the main window announces and hands its request to it; the agent gets
// it once. A screenshot of the launcher goes to build/screenshots/ to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeHost } from "../support/fakeHost";
import { BUILD_DIR } from "../support/paths";
import { openPairingPage, pairingButton, railAgents, startPageWorld, type PageWorld } from "./pairingPage";

type HostWindow = typeof globalThis & { __orvFakeHost: FakeHost };

const PAGE_OUT = join(BUILD_DIR, "launcher-page");
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

describe("the quick launcher beside the main window", () => {
  let world: PageWorld;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    world = await startPageWorld(PAGE_OUT, { agentName: "Первый" });
  });
  afterAll(() => world?.stop());

  it("follows the agent online and offline, and a request reaches it exactly once", async () => {
    const conversations = world.peer.agent.enableConversations();
    const { context, page: main, problems } = await openPairingPage(world.browser, world.server.url, { relayUrl: world.peer.relay.url });
    const launcher = await context.newPage();
    launcher.on("pageerror", (error) => problems.push(`launcher pageerror: ${error.message}`));
    await launcher.goto(`${world.server.url}/index.html?window=quick-launcher`);
    const pills = launcher.locator(".orv-ql-agent-pill");
    const field = launcher.getByRole("textbox", { name: "Быстрый запрос агенту" });
    /** Each pill's agent name and whether its tag says it is offline. */
    const listed = () =>
      pills.evaluateAll((all) =>
        all.map((pill) => `${pill.querySelector(".orv-ql-agent-name")?.textContent}${pill.classList.contains("is-offline") ? " (оффлайн)" : ""}`),
      );

    // Nothing paired yet: the main window announces an empty list.
    await field.waitFor();
    expect(await pills.count()).toBe(0);

    await pairingButton(main).click();
    await main.getByRole("tab", { name: "Ссылка orv://" }).click();
    await main.locator("#orv-link-textarea").fill(world.peer.pairingLink().link);
    await main.getByRole("button", { name: "Подключить", exact: true }).click();
    await expect.poll(() => railAgents(main), { timeout: 15_000 }).toEqual(["Первый · в сети"]);
    await expect.poll(listed, { timeout: 5_000 }).toEqual(["Первый"]);

    // Send and hide (Ctrl+Enter).
    await field.fill("  сводка за день  ");
    await field.press("Control+Enter");
    await expect
      .poll(() => launcher.evaluate(() => (window as unknown as HostWindow).__orvFakeHost.callsOf("hide_quick_launcher").length), { timeout: 10_000 })
      .toBeGreaterThan(0);
    expect(await launcher.getByRole("alert").count()).toBe(0);
    await launcher.setViewportSize({ width: 680, height: 220 });
    await expect.poll(() => conversations.received.map((frame) => frame.text)).toEqual(["сводка за день"]);
    await launcher.screenshot({ path: join(SCREENSHOTS, "quick-launcher.png"), omitBackground: true });

    await world.peer.agent.stop();
    await expect.poll(listed, { timeout: 15_000 }).toEqual(["Первый (оффлайн)"]);
    // A request to an agent that is not connected comes back as the controller's text.
    await field.fill("ещё");
    await launcher.getByRole("button", { name: /^Отправить/ }).click();
    await expect.poll(() => launcher.getByRole("alert").textContent()).toBe("Error: Агент не подключён");
    expect(conversations.received).toHaveLength(1);
    await launcher.screenshot({ path: join(SCREENSHOTS, "quick-launcher-failure.png"), omitBackground: true });
    expect(problems).toEqual([]);
    await context.close();
  });
  it("while the main window is locked, lists no agent and refuses a request already on its way", async () => {
    const { context, page: main, problems } = await openPairingPage(world.browser, world.server.url, { relayUrl: world.peer.relay.url });
    // A stored lock with a PIN: the window starts locked.
    await main.evaluate(() =>
      localStorage.setItem("desktop.settings", JSON.stringify({ appLockEnabled: true, appLockPinHash: `v1:${"ab".repeat(16)}:${"cd".repeat(32)}` })),
    );
    await main.reload();
    const launcher = await context.newPage();
    launcher.on("pageerror", (error) => problems.push(`launcher pageerror: ${error.message}`));
    await launcher.goto(`${world.server.url}/index.html?window=quick-launcher`);
    await launcher.getByRole("textbox", { name: "Быстрый запрос агенту" }).waitFor();
    const seen = await launcher.evaluate(
      () =>
        new Promise<{ lists: unknown[]; answer: unknown }>((resolve) => {
          const channel = new BroadcastChannel("orv-desktop-launcher");
          const lists: unknown[] = [];
          channel.onmessage = (event: MessageEvent) => {
            const data = event.data as { type?: string; agents?: unknown; req?: string };
            if (data.type === "agents") lists.push(data.agents);
            if (data.req === "r-locked") resolve({ lists, answer: data });
          };
          channel.postMessage({ type: "list" });
          setTimeout(
            () => channel.postMessage({ type: "send", req: "r-locked", payload: { agentId: "any", text: "привет", attachments: [], hideAfterSend: true } }),
            200,
          );
        }),
    );
    expect(seen.answer).toEqual({ req: "r-locked", error: "Error: Приложение заблокировано" });
    expect(seen.lists.length).toBeGreaterThan(0);
    expect(seen.lists.every((list) => Array.isArray(list) && list.length === 0)).toBe(true);
    expect(await launcher.locator(".orv-ql-agent-pill").count()).toBe(0);
    expect(problems).toEqual([]);
    await context.close();
  });
});
