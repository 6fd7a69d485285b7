// The served icon themes and provider tiles in Chromium: one sheet per style with the 30 pictures
// at the sizes the screens use, screenshotted for a person to look at; every picture must load.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { ICON_NAMES, PROVIDER_TILES } from "../support/artwork";
import { BUILD_DIR, PAGE_CSP, UI_DIST } from "../support/paths";
import { serveFolder, type StaticServer } from "../support/staticServer";

const SHOTS = join(BUILD_DIR, "screenshots", "icon-themes");
const STYLES: [string, string][] = [
  ["icons3d", "#1d1712"],
  ["icons-glass3d-dark", "#15151b"],
  ["icons-glass3d-light", "#dcead4"],
  ["icons-neon-dark", "#0b0b0f"],
  ["icons-neon-light", "#f4efe8"],
  ["icons-vice", "#140b20"],
];

function sheet(title: string, background: string, paths: string[]): string {
  const cells = paths
    .map(
      (path) =>
        `<figure><img src="${path}" width="64" height="64"><img src="${path}" width="20" height="20">` +
        `<figcaption>${path.split("/").pop()}</figcaption></figure>`,
    )
    .join("");
  return `<!doctype html><html><head><style>
    body { margin: 0; padding: 16px; background: ${background}; font: 12px sans-serif; color: #888; }
    main { display: grid; grid-template-columns: repeat(6, 130px); gap: 10px; }
    figure { margin: 0; display: flex; flex-direction: column; align-items: center; gap: 4px; }
    img { object-fit: contain; }
  </style></head><body><h3>${title}</h3><main>${cells}</main></body></html>`;
}

describe("served icon themes in Chromium", () => {
  let browser: Browser;
  let server: StaticServer;

  beforeAll(async () => {
    mkdirSync(SHOTS, { recursive: true });
    [browser, server] = await Promise.all([launchChromium(), serveFolder(UI_DIST, PAGE_CSP)]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  const cases: [string, string, string[]][] = [
    ...STYLES.map(([style, background]): [string, string, string[]] => [style, background, ICON_NAMES.map((name) => `/assets/${style}/${name}.png`)]),
    ["providers", "#1d1d25", PROVIDER_TILES.map((id) => `/assets/providers/${id}.png`)],
  ];

  it.each(cases)("%s: every picture loads", async (title, background, paths) => {
    const page = await browser.newPage({ viewport: { width: 860, height: 700 } });
    await page.route(`${server.url}/__sheet`, (route) => route.fulfill({ contentType: "text/html", body: sheet(title, background, paths) }));
    await page.goto(`${server.url}/__sheet`);
    await page.waitForFunction(() => [...document.images].every((image) => image.complete));
    const broken = await page.$$eval("img", (images) => images.filter((image) => image.naturalWidth === 0).map((image) => image.getAttribute("src")));
    expect(broken).toEqual([]);
    await page.screenshot({ path: join(SHOTS, `${title}.png`), fullPage: true });
    await page.close();
  });
});
