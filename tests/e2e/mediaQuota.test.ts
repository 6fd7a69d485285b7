// The disk quota of an agent's files in the real program: with the agent's ledger already at the
// quota, the picture, voice message and PDF the test peer sends arrive as not downloaded (no file
// is written under the agent's folder, nothing of the picture is kept in the page), and the
// conversation says so once for all three. Screenshots go to
// build/screenshots/.
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { KV_PREFIX } from "../../ui/connection/platform/nativePorts";
import { AGENT_MEDIA_QUOTA_BYTES, MEDIA_LEDGER_KEY_PREFIX, MEDIA_QUOTA_NOTICE } from "../../ui/state/media/mediaQuota";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TYPE_INTO, TestHome } from "./harness";
import { usePeerSuite } from "./peerSuite";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';

describe("the disk quota of an agent's files in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS, runPerTest: false });
  const { running } = suite;

  it("past the quota the agent's picture, voice message and PDF arrive as not downloaded, with one notice", async () => {
    suite.peer.agent.enableConversations();
    const home = (running.home = new TestHome());
    running.app = await DesktopProcess.launch(home, { args: [suite.peer.pairingLink().link], relayUrls: suite.relayUrls() });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`, 30_000);
    const deviceId = [...suite.peer.agent.devices.keys()][0]!;
    // What earlier runs stored, as the ledger knows it: one byte short of the quota.
    const ledger = JSON.stringify([[`orv-agents/${deviceFolderName(deviceId)}/orv-files/earlier`, AGENT_MEDIA_QUOTA_BYTES - 1]]);
    await page.execute(`localStorage.setItem(arguments[0], arguments[1]); return true;`, KV_PREFIX + MEDIA_LEDGER_KEY_PREFIX + deviceId, ledger);

    expect(await page.execute(TYPE_INTO, COMPOSER, "/media")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    const shown = await page.waitFor<{ chips: string[]; images: number; voice: boolean; audio: boolean; notices: number }>(
      `
      const chips = [...document.querySelectorAll(".orv-msg-row.is-assistant .orv-att-file-chip")].map((chip) => chip.textContent);
      const voice = document.querySelector(".orv-msg-row.is-assistant .orv-voice-card");
      const notices = document.querySelector(".orv-chat-stream").textContent.split(arguments[0]).length - 1;
      if (chips.length < 2 || !voice || notices === 0) return false;
      const images = document.querySelectorAll(".orv-msg-row img, .orv-msg-row .orv-att-image-stored").length;
      return { chips, images, voice: true, audio: document.querySelector(".orv-voice-card audio") !== null, notices };`,
      30_000,
      MEDIA_QUOTA_NOTICE,
    );
    writeFileSync(join(SCREENSHOTS, "real-media-quota.png"), await page.screenshotPng());
    expect(shown).toEqual({
      chips: [expect.stringContaining("orv-sample.png"), expect.stringContaining("orv-sample.pdf")],
      images: 0,
      voice: true,
      audio: false,
      notices: 1,
    });
    const folder = join(home.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
    expect(existsSync(folder) ? readdirSync(folder) : []).toEqual([]);
  }, 180_000);
});
