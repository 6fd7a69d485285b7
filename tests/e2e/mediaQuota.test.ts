// The disk quota of an agent's files in the real program: with the agent's ledger already at the
// quota, the picture, voice message and PDF the test peer sends arrive as not downloaded (no file
// is written under the agent's folder, nothing of the picture is kept in the page), and the
// conversation says so once for all three. A hostile agent that sends a large document and at once
// an empty one under the same id and name leaves files whose bytes are the ledger's, within the
// quota. Screenshots go to build/screenshots/.
import { existsSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { KV_PREFIX } from "../../ui/connection/platform/nativePorts";
import { AGENT_MEDIA_QUOTA_BYTES, MEDIA_LEDGER_ENTRY_PREFIX, MEDIA_LEDGER_KEY_PREFIX, MEDIA_QUOTA_NOTICE } from "../../ui/state/media/mediaQuota";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, PageDriver, sleep, TYPE_INTO, TestHome } from "./harness";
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

/** The bytes the agent's ledger holds in the page's storage, in either of its stored forms. */
const LEDGER_SUM = `
  const [whole, entries] = [arguments[0], arguments[1]];
  const sums = new Map();
  try { for (const [path, bytes] of JSON.parse(localStorage.getItem(whole) ?? "[]")) sums.set(path, bytes); } catch {}
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    if (key.startsWith(entries)) sums.set(key.slice(entries.length), Number(localStorage.getItem(key)));
  }
  return [...sums.values()].reduce((sum, bytes) => sum + bytes, 0);`;

/** Pairs of a large document and an empty one under the same id and name. */
const RACING_PAIRS = 4;
const LARGE_DOCUMENT_BYTES = 13 * 1000 * 1000;

describe("a hostile agent's documents racing for one file", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("a large document and an empty one under the same id and name leave on disk the bytes the ledger holds", async () => {
    const talk = suite.peer.agent.enableConversations();
    const page = await suite.launchPaired();
    const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
    const large = Buffer.alloc(LARGE_DOCUMENT_BYTES, 7).toString("base64");
    const document = (id: string, data: string) => ({
      t: "document",
      id,
      name: `${id}.bin`,
      mime: "application/octet-stream",
      data_b64: data,
      ts: Date.now() / 1000,
    });
    for (let i = 0; i < RACING_PAIRS; i += 1) {
      expect(talk.push(deviceId, document(`racing-${i}`, large))).toBe(true);
      expect(talk.push(deviceId, document(`racing-${i}`, ""))).toBe(true);
    }
    expect(talk.push(deviceId, document("after-the-race", "AAAA"))).toBe(true);
    await page.waitFor(`return document.querySelector('[data-message-id="after-the-race"]') !== null;`, 120_000);
    // what a write still under way would add lands meanwhile
    await sleep(3000);

    const folder = join(suite.running.home!.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
    const sizes = readdirSync(folder).map((name) => statSync(join(folder, name)).size);
    const onDisk = sizes.reduce((sum, bytes) => sum + bytes, 0);
    const ledger = await page.execute<number>(
      LEDGER_SUM,
      KV_PREFIX + MEDIA_LEDGER_KEY_PREFIX + deviceId,
      `${KV_PREFIX}${MEDIA_LEDGER_ENTRY_PREFIX}${deviceFolderName(deviceId)}/`,
    );
    console.log(`racing documents: ${sizes.length} files, ${onDisk} bytes on disk, ${ledger} in the ledger`);
    expect({ files: sizes.length, onDisk }).toEqual({ files: RACING_PAIRS + 1, onDisk: 3 });
    expect(ledger).toBe(onDisk);
    expect(ledger).toBeLessThanOrEqual(AGENT_MEDIA_QUOTA_BYTES);
  }, 300_000);
});
