// A harness page for a dialog test: one React entry bundled with its stylesheet the way the page's
// build bundles its own, served under /__harness/ next to the built page's pictures and fonts.
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build, type Rollup } from "vite";
import { afterAll, beforeAll } from "vitest";
import { launchChromium } from "./browser";
import { PAGE_CSP, REPO_ROOT, UI_DIST } from "./paths";
import { serveFolder, type StaticServer } from "./staticServer";

export interface DialogHarness {
  js: string;
  css: string;
}

const HARNESS_HTML =
  '<!doctype html><html lang="ru"><head><meta charset="UTF-8"><link rel="stylesheet" href="/__harness/page.css">' +
  '</head><body><div id="root"></div><script src="/__harness/page.js"></script></body></html>';

/** entry: a path from the repository's root. */
export async function bundleDialogHarness(entry: string): Promise<DialogHarness> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: REPO_ROOT,
    mode: "production",
    // Vitest runs with NODE_ENV "test", which would otherwise pick React's development JSX runtime.
    oxc: { jsx: { runtime: "automatic", development: false } },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: { write: false, lib: { entry: join(REPO_ROOT, entry), formats: ["iife"], name: "orvHarness" } },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rollup.RollupOutput;
  const js = output.output.find((item) => item.type === "chunk") as Rollup.OutputChunk;
  const css = output.output.find((item) => item.type === "asset" && item.fileName.endsWith(".css")) as Rollup.OutputAsset;
  return { js: js.code, css: String(css.source) };
}

/** A new page showing the harness with the given query, once `ready` is in the document. */
export async function openDialogHarness(
  browser: Browser,
  server: StaticServer,
  harness: DialogHarness,
  query: string,
  ready: string,
  viewport = { width: 1280, height: 820 },
): Promise<Page> {
  const page = await browser.newPage({ viewport });
  await page.route(`${server.url}/__harness/**`, (route) => {
    const url = route.request().url();
    if (url.endsWith(".js")) return route.fulfill({ contentType: "text/javascript", body: harness.js });
    if (url.endsWith(".css")) return route.fulfill({ contentType: "text/css", body: harness.css });
    return route.fulfill({ contentType: "text/html", body: HARNESS_HTML });
  });
  await page.goto(`${server.url}/__harness/index.html?${query}`);
  await page.waitForSelector(ready);
  return page;
}

/**
 * For a test file's suite: Chromium, the built page's folder served under the page's security
 * policy, and the bundled harness, started before the suite and closed after it. Answers how to
 * open the harness with a query; `ready` is what the page shows once drawn.
 */
export function useDialogHarness(entry: string, ready: string): (query: string, viewport?: { width: number; height: number }) => Promise<Page> {
  let browser: Browser;
  let server: StaticServer;
  let harness: DialogHarness;
  beforeAll(async () => {
    [browser, server, harness] = await Promise.all([launchChromium(), serveFolder(UI_DIST, PAGE_CSP), bundleDialogHarness(entry)]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return (query, viewport) => openDialogHarness(browser, server, harness, query, ready, viewport);
}
