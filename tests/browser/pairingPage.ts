// The built page in Chromium for the pairing tests: served under the page's policy, with the fake host
// (an in-page keyring, agents paired beforehand when the test gives them, local-agent detection
// answering as the test says) and the relay presets pointed at the test peer's relay through the page
// global read by the presets.
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import type { AgentBehaviour } from "../peer/agent";
import { startPeer, type RunningPeer } from "../peer/peer";
import { launchChromium } from "../support/browser";
import { installFakeHost, type FakeAnswer } from "../support/fakeHost";
import { BUILD_DIR, PAGE_CSP, REPO_ROOT } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { installPageState, type SeededPageState } from "../support/seededAgent";

export const PAIRING_PAGE_OUT = join(BUILD_DIR, "pairing-page");

/** Builds the page with the repository's own configuration into a folder of its own. */
export async function buildPairingPage(outDir = PAIRING_PAGE_OUT): Promise<void> {
  await build({
    configFile: join(REPO_ROOT, "vite.config.ts"),
    logLevel: "error",
    build: { outDir, emptyOutDir: true },
  });
}

/** The built page served under its policy, the test peer and Chromium, for one test file. */
export interface PageWorld {
  browser: Browser;
  server: StaticServer;
  peer: RunningPeer;
  stop(): Promise<void>;
}

export async function startPageWorld(outDir: string, behaviour: Partial<AgentBehaviour>): Promise<PageWorld> {
  await buildPairingPage(outDir);
  const server = await serveFolder(outDir, PAGE_CSP);
  const peer = await startPeer({ behaviour });
  const browser = await launchChromium();
  return {
    browser,
    server,
    peer,
    async stop() {
      await browser.close();
      await peer.stop();
      await server.close();
    },
  };
}

export const LOCAL_NOT_FOUND = { found: false, source: "none", orvctlPath: null, directUrl: null, port: null, agentName: null };

export interface PairingPageOptions {
  relayUrl: string;
  answers?: Record<string, FakeAnswer>;
  viewport?: { width: number; height: number };
  /** Agents paired before the page starts. */
  seeded?: SeededPageState;
  /** What shows the page is up; the workspace shell by default. */
  ready?: string;
}

export async function openPairingPage(
  browser: Browser,
  url: string,
  options: PairingPageOptions,
): Promise<{ context: BrowserContext; page: Page; problems: string[] }> {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 1280, height: 820 } });
  await context.addInitScript(
    (urls) => {
      (window as unknown as Record<string, unknown>).__ORV_TEST_RELAY_URLS__ = urls;
    },
    { ru: options.relayUrl, se: options.relayUrl },
  );
  await context.addInitScript(installFakeHost, {
    answers: { detect_local_daruva: { value: LOCAL_NOT_FOUND }, ...options.answers },
  });
  await context.addInitScript(installPageState, options.seeded ?? { storage: {}, secrets: {} });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
  await page.goto(`${url}/index.html`);
  await page.waitForSelector(options.ready ?? ".orv-shell");
  return { context, page, problems };
}

/** The agents of the workspace's rail as "name · в сети" or "name · не в сети", in rail order. */
export function railAgents(page: Page): Promise<string[]> {
  return page.locator(".orv-rail-item").evaluateAll((items) =>
    items.map((item) => {
      const name = (item as HTMLElement).title.split(" · ")[0];
      return `${name} · ${item.querySelector(".orv-rail-transport-dot.tone-offline") ? "не в сети" : "в сети"}`;
    }),
  );
}

/** The rail's button that opens the pairing dialog (there is one whether or not agents are paired). */
export const pairingButton = (page: Page) => page.locator(".orv-rail").getByRole("button", { name: "Подключить агента" });

/** The drawn QR code rasterised in the page (the SVG as an image on a canvas): RGBA pixels. */
export async function rasteriseQr(page: Page): Promise<{ data: Uint8ClampedArray; width: number; height: number }> {
  const raster = await page.evaluate(async () => {
    const svg = document.querySelector('svg[aria-label="QR-код для входа на компьютер"]');
    if (!svg) throw new Error("no QR drawing");
    const image = new Image();
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
    await image.decode();
    const size = 456;
    const canvas = document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    const context = canvas.getContext("2d")!;
    context.drawImage(image, 0, 0, size, size);
    const pixels = context.getImageData(0, 0, size, size).data;
    let binary = "";
    for (let i = 0; i < pixels.length; i += 1) binary += String.fromCharCode(pixels[i]!);
    return { base64: btoa(binary), width: size, height: size };
  });
  return { data: new Uint8ClampedArray(Buffer.from(raster.base64, "base64")), width: raster.width, height: raster.height };
}
