// The window's fallback after a workspace that cannot be drawn, in Chromium at the main window's
// sizes and in every theme: the rail, the note and its buttons whole, and files dropped on the rail
// counted on the note as not taken. Pictures go to build/screenshots/window-boundary/.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { useDialogHarness } from "../support/dialogHarness";
import { BUILD_DIR } from "../support/paths";

const SHOTS = join(BUILD_DIR, "screenshots", "window-boundary");
const THEMES = ["warm-dark", "light", "vice-sunset"];
const SIZES = [
  { width: 1280, height: 820 },
  { width: 860, height: 580 },
];

describe("the window's boundary in Chromium", () => {
  const open = useDialogHarness("tests/browser/fixtures/boundary/windowBoundaryHarness.tsx", "main.orv-pane-failed");
  beforeAll(() => {
    mkdirSync(SHOTS, { recursive: true });
  });

  it.each(THEMES)("shows the rail and a whole note, and counts files dropped on the rail (%s)", async (theme) => {
    for (const size of SIZES) {
      const page = await open(`theme=${theme}`, size);
      await page.evaluate(() => document.fonts.ready);
      await page.evaluate(() => {
        const tab = document.querySelectorAll(".orv-rail-item")[1]!;
        const files = new DataTransfer();
        files.items.add(new File(["1"], "one.txt", { type: "text/plain" }));
        files.items.add(new File(["22"], "two.txt", { type: "text/plain" }));
        tab.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: files }));
      });
      const facts = await page.evaluate(() => {
        const note = document.querySelector("main.orv-pane-failed")!;
        const cut = [...note.querySelectorAll<HTMLElement>("span, button")].filter((el) => el.scrollWidth > el.clientWidth + 1).map((el) => el.textContent);
        return {
          texts: [...note.querySelectorAll(".orv-pane-failed-text")].map((span) => span.textContent),
          buttons: [...note.querySelectorAll("button")].map((button) => button.textContent),
          railTabs: document.querySelectorAll(".orv-rail-item").length,
          cut,
        };
      });
      expect(facts).toEqual({
        texts: ["Окно не удалось показать", "Файлы не приняты: 2"],
        buttons: ["Показать снова", "Перезагрузить"],
        railTabs: 2,
        cut: [],
      });
      await page.screenshot({ path: join(SHOTS, `${theme}-${size.width}.png`) });
      await page.close();
    }
  });
});
