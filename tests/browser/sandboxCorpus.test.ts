// The hostile corpus in Chromium: every document rewritten for the preview and shown in an empty
// sandbox srcdoc frame of a page served under the page's own policy. A payload that ran would log
// the marker; one that loaded would reach the loopback canary server or show up as a request.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildSandboxDocument } from "../../ui/workspace/text/sandboxDocument";
import { launchChromium } from "../support/browser";
import { startCanary, type Canary } from "../support/canaryServer";
import { HOSTILE_EXPECTED, loadHostileCorpus, PAYLOAD_MARKER } from "../support/hostileCorpus";
import { PAGE_CSP } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";
import { loadScaledMs } from "../support/loadFactor";

interface Observation {
  markers: string[];
  /** Addresses outside the page's origin that any frame tried to reach. */
  foreignRequests: string[];
  /** Paths of the page's origin that were served. */
  pageRequests: string[];
}

// Shows each document in its own frame with the given sandbox (none for null) and waits for anything delayed.
async function showInFrames(page: Page, documents: { name: string; srcDoc: string }[], sandbox: string | null, origin: string): Promise<Observation> {
  const observation: Observation = { markers: [], foreignRequests: [], pageRequests: [] };
  page.on("console", (message) => {
    if (message.text().includes(PAYLOAD_MARKER)) observation.markers.push(message.text());
  });
  // Any attempt outside the page's origin counts, even one a policy then blocked; of the page's
  // own origin only the requests that completed.
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith(`${origin}/`) && !url.startsWith("about:") && !url.startsWith("data:")) observation.foreignRequests.push(url);
  });
  page.on("requestfinished", (request) => {
    const url = request.url();
    if (url.startsWith(`${origin}/`)) observation.pageRequests.push(new URL(url).pathname);
  });
  await page.goto(`${origin}/index.html`);
  await page.evaluate(
    async ({ list, sandboxValue }) => {
      await Promise.all(
        list.map(
          ({ name, srcDoc }) =>
            new Promise<void>((resolve) => {
              const frame = document.createElement("iframe");
              if (sandboxValue !== null) frame.setAttribute("sandbox", sandboxValue);
              frame.dataset.name = name;
              frame.addEventListener("load", () => resolve(), { once: true });
              frame.srcdoc = srcDoc;
              document.body.append(frame);
            }),
        ),
      );
    },
    { list: documents, sandboxValue: sandbox },
  );
  // Time for refreshes, pings and late loads to show themselves.
  await page.waitForTimeout(1500);
  return observation;
}

describe("the hostile corpus in sandboxed frames", () => {
  let browser: Browser;
  let pageServer: StaticServer;
  let openServer: StaticServer;
  let canary: Canary;
  let folder: string;

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), "orv-sandbox-"));
    writeFileSync(join(folder, "index.html"), "<!doctype html><html><head><title>frames</title></head><body></body></html>");
    pageServer = await serveFolder(folder, PAGE_CSP);
    openServer = await serveFolder(folder, "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:");
    canary = await startCanary();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await Promise.all([pageServer?.close(), openServer?.close(), canary?.close()]);
    rmSync(folder, { recursive: true, force: true });
  });

  // The empty sandbox is how the inspector shows previews; without the attribute the rewriting and
  // the document's policy hold on their own.
  it.each([
    ["an empty sandbox", ""],
    ["no sandbox attribute", null],
  ] as const)(
    "runs nothing and loads nothing from outside in %s, with the counters the unit tests expect",
    async (_name, sandbox) => {
      canary.hits.length = 0;
      const corpus = loadHostileCorpus(canary.host);
      const documents = corpus.map((entry) => {
        const built = buildSandboxDocument(entry.text, entry.kind);
        const counters = [built.strippedScripts, built.strippedHandlers, built.strippedExternalLinks, built.refused];
        expect(counters, entry.file).toEqual(HOSTILE_EXPECTED[entry.file]);
        return { name: entry.file, srcDoc: built.srcDoc };
      });
      const page = await browser.newPage();
      const seen = await showInFrames(page, documents, sandbox, pageServer.url);
      expect(seen.markers).toEqual([]);
      expect(seen.foreignRequests).toEqual([]);
      expect(canary.hits).toEqual([]);
      // Markup ahead of a late <head> already falls under the preview's own policy.
      expect(seen.pageRequests.filter((path) => path !== "/index.html")).toEqual([]);
      // The documents rendered: the late-head page shows its text, the refused one its source as text.
      const bodyText = async (name: string): Promise<string> => {
        const handle = await page.$(`iframe[data-name="${name}"]`);
        const frame = await handle?.contentFrame();
        return (await frame?.locator("body").innerText()) ?? "";
      };
      expect(await bodyText("late-head.html")).toBe("x");
      expect(await bodyText("deep-nesting.html")).toContain("<scr<scr<scr");
      expect(await bodyText("script-split.html")).toContain('console.log("ORV-MARKER script-split")');
      await page.close();
    },
    60_000,
  );

  it("catches payloads when nothing guards them (the harness works)", { timeout: loadScaledMs(60_000) }, async () => {
    canary.hits.length = 0;
    const corpus = loadHostileCorpus(canary.host).filter((entry) => ["script-inline.html", "image-addresses.html"].includes(entry.file));
    const page = await browser.newPage();
    const seen = await showInFrames(
      page,
      corpus.map((entry) => ({ name: entry.file, srcDoc: entry.text })),
      "allow-scripts",
      openServer.url,
    );
    expect(seen.markers.length).toBeGreaterThan(0);
    expect(canary.hits.length).toBeGreaterThan(0);
    await page.close();
  });

  it("guards markup ahead of a late head tag by the policy alone, which a policy after the head tag does not", { timeout: loadScaledMs(60_000) }, async () => {
    // Without the sandbox attribute the page's policy lets the frame load the page's own images,
    // so only the document's policy stands between the probe and the server.
    const [lateHead] = loadHostileCorpus(canary.host).filter((entry) => entry.file === "late-head.html");
    const built = buildSandboxDocument(lateHead?.text ?? "", "html");
    const insert = built.srcDoc.slice(0, built.srcDoc.indexOf("<!--"));
    const policyAfterHead = built.srcDoc.slice(insert.length).replace("<head>", `<head>${insert}`);
    for (const [srcDoc, probes] of [
      [built.srcDoc, 0],
      [policyAfterHead, 1],
    ] as const) {
      const page = await browser.newPage();
      const seen = await showInFrames(page, [{ name: "late", srcDoc }], null, pageServer.url);
      expect(seen.pageRequests.filter((path) => path === "/late-head-probe.png")).toHaveLength(probes);
      await page.close();
    }
  });

  it.each([
    ["a script link", '<a id="go" href="javascript:console.log(1)">go</a>'],
    ["an external link", '<a id="go" href="https://example.test/x">go</a>'],
  ])(
    "%s the preview refused opens the blank page when clicked, never the page that shows the preview",
    async (_name, markup) => {
      const page = await browser.newPage();
      const seen = await showInFrames(page, [{ name: "link", srcDoc: buildSandboxDocument(markup, "html").srcDoc }], "", pageServer.url);
      const frame = await (await page.$('iframe[data-name="link"]'))!.contentFrame();
      await frame!.locator("#go").click();
      await expect.poll(() => frame!.url()).toBe("about:blank#blocked");
      expect(seen.pageRequests).toEqual(["/index.html"]);
      await page.close();
    },
    60_000,
  );
});
