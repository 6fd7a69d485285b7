// A session's end (SIGTERM) quits the program quietly: the quit writes no critical line, such as
// one from asking an application its run has already unregistered for its bus.
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { DesktopProcess, PageDriver, TestHome } from "./harness";

describe("a quit by SIGTERM", () => {
  it(
    "writes no critical line",
    async () => {
      const home = new TestHome();
      try {
        const app = await DesktopProcess.launch(home);
        const page = await PageDriver.attach(app);
        await page.waitFor(`return document.querySelector("#root")?.childElementCount > 0;`, 30_000);
        await app.stop();
        await page.close().catch(() => undefined); // the program is gone with its session
        expect(app.errors.split("\n").filter((line) => /-CRITICAL \*\*/.test(line))).toEqual([]);
      } finally {
        home.remove();
      }
    },
    loadScaledMs(120_000),
  );
});
