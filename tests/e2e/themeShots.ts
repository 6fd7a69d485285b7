// Pictures of the main window as it stands, at both of its real sizes (the default 1280 × 820 and the
// minimum 860 × 580) in every theme, the theme switched on the page's root as the settings do. The
// window is left at 1280 × 820 in the warm-dark theme.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { sleep, type DesktopProcess, type PageDriver } from "./harness";
import { findWindow, resizeWindow } from "./xInput";

export const THEMES = ["warm-dark", "light", "vice-sunset"] as const;
export const MAIN_SIZES = [
  [860, 580],
  [1280, 820],
] as const;

/**
 * Writes `<name>-<width>x<height>-<theme>.png` into `folder` for each size and theme; `beforeShot`
 * runs after each change (to scroll a panel into view, say), before the frame is waited for.
 */
export async function photographSizesAndThemes(
  app: DesktopProcess,
  page: PageDriver,
  folder: string,
  name: string,
  beforeShot: () => Promise<void> = async () => undefined,
): Promise<void> {
  const mainWindow = findWindow(app.programPid(), "Orv Desktop", { mappedOnly: true });
  if (mainWindow === null) throw new Error("no main window");
  for (const [width, height] of MAIN_SIZES) {
    resizeWindow(mainWindow, width, height);
    await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
    for (const theme of THEMES) {
      await page.execute(`document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, theme);
      await beforeShot();
      await page.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
      await sleep(300); // the compositor draws the frame a moment after the page has laid it out
      writeFileSync(join(folder, `${name}-${width}x${height}-${theme}.png`), await page.screenshotPng());
    }
  }
  await page.execute(`document.documentElement.setAttribute("data-theme", "warm-dark"); return true;`);
}
