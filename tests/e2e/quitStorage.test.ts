// What the page wrote just before a quit is there at the next start. The page engine commits the
// page's storage half a second after a change, in a process that ends with the program, so a
// program that ended at once lost its last half second (before the mend, 3 of 8 such quits here).
// Each start writes a value and is ended by the session at once (SIGTERM, as a logout does); the
// storage files must hold every value afterwards.
import { describe, expect, it } from "vitest";
import { DesktopProcess, PageDriver, TestHome } from "./harness";
import { loadScaledMs } from "../support/loadFactor";

const QUITS = 5;

describe("a quit right after the page writes", () => {
  it("keeps every value the page wrote, each quit", { timeout: loadScaledMs(300_000) }, async () => {
    const home = new TestHome();
    try {
      const kept: boolean[] = [];
      for (let quit = 0; quit < QUITS; quit += 1) {
        const app = await DesktopProcess.launch(home);
        const page = await PageDriver.attach(app);
        await page.waitFor(`return document.querySelector("#root")?.childElementCount > 0;`, 30_000);
        await page.execute(`localStorage.setItem("orv.e2e.quit." + arguments[0], "written-before-quit-" + arguments[0]); return true;`, quit);
        await app.stop();
        await page.close().catch(() => undefined); // the program is gone with its session
        kept.push(
          await home.storageHolds([`written-before-quit-${quit}`], 0).then(
            () => true,
            () => false,
          ),
        );
      }
      expect(kept).toEqual(Array.from({ length: QUITS }, () => true));
    } finally {
      home.remove();
    }
  });
});
