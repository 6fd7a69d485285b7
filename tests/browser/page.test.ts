import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { PAGE_CSP, REPO_ROOT, UI_DIST } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";

describe("the built page under its content security policy", () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    server = await serveFolder(UI_DIST, PAGE_CSP);
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it("uses the policy of the built-in configuration", () => {
    const config = readFileSync(join(REPO_ROOT, "context", "config", "builtin_config.cpp"), "utf8");
    expect(config).toContain(`"csp": "${PAGE_CSP}"`);
  });

  for (const query of ["", "?window=quick-launcher"]) {
    it(`renders into #root with no policy violation or script error (${query || "main"})`, async () => {
      const page = await browser.newPage();
      const problems: string[] = [];
      page.on("pageerror", (error) => problems.push(`pageerror: ${error.message}`));
      page.on("console", (message) => {
        if (message.type() === "error") problems.push(`console: ${message.text()}`);
      });
      await page.goto(`${server.url}/index.html${query}`);
      await page.waitForSelector("#root > *");
      expect(problems).toEqual([]);
      const icon = await page.evaluate(async () => (await fetch("/assets/favicon.png")).headers.get("content-type"));
      expect(icon).toBe("image/png");
      await page.close();
    });
  }
});
