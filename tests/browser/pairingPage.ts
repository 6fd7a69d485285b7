// The built page in Chromium for the pairing tests: served under the page's policy, with the fake host
// (an in-page keyring, and local-agent detection answering as the test says) and the relay presets
// pointed at the test peer's relay through the page global read by the presets.
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { installFakeHost, type FakeAnswer } from "../support/fakeHost";
import { BUILD_DIR, REPO_ROOT } from "../support/paths";

export const PAIRING_PAGE_OUT = join(BUILD_DIR, "pairing-page");

/** Builds the page with the repository's own configuration into its own folder. */
export async function buildPairingPage(): Promise<void> {
  await build({
    configFile: join(REPO_ROOT, "vite.config.ts"),
    logLevel: "error",
    build: { outDir: PAIRING_PAGE_OUT, emptyOutDir: true },
  });
}

export const LOCAL_NOT_FOUND = { found: false, source: "none", orvctlPath: null, directUrl: null, port: null, agentName: null };

export interface PairingPageOptions {
  relayUrl: string;
  answers?: Record<string, FakeAnswer>;
  viewport?: { width: number; height: number };
}

/** Keyring commands answered from a map inside the page (runs after the fake host's script). */
function installKeyring(): void {
  type Host = { respond(cmd: string, responder: (args: Record<string, unknown>) => unknown): void };
  const host = (window as unknown as { __orvFakeHost: Host }).__orvFakeHost;
  const secrets = new Map<string, string>();
  host.respond("keyring_get", (args) => secrets.get(String(args.key)) ?? null);
  host.respond("keyring_set", (args) => {
    secrets.set(String(args.key), String(args.value));
    return null;
  });
  host.respond("keyring_delete", (args) => {
    secrets.delete(String(args.key));
    return null;
  });
}

export async function openPairingPage(browser: Browser, url: string, options: PairingPageOptions): Promise<{ context: BrowserContext; page: Page; problems: string[] }> {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 1280, height: 820 } });
  await context.addInitScript((urls) => {
    (window as unknown as Record<string, unknown>).__ORV_TEST_RELAY_URLS__ = urls;
  }, { ru: options.relayUrl, se: options.relayUrl });
  await context.addInitScript(installFakeHost, {
    answers: { detect_local_daruva: { value: LOCAL_NOT_FOUND }, ...options.answers },
  });
  await context.addInitScript(installKeyring);
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
  await page.goto(`${url}/index.html`);
  await page.waitForSelector(".orv-start");
  return { context, page, problems };
}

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
