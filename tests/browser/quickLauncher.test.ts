// The quick launcher in Chromium: the built page twice in one browser context, the main window and the
// "?window=quick-launcher" one, over the fake host, with an agent paired from a link against the test
// peer. The launcher lists what the main window announces and hands its request to it; the agent gets
// it once. A screenshot of the launcher goes to build/screenshots/ to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startPeer, type RunningPeer } from "../peer/peer";
import { launchChromium } from "../support/browser";
import type { FakeHost } from "../support/fakeHost";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { openPairingPage } from "./pairingPage";

type HostWindow = typeof globalThis & { __orvFakeHost: FakeHost };

const PAGE_OUT = join(BUILD_DIR, "launcher-page");
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

describe("the quick launcher beside the main window", () => {
  let browser: Browser;
  let server: StaticServer;
  let peer: RunningPeer;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await build({ configFile: join(REPO_ROOT, "vite.config.ts"), logLevel: "error", build: { outDir: PAGE_OUT, emptyOutDir: true } });
    server = await serveFolder(PAGE_OUT, PAGE_CSP);
    peer = await startPeer({ behaviour: { agentName: "Первый" } });
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await peer?.stop();
    await server?.close();
  });

  it("follows the agent online and offline, and a request reaches it exactly once", async () => {
    const conversations = peer.agent.enableConversations();
    const { context, page: main, problems } = await openPairingPage(browser, server.url, { relayUrl: peer.relay.url });
    const launcher = await context.newPage();
    launcher.on("pageerror", (error) => problems.push(`launcher pageerror: ${error.message}`));
    await launcher.goto(`${server.url}/index.html?window=quick-launcher`);
    const pills = launcher.locator(".orv-ql-agent-pill");
    const field = launcher.getByRole("textbox", { name: "Быстрый запрос агенту" });

    // Nothing paired yet: the main window announces an empty list.
    await field.waitFor();
    expect(await pills.count()).toBe(0);

    await main.getByRole("button", { name: "Подключить агента" }).click();
    await main.getByRole("tab", { name: "Ссылка orv://" }).click();
    await main.locator("#orv-link-textarea").fill(peer.pairingLink().link);
    await main.getByRole("button", { name: "Подключить", exact: true }).click();
    await expect.poll(() => main.locator(".orv-start-agent").allTextContents(), { timeout: 15_000 }).toEqual(["ПервыйВ сети"]);
    await expect.poll(() => pills.allTextContents(), { timeout: 5_000 }).toEqual(["ПервыйLAN"]);

    // Send and hide (Ctrl+Enter).
    await field.fill("  сводка за день  ");
    await field.press("Control+Enter");
    await expect.poll(() => launcher.evaluate(() => (window as unknown as HostWindow).__orvFakeHost.callsOf("hide_quick_launcher").length), { timeout: 10_000 }).toBeGreaterThan(0);
    expect(await launcher.getByRole("alert").count()).toBe(0);
    await launcher.setViewportSize({ width: 680, height: 220 });
    await expect.poll(() => conversations.received.map((frame) => frame.text)).toEqual(["сводка за день"]);
    await launcher.screenshot({ path: join(SCREENSHOTS, "quick-launcher.png"), omitBackground: true });

    await peer.agent.stop();
    await expect.poll(() => pills.allTextContents(), { timeout: 15_000 }).toEqual(["ПервыйОффлайн"]);
    // A request to an agent that is not connected comes back as the controller's text.
    await field.fill("ещё");
    await launcher.getByRole("button", { name: /^Отправить/ }).click();
    await expect.poll(() => launcher.getByRole("alert").textContent()).toBe("Error: Агент не подключён");
    expect(conversations.received).toHaveLength(1);
    await launcher.screenshot({ path: join(SCREENSHOTS, "quick-launcher-failure.png"), omitBackground: true });
    expect(problems).toEqual([]);
    await context.close();
  });
});
