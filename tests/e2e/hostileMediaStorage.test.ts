// The disk quota of an agent's files in the real program: with the agent's folder and ledger already
// at the quota, the picture, voice message and PDF the test peer sends arrive as not downloaded (no file
// is written under the agent's folder, nothing of the picture is kept in the page), and the
// conversation says so once for all three. A hostile agent that sends a large document and at once
// an empty one under the same id and name leaves files whose bytes are the ledger's, within the
// quota. A program killed (alone, or with its web process) while it writes documents leaves at its
// next start a ledger that is the disk, within the quota. A picture and a document sent between two
// texts stand between them. Screenshots go to build/screenshots/.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { AGENT_MEDIA_QUOTA_BYTES, MEDIA_QUOTA_NOTICE } from "../../ui/state/media/mediaQuota";
import { BUILD_DIR } from "../support/paths";
import { samplePdf, samplePng } from "../peer/agentMediaSamples";
import { CLICK_BUTTON, DesktopProcess, sleep, TYPE_INTO, TestHome } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { ledgerTotalsOf } from "./pictureRows";
import { photographSizesAndThemes } from "./themeShots";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';

describe("the disk quota of an agent's files in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("past the quota the agent's picture, voice message and PDF arrive as not downloaded, with one notice", { timeout: loadScaledMs(180_000) }, async () => {
    suite.peer.agent.enableConversations();
    await suite.launchPaired();
    const { running } = suite;
    const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
    // What earlier runs stored, on disk (a sparse file): one byte short of the quota. A run reads
    // the agent's folder once, at its start or at its first file, so the file is put there between runs.
    await running.driver!.close();
    await running.app!.stop();
    const folder = join(running.home!.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "earlier"), "");
    truncateSync(join(folder, "earlier"), AGENT_MEDIA_QUOTA_BYTES - 1);
    const page = await suite.startAgain(deviceId);

    expect(await page.execute(TYPE_INTO, COMPOSER, "/media")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    const shown = await page.waitFor<{ chips: string[]; images: number; voice: boolean; audio: boolean; notices: number }>(
      `
      const chips = [...document.querySelectorAll(".orv-msg-row.is-assistant .orv-att-file-chip:not(.orv-att-loading)")].map((chip) => chip.textContent);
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
    expect(readdirSync(folder)).toEqual(["earlier"]);
  });
});

/** Pairs of a large document and an empty one under the same id and name. */
const RACING_PAIRS = 4;
const LARGE_DOCUMENT_BYTES = 13 * 1000 * 1000;

describe("a hostile agent's documents racing for one file", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("a large document and an empty one under the same id and name leave on disk the bytes the ledger holds", { timeout: loadScaledMs(300_000) }, async () => {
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
    const ledger = await ledgerTotalsOf(page, deviceId);
    console.log(`racing documents: ${sizes.length} files, ${onDisk} bytes on disk, ledger ${JSON.stringify(ledger)}`);
    expect({ files: sizes.length, onDisk }).toEqual({ files: RACING_PAIRS + 1, onDisk: 3 });
    expect(ledger).toEqual({ bytes: onDisk, files: sizes.length });
  });
});

/** Documents pushed back to back, each written in several pieces, so a kill finds one half written. */
const KILLED_DOCUMENTS = 6;
const KILLED_DOCUMENT_BYTES = 13 * 1000 * 1000;

/** The agent's files on disk: each stored path (as the ledger names it) with its size. */
function filesOnDisk(home: TestHome, deviceId: string): Record<string, string> {
  const relative = `orv-agents/${deviceFolderName(deviceId)}/orv-files`;
  const folder = join(home.root, "data", "com.tavimor.desktop", relative);
  if (!existsSync(folder)) return {};
  return Object.fromEntries(readdirSync(folder).map((name) => [`${relative}/${name}`, String(statSync(join(folder, name)).size)]));
}

/** The process ids of the running program's web processes. */
function webProcessPids(app: DesktopProcess): number[] {
  const found = spawnSync("pgrep", ["-g", String(app.child.pid), "-f", "WebKitWebProcess"], { encoding: "utf8" });
  return found.stdout.split("\n").filter(Boolean).map(Number);
}

describe("a program killed while it writes an agent's files", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it.each<[string, boolean]>([
    ["the program alone", false],
    ["the program and its web process", true],
  ])(
    "killed (%s) in the middle of a write, the next start makes the ledger the disk, within the quota",
    async (_name, withWebProcess) => {
      const talk = suite.peer.agent.enableConversations();
      await suite.launchPaired();
      const { running } = suite;
      const home = running.home!;
      const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
      // a clean end first, so the pairing itself is on disk before the hard one
      await running.driver!.close();
      await running.app!.stop();
      await suite.startAgain(deviceId);

      const data = Buffer.alloc(KILLED_DOCUMENT_BYTES, 9).toString("base64");
      for (let i = 0; i < KILLED_DOCUMENTS; i += 1) {
        const frame = { t: "document", id: `killed-${i}`, name: `killed-${i}.bin`, mime: "application/octet-stream", data_b64: data, ts: Date.now() / 1000 };
        expect(talk.push(deviceId, frame)).toBe(true);
      }
      // the moment a file after the first is on disk but not whole, the program goes
      const deadline = Date.now() + loadScaledMs(120_000);
      for (;;) {
        const sizes = Object.values(filesOnDisk(home, deviceId)).map(Number);
        if (sizes.length > 1 && sizes.some((size) => size > 0 && size < KILLED_DOCUMENT_BYTES)) break;
        if (Date.now() > deadline) throw new Error(`no write caught half done: ${JSON.stringify(sizes)}`);
        await sleep(5);
      }
      const victims = [running.app!.programPid(), ...(withWebProcess ? webProcessPids(running.app!) : [])];
      spawnSync("kill", ["-KILL", ...victims.map(String)]);
      const killed = filesOnDisk(home, deviceId);
      await running.driver!.close();
      await running.app!.stop();
      console.log(`killed (${_name}) with ${Object.keys(killed).length} files on disk: ${Object.values(killed).join(", ")}`);

      const page = await suite.startAgain(deviceId);
      const onDisk = Object.values(filesOnDisk(home, deviceId)).map(Number);
      const expected = { bytes: onDisk.reduce((sum, bytes) => sum + bytes, 0), files: onDisk.length };
      // the ledger is read from the folder after the window's first paint: wait until it holds what the disk does
      let ledger = await ledgerTotalsOf(page, deviceId);
      const settleBy = Date.now() + loadScaledMs(60_000);
      while (JSON.stringify(ledger) !== JSON.stringify(expected) && Date.now() < settleBy) {
        await sleep(100);
        ledger = await ledgerTotalsOf(page, deviceId);
      }
      expect(ledger).toEqual(expected);
      expect(expected.bytes).toBeLessThanOrEqual(AGENT_MEDIA_QUOTA_BYTES);
    },
    loadScaledMs(600_000),
  );
});

/** Holds the page's writes of the files named "between…" until the test lets them go. */
const HOLD_BETWEEN_WRITES = `
const realFetch = window.fetch.bind(window);
let release;
const released = new Promise((resolve) => (release = resolve));
window.__orvReleaseWrites = () => release();
window.fetch = (input, init) =>
  init?.method === "PUT" && String(input).includes("between") ? released.then(() => realFetch(input, init)) : realFetch(input, init);`;

describe("media keep the order they were sent in", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it("a picture and a document sent between two texts stand between them, loading until their files are in", { timeout: loadScaledMs(180_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const page = await suite.launchPaired({ pageScript: HOLD_BETWEEN_WRITES });
    const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
    const text = (id: string) => ({ t: "msg", id, role: "assistant", text: `сообщение ${id}`, ts: Date.now() / 1000 });
    const picture = { t: "image", id: "between-picture", name: "between.png", mime: "image/png", data_b64: samplePng().toString("base64") };
    const document = {
      t: "document",
      id: "between-document",
      name: "between.pdf",
      mime: "application/pdf",
      data_b64: samplePdf().toString("base64"),
      ts: Date.now() / 1000,
    };
    for (const frame of [text("A1"), picture, text("B1"), text("A2"), document, text("B2")]) expect(talk.push(deviceId, frame)).toBe(true);
    const rows = (stored: boolean) => `
      const ids = [...document.querySelectorAll("[data-message-id]")].map((row) => row.getAttribute("data-message-id"));
      const state = ${stored ? '":not(.orv-att-loading)"' : '".orv-att-loading"'};
      const both = document.querySelector('[data-message-id="between-picture"] .orv-att-image-stored' + state) !== null
        && document.querySelector('[data-message-id="between-document"] .orv-att-file-chip' + state) !== null;
      return ids.includes("B2") && both && ids.filter((id) => id !== "" && !id.startsWith("db-"));`;
    const ORDER = ["A1", "between-picture", "B1", "A2", "between-document", "B2"];

    // while their files are held unwritten, both stand in their places, loading
    expect(await page.waitFor<string[]>(rows(false), 60_000)).toEqual(ORDER);
    await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-media-loading");
    await page.execute("window.__orvReleaseWrites(); return true;");
    expect(await page.waitFor<string[]>(rows(true), 60_000)).toEqual(ORDER);
    writeFileSync(join(SCREENSHOTS, "real-media-order.png"), await page.screenshotPng());
  });
});
