// The main window of the real program against the test peer: it boots into the workspace, pairs from
// a link given at start, sends a message and shows the agent's reply, keeps the agent across a reload
// in every theme, and its tray line counts the agent online. Its model picker lists and searches what
// the agent offers, even a model sent without a label. Screenshots go to build/screenshots/.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { DEFAULT_PROVIDERS, type CatalogueModel } from "../peer/modelCatalogue";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, TYPE_INTO, TestHome } from "./harness";
import { usePeerSuite } from "./peerSuite";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const THEMES = ["warm-dark", "light", "vice-sunset"];
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';

describe("the main window in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });
  const { running } = suite;

  const listedOnline = (page: PageDriver) =>
    page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);

  it("pairs from a start link, sends a message and shows the reply, in every theme", async () => {
    const talk = suite.peer.agent.enableConversations();
    const home = (running.home = new TestHome());
    running.app = await DesktopProcess.launch(home, { args: [suite.peer.pairingLink().link], relayUrls: suite.relayUrls(), trayHost: true });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await listedOnline(page);

    await page.execute(TYPE_INTO, COMPOSER, "привет из программы");
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    const bubbles = `return [...document.querySelectorAll(".orv-msg-row")].map((row) => row.textContent).join("\\n");`;
    await page.waitFor(`${bubbles.replace("return ", "const text = ")}; return text.includes("Эхо: привет из программы") && text;`, 20_000);
    expect(talk.received.map((frame) => frame.text)).toEqual(["привет из программы"]);
    // A long message goes out as the engine's bytes of its text (a long ASCII frame and one that is not)
    // and reaches the agent as it was typed.
    const long = [`"ascii" \\ ${"x".repeat(12_000)}`, `${"длинный текст ".repeat(800)}\u2028😀`];
    for (const text of long) {
      await page.execute(TYPE_INTO, COMPOSER, text);
      expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    }
    await expect.poll(() => talk.received.length, { timeout: 20_000 }).toBe(3);
    expect(talk.received.slice(1).map((frame) => frame.text)).toEqual(long);
    await expect.poll(() => running.app!.trayTitle(), { timeout: 10_000 }).toBe("Orv Desktop — 1/1 онлайн · 0 непрочитанных");

    // A model the agent sends without a label is listed under its id and can be searched for; one
    // without an id is left out.
    suite.peer.agent.models.providers = [
      ...DEFAULT_PROVIDERS,
      { slug: "vllm", models: [{ id: "bare-model" } as CatalogueModel, { label: "Без id" } as unknown as CatalogueModel] },
    ];
    await page.click(".orv-model-pill");
    const modelNames = `return [...document.querySelectorAll(".orv-model-list .orv-model-name")].map((name) => name.textContent);`;
    const listed = await page.waitFor<string[]>(`${modelNames.replace("return ", "const names = ")}; return names.includes("bare-model") && names;`);
    expect(listed).not.toContain("Без id");
    expect(await page.execute(TYPE_INTO, 'input[aria-label="Поиск модели"]', "BARE")).toBe(true);
    await page.waitFor(`${modelNames.replace("return ", "const names = ")}; return JSON.stringify(names) === '["bare-model"]';`);
    await page.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
    writeFileSync(join(SCREENSHOTS, "real-model-picker-search.png"), await page.screenshotPng());
    await page.pressKey("\uE00C");
    await page.waitFor(`return document.querySelector(".orv-model-list") === null && document.querySelector(".orv-shell") !== null;`);

    for (const theme of THEMES) {
      await page.reload(`localStorage.setItem("desktop.settings", JSON.stringify({ theme: arguments[0] }))`, theme);
      await page.waitFor(
        // The stream draws what is in view: the last reply is taller than the window, so it may be the
        // only row drawn.
        `return document.documentElement.dataset.theme === arguments[0] && [...document.querySelectorAll(".orv-msg-row")].some((row) => row.textContent.includes("Эхо: длинный текст"));`,
        30_000,
        theme,
      );
      await listedOnline(page);
      writeFileSync(join(SCREENSHOTS, `real-desktop-app-${theme}.png`), await page.screenshotPng());
    }
  });
});
