// The main window in Chromium: the built page under its policy, over the fake host, with an agent of
// the test peer paired beforehand. It boots and connects, a message goes out and the reply comes in,
// attachments travel inline (a dropped image, a launcher's "data:" picture) without the page fetching
// anything, and a stored PIN hash starts the window locked. Screenshots of every theme go to
// build/screenshots/ to be looked at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Frame } from "../peer/agentSession";
import { BUILD_DIR } from "../support/paths";
import { SeededAgents } from "../support/seededAgent";
import { openPairingPage, startPageWorld, type PageWorld } from "./pairingPage";
import { loadScaledMs } from "../support/loadFactor";

const PAGE_OUT = join(BUILD_DIR, "desktop-page");
const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const THEMES = ["warm-dark", "light", "vice-sunset"];
const PIN_HASH = `v1:${"ab".repeat(16)}:${"cd".repeat(32)}`;
/** A 1×1 PNG. */
const PIXEL_PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

describe("the main window against the test peer", () => {
  let world: PageWorld;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    world = await startPageWorld(PAGE_OUT, { agentName: "Первый", features: ["history", "outbox_v1", "archive_list_v1"] });
  });
  afterAll(() => world?.stop());

  async function openSeeded(settings: Record<string, unknown> = {}) {
    const seeds = new SeededAgents();
    const deviceId = await seeds.add(world.peer.agent, world.peer.relay);
    const seeded = await seeds.pageState({ "desktop.settings": JSON.stringify(settings) });
    const opened = await openPairingPage(world.browser, world.server.url, { relayUrl: world.peer.relay.url, seeded, ready: "#root > *" });
    opened.page.on("console", (message) => {
      if (message.type() === "error" && !message.text().includes("Failed to load resource")) opened.problems.push(`console: ${message.text()}`);
    });
    return { ...opened, deviceId };
  }

  const onlineAgents = (page: Page) =>
    page
      .locator(".orv-rail-item")
      .evaluateAll((items) =>
        items.filter((item) => !item.querySelector(".orv-rail-transport-dot.tone-offline")).map((item) => item.querySelector(".orv-rail-avatar")?.textContent),
      );
  const bubbleTexts = (page: Page) => page.locator(".orv-msg-row").allTextContents();

  async function send(page: Page, text: string): Promise<void> {
    await page.getByRole("textbox", { name: "Поле ввода сообщения" }).fill(text);
    await page.keyboard.press("Enter");
  }

  it("boots with the agent online, sends a message and shows the reply, in every theme", { timeout: loadScaledMs(120_000) }, async () => {
    const talk = world.peer.agent.enableConversations();
    const { page, problems, context, deviceId } = await openSeeded();
    await expect.poll(() => onlineAgents(page), { timeout: 15_000 }).toHaveLength(1);
    await send(page, "  привет  ");
    await expect.poll(() => talk.received.filter((frame) => frame.text === "привет").length, { timeout: 10_000 }).toBe(1);
    await expect.poll(() => bubbleTexts(page), { timeout: 10_000 }).toEqual(expect.arrayContaining([expect.stringContaining("Эхо: привет")]));
    expect(
      talk
        .of(deviceId)
        .sessions.get("main")
        ?.map((row) => row.text),
    ).toEqual(["привет", "Эхо: привет"]);

    for (const theme of THEMES) {
      await page.evaluate((value) => localStorage.setItem("desktop.settings", JSON.stringify({ theme: value })), theme);
      await page.reload();
      await expect.poll(() => onlineAgents(page), { timeout: 15_000 }).toHaveLength(1);
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      await expect.poll(() => bubbleTexts(page), { timeout: 10_000 }).toEqual(expect.arrayContaining([expect.stringContaining("Эхо: привет")]));
      await page.screenshot({ path: join(SCREENSHOTS, `desktop-app-${theme}.png`) });
    }
    expect(problems).toEqual([]);
    await context.close();
  });

  it("sends a dropped image and a launcher's data: picture inline", async () => {
    const talk = world.peer.agent.enableConversations();
    const { page, problems, context } = await openSeeded();
    await expect.poll(() => onlineAgents(page), { timeout: 15_000 }).toHaveLength(1);
    const before = talk.received.length;

    // A file dropped on the chat: the composer holds it with a "blob:" preview of the page's own.
    await page.evaluate((base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], "pixel.png", { type: "image/png" }));
      document.querySelector(".orv-chat-stream")!.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));
    }, PIXEL_PNG);
    await expect.poll(() => page.locator('[aria-label="Удалить pixel.png"]').count()).toBe(1);
    await send(page, "картинка");

    // The launcher window hands over a screenshot preview as a "data:" address.
    const launcher = await context.newPage();
    await launcher.goto(`${world.server.url}/index.html?window=quick-launcher`);
    await launcher.evaluate((base64) => {
      const channel = new BroadcastChannel("orv-desktop-launcher");
      channel.onmessage = (event) => {
        const agents = (event.data as { type?: string; agents?: { id: string }[] }).agents;
        if (!agents?.length) return;
        const attachment = { id: "a1", name: "shot.png", mime: "image/png", sizeBytes: 68, kind: "image", previewUrl: `data:image/png;base64,${base64}` };
        channel.postMessage({ type: "send", req: "r1", payload: { agentId: agents[0]!.id, text: "снимок", attachments: [attachment], hideAfterSend: true } });
        channel.onmessage = null;
      };
      channel.postMessage({ type: "list" });
    }, PIXEL_PNG);

    await expect.poll(() => talk.received.length - before, { timeout: 15_000 }).toBe(2);
    const sent = talk.received.slice(before).map((frame: Frame) => ({ text: frame.text, attachments: frame.attachments }));
    expect(sent).toEqual(
      expect.arrayContaining([
        { text: "картинка", attachments: [{ name: "pixel.png", mime: "image/png", data_b64: PIXEL_PNG }] },
        { text: "снимок", attachments: [{ name: "shot.png", mime: "image/png", data_b64: PIXEL_PNG }] },
      ]),
    );
    expect(problems).toEqual([]);
    await context.close();
  });

  it("with no agent paired says so in the chat area, whose button opens the pairing dialog", async () => {
    const { page, problems, context } = await openPairingPage(world.browser, world.server.url, { relayUrl: world.peer.relay.url });
    const panel = page.locator(".orv-no-agents");
    await panel.getByText("Пока ни одного агента").waitFor();
    expect(await page.getByRole("textbox", { name: "Поле ввода сообщения" }).count()).toBe(0);
    for (const theme of THEMES) {
      await page.evaluate((value) => document.documentElement.setAttribute("data-theme", value), theme);
      await page.screenshot({ path: join(SCREENSHOTS, `desktop-app-no-agents-${theme}.png`) });
    }
    await panel.getByRole("button", { name: "Подключить агента" }).click();
    await page.locator(".orv-ps-modal").waitFor();
    expect(problems).toEqual([]);
    await context.close();
  });

  it("starts locked with a stored PIN hash and shows nothing of the workspace", async () => {
    const locked = await openSeeded({ appLockEnabled: true, appLockPinHash: PIN_HASH });
    await locked.page.getByText("Orv Desktop заблокирован").first().waitFor();
    expect(await locked.page.locator(".orv-shell, .orv-rail, [role=alert]").count()).toBe(0);
    await locked.page.screenshot({ path: join(SCREENSHOTS, "desktop-app-locked.png") });
    await locked.context.close();

    // Without a PIN hash nothing could unlock the window: it starts unlocked.
    const open = await openSeeded({ appLockEnabled: true });
    await open.page.locator(".orv-shell").waitFor();
    await open.context.close();
  });
});
