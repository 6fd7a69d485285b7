// The pairing dialog in Chromium: the built page with the fake host, talking to the real test peer.
// The QR road is walked end to end (the fake phone reads the drawn code back through an independent
// decoder and hands over two agents); layout facts are measured; screenshots of every tab in every
// theme go to build/screenshots/ to look at.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import jsQR from "jsqr";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeAgent } from "../peer/agent";
import { startPeer, type RunningPeer } from "../peer/peer";
import { FakePhone } from "../peer/phone";
import { launchChromium } from "../support/browser";
import { BUILD_DIR, PAGE_CSP } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { PAIRING_PAGE_OUT, buildPairingPage, openPairingPage, pairingButton, railAgents, rasteriseQr } from "./pairingPage";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const QR_SELECTOR = 'svg[aria-label="QR-код для входа на компьютер"]';

describe("the pairing dialog in Chromium", () => {
  let browser: Browser;
  let server: StaticServer;
  let peer: RunningPeer;
  let second: FakeAgent;

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    await buildPairingPage();
    server = await serveFolder(PAIRING_PAGE_OUT, PAGE_CSP);
    peer = await startPeer({ behaviour: { agentName: "Первый" } });
    second = new FakeAgent({ agentName: "Второй" });
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await second?.stop();
    await peer?.stop();
    await server?.close();
  });

  const open = (viewport?: { width: number; height: number }) =>
    openPairingPage(browser, server.url, { relayUrl: peer.relay.url, ...(viewport && { viewport }) });

  const openDialog = async (page: Page) => {
    await pairingButton(page).click();
    await page.waitForSelector(QR_SELECTOR);
  };

  const ticketFor = (agent: FakeAgent) => {
    const { ticket, spk } = agent.createTicket({ v2: true, relay: peer.relay.url });
    return { ticket, relay: peer.relay.url, spk, agentName: agent.behaviour.agentName };
  };

  it("QR road: the phone reads the drawn code, hands over two agents, and both are paired and listed", async () => {
    const { context, page, problems } = await open();
    await openDialog(page);
    await page.getByText("Ожидание сканирования · Relay RU").waitFor();

    const raster = await rasteriseQr(page);
    const decoded = jsQR(raster.data, raster.width, raster.height);
    expect(decoded?.data).toMatch(/^orv:\/\/desk-login\?/);
    const room = await page.locator(".orv-qr-room").textContent();
    expect(decoded!.data).toContain(`room=${room}`);

    const report = await new FakePhone(peer.relay).scan(decoded!.data, [ticketFor(peer.agent), ticketFor(second)]);
    expect(report.ack).toEqual({ t: "qr_login_ack", status: "ok", accepted: 2 });

    // The first agent closes the dialog; the second is paired behind it.
    await page.locator(".orv-ps-backdrop").waitFor({ state: "detached" });
    await expect.poll(() => railAgents(page), { timeout: 15_000 }).toEqual(["Первый · в сети", "Второй · в сети"]);
    expect(problems).toEqual([]);
    await context.close();
  });

  it("lays the modal out centred over a backdrop covering the window, one QR column at 640 px or less", async () => {
    for (const [width, columns] of [
      [1280, 2],
      [640, 1],
    ] as const) {
      const { context, page } = await open({ width, height: 820 });
      await openDialog(page);
      const facts = await page.evaluate(() => {
        const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
        const backdrop = box(".orv-ps-backdrop");
        const modal = box(".orv-ps-modal");
        const layout = getComputedStyle(document.querySelector(".orv-qr-layout")!);
        return {
          backdrop: [backdrop.left, backdrop.top, backdrop.width, backdrop.height],
          modalWidth: modal.width,
          centreOffset: Math.abs(modal.left + modal.width / 2 - innerWidth / 2),
          verticalOffset: Math.abs(modal.top + modal.height / 2 - innerHeight / 2),
          columns: layout.gridTemplateColumns.split(" ").length,
          zIndex: getComputedStyle(document.querySelector(".orv-ps-backdrop")!).zIndex,
        };
      });
      expect(facts.backdrop).toEqual([0, 0, width, 820]);
      expect(facts.modalWidth).toBeLessThanOrEqual(760);
      expect(facts.centreOffset).toBeLessThan(1);
      expect(facts.verticalOffset).toBeLessThan(1);
      expect(facts.columns).toBe(columns);
      expect(facts.zIndex).toBe("600");
      await page.screenshot({ path: join(SCREENSHOTS, `pairing-qr-${width}.png`) });
      await context.close();
    }
  });

  it("covers an expired code with the overlay, and the refresh starts a new session", async () => {
    const { context, page } = await open();
    await page.clock.install();
    await openDialog(page);
    const firstRoom = await page.locator(".orv-qr-room").textContent();
    await page.clock.runFor(121_000);
    await page.getByText("QR-код истёк").waitFor();
    const [wrap, overlay] = await page.evaluate(() =>
      [".orv-qr-wrap", ".orv-qr-expired-overlay"].map((selector) => {
        const r = document.querySelector(selector)!.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      }),
    );
    expect(overlay).toEqual(wrap);
    await expect.poll(() => page.locator(".orv-ps-badge").first().textContent()).toBe("Срок действия QR истёк");
    await page.screenshot({ path: join(SCREENSHOTS, "pairing-qr-expired.png") });
    await page.locator(".orv-qr-expired-overlay").getByRole("button", { name: "Обновить QR" }).click();
    // the page's clock still runs with real time: on a busy machine some seconds of the new two minutes may be gone
    const secondsLeft = async () => {
      const [minutes = NaN, seconds = NaN] = ((await page.locator(".orv-qr-countdown").textContent()) ?? "").split(":").map(Number);
      return minutes * 60 + seconds;
    };
    // the new code counts from its own two minutes from its first frame on
    await expect.poll(() => page.locator(".orv-qr-room").textContent()).not.toBe(firstRoom);
    const seconds = await secondsLeft();
    expect(seconds).toBeGreaterThan(60);
    expect(seconds).toBeLessThanOrEqual(120);
    await context.close();
  });

  it("pastes a link from the clipboard when reading is allowed", async () => {
    const { context, page } = await open();
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
    const { link } = peer.pairingLink();
    await page.evaluate((text) => navigator.clipboard.writeText(`  ${text}\n`), link);
    await openDialog(page);
    await page.getByRole("tab", { name: "Ссылка orv://" }).click();
    await page.getByRole("button", { name: "Вставить из буфера обмена" }).click();
    await expect.poll(() => page.locator("#orv-link-textarea").inputValue()).toBe(link);
    await page.getByText("агент «Первый»").waitFor();
    await context.close();
  });

  it("closes on Escape, on the backdrop and on the close button, but not on a click inside", async () => {
    const { context, page } = await open();
    const closers: [string, () => Promise<void>][] = [
      ["Escape", () => page.keyboard.press("Escape")],
      ["backdrop", () => page.locator(".orv-ps-backdrop").click({ position: { x: 5, y: 5 } })],
      ["close button", () => page.getByRole("button", { name: "Закрыть окно подключения" }).click()],
    ];
    for (const [name, close] of closers) {
      await openDialog(page);
      await page.locator(".orv-ps-header h2").click();
      expect(await page.locator(".orv-ps-modal").count(), name).toBe(1);
      await close();
      await page.locator(".orv-ps-backdrop").waitFor({ state: "detached" });
    }
    await context.close();
  });

  it("says when a pairing is not end-to-end and asks before a public ws:// address (screenshots)", { timeout: loadScaledMs(120_000) }, async () => {
    for (const viewport of [
      { width: 1280, height: 820 },
      { width: 860, height: 580 },
    ]) {
      const { context, page } = await open(viewport);
      await openDialog(page);
      await page.getByRole("tab", { name: "Код переноса" }).click();
      await page.locator(".orv-pairing-security-note").getByText("не защищено сквозным шифрованием", { exact: false }).waitFor();
      await page.locator("#orv-transfer-code-input").fill("abcd2345");
      await page.getByRole("button", { name: "Свой URL" }).click();
      await page.locator("#orv-custom-relay-url").fill("ws://203.0.113.9/ws");
      await page.getByRole("button", { name: "Подключиться" }).click();
      const warning = page.getByRole("alertdialog", { name: "Адрес без TLS" });
      await warning.waitFor();
      await warning.scrollIntoViewIfNeeded();
      const fits = await page.evaluate(() => {
        const box = document.querySelector('[role="alertdialog"]')!.getBoundingClientRect();
        const modal = document.querySelector(".orv-ps-modal")!.getBoundingClientRect();
        return box.left >= modal.left && box.right <= modal.right;
      });
      expect(fits).toBe(true);
      for (const theme of ["warm-dark", "light", "vice-sunset"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
        await page.mouse.move(2, 2);
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(SCREENSHOTS, `pairing-plain-ws-${theme}-${viewport.width}.png`) });
      }
      await page.getByRole("button", { name: "Отмена" }).click();
      await warning.waitFor({ state: "detached" });
      await page.getByRole("tab", { name: "Ссылка orv://" }).click();
      await page.locator("#orv-link-textarea").fill(`orv://pair?ticket=ABCD2345&relay=${encodeURIComponent(peer.relay.url)}`);
      await page.locator(".orv-pairing-security-note").waitFor();
      await page.mouse.move(2, 2);
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(SCREENSHOTS, `pairing-link-not-e2e-${viewport.width}.png`) });
      await context.close();
    }
  });

  it("shows every tab in every theme (screenshots)", { timeout: loadScaledMs(120_000) }, async () => {
    const { context, page } = await open();
    const answers = {
      value: {
        found: true,
        source: "orvctl",
        orvctlPath: "/home/user/.daruva/plugins/orv-platform/orvctl.py",
        directUrl: "ws://127.0.0.1:8790",
        port: 8790,
        agentName: null,
      },
    };
    await page.evaluate((answer) => {
      (window as unknown as { __orvFakeHost: { respond(cmd: string, a: unknown): void } }).__orvFakeHost.respond("detect_local_daruva", answer);
    }, answers);
    await openDialog(page);
    await page.getByText("Ожидание сканирования · Relay RU").waitFor();
    for (const theme of ["warm-dark", "light", "vice-sunset"]) {
      await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
      for (const tab of ["QR с экрана", "Код переноса", "Localhost 1-Click", "Ссылка orv://"]) {
        await page.getByRole("tab", { name: tab }).click();
        if (tab === "Код переноса") await page.locator("#orv-transfer-code-input").fill("abcd23");
        if (tab === "Ссылка orv://") await page.locator("#orv-link-textarea").fill(peer.pairingLink().link);
        // Away from the tabs, and past the transitions, so the picture shows the settled state.
        await page.mouse.move(2, 2);
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(SCREENSHOTS, `pairing-${theme}-${tab.split(" ")[0]!.toLowerCase()}.png`) });
      }
    }
    await context.close();
  });
});
