import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { BridgeProbe } from "./fixtures/nativeBridgeEntry";
import { launchChromium } from "../support/browser";
import { installFakeHost, type FakeHost, type FakeHostOptions } from "../support/fakeHost";
import { bundleEntry } from "../support/bundle";

type ProbeWindow = typeof globalThis & { __orvBridge: BridgeProbe; __orvFakeHost: FakeHost };

const bundleBridge = () => bundleEntry("tests/browser/fixtures/nativeBridgeEntry.ts", "orvBridgeProbe");

describe("the native bridge in Chromium against the fake host", () => {
  let browser: Browser;
  let bridgeScript: string;

  beforeAll(async () => {
    [browser, bridgeScript] = await Promise.all([launchChromium(), bundleBridge()]);
  });
  afterAll(async () => {
    await browser?.close();
  });

  async function pageWithHost(options: FakeHostOptions): Promise<{ page: Page; warnings: string[] }> {
    const page = await browser.newPage();
    const warnings: string[] = [];
    page.on("console", (message) => {
      if (message.type() === "warning") warnings.push(message.text());
    });
    await page.addInitScript(installFakeHost, options);
    await page.route("http://probe.invalid/", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>probe</title>" }));
    await page.goto("http://probe.invalid/");
    await page.addScriptTag({ content: bridgeScript });
    return { page, warnings };
  }

  it("calls commands, answers fallbacks on rejection and delivers held events", async () => {
    const { page, warnings } = await pageWithHost({
      answers: {
        detect_local_daruva: { value: { found: true, source: "port" } },
        show_main_window: { error: "missing window main — окно" },
      },
    });
    const result = await page.evaluate(async () => {
      const w = globalThis as ProbeWindow;
      const { host: nativeBridge, orFallback } = w.__orvBridge;
      const host = w.__orvFakeHost;
      const queued = host.emit("orv://deep-link", "orv://pair?ticket=ABCDEFGH&server=wss%3A%2F%2Frelay");
      const links: unknown[] = [];
      nativeBridge.listenNative("orv://deep-link", (payload) => links.push(payload));
      await queued;
      return {
        native: nativeBridge.isNativeHost(),
        detection: await orFallback(nativeBridge.call("detect_local_daruva")),
        fallback: await orFallback(nativeBridge.call("show_main_window", {}), "fallback"),
        rejection: await nativeBridge.call("show_main_window").catch((e: Error) => [e instanceof Error, e.message]),
        links,
        calls: host.calls.map((call) => call.cmd),
      };
    });
    expect(result).toEqual({
      native: true,
      detection: { found: true, source: "port" },
      fallback: "fallback",
      rejection: [true, "missing window main — окно"],
      links: ["orv://pair?ticket=ABCDEFGH&server=wss%3A%2F%2Frelay"],
      calls: ["__orv_listen", "detect_local_daruva", "show_main_window", "show_main_window"],
    });
    expect(warnings).toHaveLength(1);
    expect(warnings[0]).toContain('[nativeBridge] invoke("show_main_window") failed:');
    expect(warnings[0]).toContain("missing window main — окно");
    await page.close();
  });

  it("asks for a full-screen capture through a responder set inside the page", async () => {
    const { page } = await pageWithHost({});
    const result = await page.evaluate(async () => {
      const w = globalThis as ProbeWindow;
      w.__orvFakeHost.respond("capture_screenshot", (args) =>
        args.mode === "full" ? { ok: true, path: "/tmp/shot.png" } : Promise.reject("missing key: mode"),
      );
      return w.__orvBridge.host.requestScreenshot();
    });
    expect(result).toEqual({ ok: true, path: "/tmp/shot.png" });
    await page.close();
  });
});
