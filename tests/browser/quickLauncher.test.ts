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
    const options = launcher.locator("select[aria-label='Агент'] option");

    // Nothing paired yet: the main window announces an empty list.
    await launcher.getByRole("button", { name: "Отправить" }).waitFor();
    expect(await options.count()).toBe(0);

    await pairingButton(main).click();
    await main.getByRole("tab", { name: "Ссылка orv://" }).click();
    await main.locator("#orv-link-textarea").fill(world.peer.pairingLink().link);
    await main.getByRole("button", { name: "Подключить", exact: true }).click();
    await expect.poll(() => railAgents(main), { timeout: 15_000 }).toEqual(["Первый · в сети"]);
    await expect.poll(() => options.allTextContents(), { timeout: 5_000 }).toEqual(["Первый"]);

    await launcher.getByRole("textbox", { name: "Запрос" }).fill("  сводка за день  ");
    await launcher.getByRole("button", { name: "Отправить" }).click();
    await expect.poll(() => launcher.evaluate(() => (window as unknown as HostWindow).__orvFakeHost.callsOf("hide_quick_launcher").length), { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await launcher.getByRole("alert").count()).toBe(0);
    await launcher.setViewportSize({ width: 640, height: 120 });
    await expect.poll(() => conversations.received.map((frame) => frame.text)).toEqual(["сводка за день"]);
    await launcher.screenshot({ path: join(SCREENSHOTS, "quick-launcher.png") });

    await world.peer.agent.stop();
    await expect.poll(() => options.allTextContents(), { timeout: 15_000 }).toEqual(["Первый (не в сети)"]);
    // A request to an agent that is not connected comes back as the controller's text.
    await launcher.getByRole("textbox", { name: "Запрос" }).fill("ещё");
    await launcher.getByRole("button", { name: "Отправить" }).click();
    await expect.poll(() => launcher.getByRole("alert").textContent()).toBe("Error: Агент не подключён");
    expect(conversations.received).toHaveLength(1);
    await launcher.screenshot({ path: join(SCREENSHOTS, "quick-launcher-failure.png") });
    expect(problems).toEqual([]);
    await context.close();
  });
});
