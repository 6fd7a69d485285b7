// Contrast and the other serious accessibility checks of axe-core over the main window's screens in
// every theme (the workspace with a code card, a quote and a table in the user's own bubble, the inspector on its preview
// tab, the settings drawer, the pairing dialog, the call overlay) and over the quick launcher, in Chromium over the
// fake host with an agent of the test peer paired beforehand. The sandboxed preview frame shows the
// agent's page, not ours, and is left out. Each screen's findings and a picture go to
// build/test-artifacts/contrast/.
import { AxeBuilder } from "@axe-core/playwright";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { USER_BUBBLE_MESSAGE } from "../support/userBubbleMessage";
import { SeededAgents } from "../support/seededAgent";
import { openPairingPage, pairingButton, startPageWorld, type PageWorld } from "./pairingPage";
import { loadScaledMs } from "../support/loadFactor";

const PAGE_OUT = join(BUILD_DIR, "contrast-page");
const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "contrast");
const THEMES = ["warm-dark", "light", "vice-sunset"] as const;

/**
 * Contrast findings on colours the design fixes and the product keeps, by the element's markup: the
 * launcher's relay tag (accent text on the accent's own tint) and its "Tab" key cap (muted text on a
 * chip), both 10 px bold, and the call overlay's end-call button (white on the warning red).
 */
const KEPT_DESIGN_COLOURS = ['class="orv-ql-transport-tag is-relay"', 'class="orv-ql-kbd">Tab<', 'class="orv-voice-ctl-btn is-danger"'];

/** One finding as the report lists it: rule, impact, and the elements' selectors with axe's summary. */
interface Finding {
  rule: string;
  impact: string;
  targets: string[];
  summary: string;
}

async function seriousFindings(page: Page): Promise<Finding[]> {
  const result = await new AxeBuilder({ page }).exclude("iframe").analyze();
  return result.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => {
      const nodes = violation.nodes.filter((node) => !(violation.id === "color-contrast" && KEPT_DESIGN_COLOURS.some((markup) => node.html.includes(markup))));
      return {
        rule: violation.id,
        impact: violation.impact ?? "",
        targets: nodes.map((node) => node.target.join(" ")),
        summary: nodes[0]?.failureSummary?.split("\n").slice(1, 2).join("").trim() ?? "",
      };
    })
    .filter((finding) => finding.targets.length > 0);
}

describe("contrast on every screen in every theme", () => {
  let world: PageWorld;

  beforeAll(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    world = await startPageWorld(PAGE_OUT, { agentName: "Первый" });
  });
  afterAll(() => world?.stop());

  it("finds nothing serious or critical on the main window's screens and the launcher", { timeout: loadScaledMs(240_000) }, async () => {
    const talk = world.peer.agent.enableConversations();
    const seeds = new SeededAgents();
    await seeds.add(world.peer.agent, world.peer.relay);
    // The host's audio engine answers as one that started and stopped: the call overlay shows.
    const answers = { audio_start: { value: null }, audio_stop: { value: null }, audio_flush_playback: { value: 0 }, audio_set_muted: { value: null } };
    const { page, context } = await openPairingPage(world.browser, world.server.url, {
      relayUrl: world.peer.relay.url,
      seeded: await seeds.pageState(),
      answers,
    });
    const composer = page.getByRole("textbox", { name: "Поле ввода сообщения" });
    await expect.poll(() => page.locator(".orv-rail-transport-dot:not(.tone-offline)").count(), { timeout: 15_000 }).toBe(1);
    await composer.fill(USER_BUBBLE_MESSAGE);
    await page.getByRole("button", { name: "Отправить", exact: true }).click();
    await expect.poll(() => talk.received.length, { timeout: 10_000 }).toBe(1);
    await expect.poll(() => page.locator(".orv-msg-row").count(), { timeout: 10_000 }).toBeGreaterThanOrEqual(2);

    const found: Record<string, Finding[]> = {};
    const check = async (name: string) => {
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
      // axe reads no colour over a gradient and leaves such text out: the user's bubble is judged in
      // its gradient's end colour, so what it holds (quotes, tables, code, links) is checked too.
      await page.evaluate(() => {
        const gradient = getComputedStyle(document.documentElement).getPropertyValue("--orv-user-grad");
        const endColour = gradient.match(/#[0-9a-f]{6}/gi)?.at(-1) ?? "";
        for (const bubble of document.querySelectorAll<HTMLElement>(".orv-msg-row.is-user .orv-msg-bubble")) bubble.style.background = endColour;
      });
      const findings = await seriousFindings(page);
      await page.evaluate(() => {
        for (const bubble of document.querySelectorAll<HTMLElement>(".orv-msg-row.is-user .orv-msg-bubble")) bubble.style.removeProperty("background");
      });
      if (findings.length > 0) found[name] = findings;
    };

    for (const [index, theme] of THEMES.entries()) {
      await page.getByRole("button", { name: "Настройки" }).click();
      await page.getByRole("tab", { name: "Оформление" }).click();
      await page.locator(".orv-theme-grid .orv-choice-card").nth(index).click();
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      await check(`${theme}-settings-drawer`);
      await page.keyboard.press("Escape");
      await page.locator(".orv-ps-drawer").waitFor({ state: "detached" });

      await check(`${theme}-workspace`);
      await page.locator(".orv-header-actions").getByRole("button", { name: "Инспектор" }).click();
      await page.getByRole("tab", { name: "Схемы и Превью" }).click();
      await check(`${theme}-inspector-preview`);
      await page.locator(".orv-header-actions").getByRole("button", { name: "Инспектор" }).click();
      await page.locator(".orv-ins-root").waitFor({ state: "detached" });

      await pairingButton(page).click();
      await page.locator(".orv-ps-backdrop").waitFor();
      await check(`${theme}-pairing`);
      await page.getByRole("button", { name: "Закрыть окно подключения" }).click();
      await page.locator(".orv-ps-backdrop").waitFor({ state: "detached" });

      await page.locator(".orv-header-actions").getByRole("button", { name: "Живой голос" }).click();
      await page.locator(".orv-voice-backdrop").waitFor();
      await check(`${theme}-call-overlay`);
      await page.locator(".orv-voice-backdrop .orv-voice-ctl-btn.is-danger").click();
      await page.locator(".orv-voice-backdrop").waitFor({ state: "detached" });
    }

    // The launcher draws in the root theme's values whatever the user's theme.
    const launcher = await context.newPage();
    await launcher.setViewportSize({ width: 680, height: 220 });
    await launcher.goto(`${world.server.url}/index.html?window=quick-launcher`);
    await launcher.locator(".orv-ql-agent-pill").waitFor();
    await launcher.evaluate(() => document.fonts.ready);
    await launcher.screenshot({ path: join(ARTIFACTS, "launcher.png") });
    const inLauncher = await seriousFindings(launcher);
    if (inLauncher.length > 0) found.launcher = inLauncher;

    writeFileSync(join(ARTIFACTS, "findings.json"), `${JSON.stringify(found, null, 2)}\n`);
    expect(found).toEqual({});
    await context.close();
  });
});
