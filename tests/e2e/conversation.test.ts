// The conversation in the real program against the test peer, in one program start: the agent's
// picture (from the file stored for it), voice message and PDF show in their bubbles (the PDF saved through the real save dialog
// keeps its bytes), and a message the link lost says so and goes out once when retried. Screenshots
// of the bubbles in the dark and light themes go to build/screenshots/.
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { PICTURE_PATH } from "../../ui/connection/platform/fileBytes";
import type { AgentConversations } from "../peer/agentConversation";
import { samplePdf, samplePng } from "../peer/agentMediaSamples";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, PageDriver, sleep, TYPE_INTO } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { findWindow, pressKeys, typeText } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';

/** The program's mapped X windows. */
function mappedWindows(pid: number): string[] {
  const found = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid), "--name", ""], { encoding: "utf8" }).stdout;
  return found.split("\n").filter((id) => id.trim() !== "");
}

describe("the conversation in the real program", { timeout: loadScaledMs(120_000) }, () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS, runPerTest: false });
  const { running } = suite;
  let talk: AgentConversations;
  let page: PageDriver;

  const send = async (text: string) => {
    expect(await page.execute(TYPE_INTO, COMPOSER, text)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
  };
  const resizeMain = (width: number, height: number) => {
    const main = findWindow(running.app!.programPid(), "Orv Desktop", { mappedOnly: true });
    if (main) spawnSync("xdotool", ["windowsize", "--sync", main, String(width), String(height)]);
  };
  const screenshots = async (name: string) => {
    for (const [theme, width, height] of [
      ["warm-dark", 1280, 820],
      ["light", 1280, 820],
      ["warm-dark", 860, 580],
    ] as const) {
      resizeMain(width, height);
      await page.execute(
        `document.documentElement.setAttribute("data-theme", arguments[0]); const stream = document.querySelector(".orv-chat-stream"); stream.scrollTop = stream.scrollHeight;`,
        theme,
      );
      // painted in the new colours, the stream's smooth scroll to the newest bubble done
      await page.stillFrame();
      writeFileSync(join(SCREENSHOTS, `real-${name}-${theme}-${width}.png`), await page.screenshotPng());
    }
    resizeMain(1280, 820);
    await page.execute(`document.documentElement.setAttribute("data-theme", "warm-dark");`);
  };

  beforeAll(async () => {
    talk = suite.peer.agent.enableConversations();
    page = await suite.launchPaired();
  });

  it("shows the agent's picture from its stored file, the voice message and PDF, and saves the PDF byte for byte", async () => {
    await send("/media");
    const shown = await page.waitFor<{ width: number; address: string; dataImages: number; voice: string; chip: string; caption: string }>(
      `
      const image = document.querySelector(".orv-msg-row.is-assistant img.orv-att-image-thumb");
      const voice = document.querySelector(".orv-msg-row.is-assistant .orv-voice-card .orv-voice-dur");
      const chip = document.querySelector(".orv-msg-row.is-assistant .orv-att-file-chip:not(.orv-att-loading)");
      if (!image || !image.complete || image.naturalWidth === 0 || !voice || !chip || !document.querySelector(".orv-voice-card audio[src^='blob:']")) return false;
      return {
        width: image.naturalWidth,
        address: image.getAttribute("src").split("?")[0],
        dataImages: document.querySelectorAll("img[src^='data:']").length,
        voice: voice.textContent,
        chip: chip.textContent,
        caption: chip.closest(".orv-msg-bubble").querySelector(".orv-msg-body").textContent,
      };`,
      30_000,
    );
    expect(shown).toEqual({
      width: 96,
      address: PICTURE_PATH,
      dataImages: 0,
      voice: "0:03",
      chip: expect.stringContaining("orv-sample.pdf"),
      caption: "Документ для проверки",
    });
    // the picture the bubble shows is the file stored under the agent's folder
    const deviceId = [...suite.peer.agent.devices.keys()][0]!;
    const files = join(running.home!.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
    const pictures = readdirSync(files).filter((name) => name.endsWith(".png"));
    expect(pictures).toHaveLength(1);
    expect(readFileSync(join(files, pictures[0]!)).equals(samplePng())).toBe(true);
    await screenshots("agent-media");

    // the chip opens the PDF in the inspector; its save button goes through the host's save dialog
    await page.click(".orv-msg-row.is-assistant .orv-att-file-chip");
    await page.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Сохранить файл");`);
    const pid = running.app!.programPid();
    const before = new Set(mappedWindows(pid));
    expect(await page.execute(CLICK_BUTTON, "Сохранить файл")).toBe(true);
    let dialog: string | undefined;
    for (let attempt = 0; attempt < 100 && !dialog; attempt += 1) {
      dialog = mappedWindows(pid).find((id) => !before.has(id));
      if (!dialog) await sleep(200);
    }
    expect(dialog).toBeDefined();
    const folder = join(running.home!.root, "saved");
    mkdirSync(folder);
    const target = join(folder, "copy.pdf");
    spawnSync("xdotool", ["windowfocus", "--sync", dialog!]);
    pressKeys("ctrl+a");
    typeText(target);
    pressKeys("Return");
    await page.waitFor(`return document.body.textContent.includes("Сохранено: ");`, 30_000);
    expect(readFileSync(target).equals(samplePdf())).toBe(true);
    await page.pressKey("\uE00C"); // Escape closes the inspector
    await page.waitFor(`return !document.body.textContent.includes("Сохранить файл");`);
  });

  it("a message the link lost shows failed, and a retry after the reconnect delivers it once", async () => {
    const deviceId = [...suite.peer.agent.devices.keys()][0]!;
    talk.dropOnNextMessage = true;
    await send("не потеряйся");
    const failedRow = `[...document.querySelectorAll(".orv-msg-row.is-user")].find((row) => row.textContent.includes("не потеряйся"))`;
    const status = await page.waitFor<string>(
      `const row = ${failedRow}; return row && row.classList.contains("is-failed") && row.querySelector(".orv-msg-status-text").textContent.trim();`,
      30_000,
    );
    expect(status).toBe("Не доставлено");
    await page.waitFor(`const row = ${failedRow}; return row.querySelector(".orv-msg-retry:not(:disabled)") !== null;`, 60_000);
    await screenshots("failed-message");

    await page.click(".orv-msg-row.is-user.is-failed .orv-msg-retry");
    await page.waitFor(
      `
      const row = ${failedRow};
      return row && !row.classList.contains("is-failed") && row.querySelector(".orv-msg-status") === null &&
        document.querySelector(".orv-chat-stream").textContent.includes("Эхо: не потеряйся");`,
      30_000,
    );
    const rows = talk.rows(deviceId).filter((row) => row.role === "user" && row.text === "не потеряйся");
    expect(rows).toHaveLength(1);
    expect(talk.received.filter((frame) => frame.text === "не потеряйся").map((frame) => frame.id)).toEqual([rows[0]!.client_id, rows[0]!.client_id]);
  });
});
