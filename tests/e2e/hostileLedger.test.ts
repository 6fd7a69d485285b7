// The ledger of an agent's files against what lies on disk, in the real program: 100,000 empty files
// planted in an agent's folder leave the page's store room for everything else (a second agent
// pairs, and stays paired after a restart, and its picture is stored); a burst of 1,000 one-pixel
// pictures is all on disk within a time that scales with the machine's load; and on a full disk (a
// 4 MiB tmpfs under the agent's files, which needs root) a failed write leaves no half of its file,
// so the disk holds what the ledger charges. Screenshots go to build/screenshots/.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { encodePng } from "../../scripts/assets/png";
import { deviceFolderName } from "../../ui/connection/agents/deviceId";
import { KV_PREFIX } from "../../ui/connection/platform/nativePorts";
import { MEDIA_LEDGER_RECORD_PREFIX } from "../../ui/state/media/mediaQuota";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, sleep, TYPE_INTO, type TestHome } from "./harness";
import { usePeerSuite, type PeerSuite } from "./peerSuite";
import { ledgerTotalsOf, rowText } from "./pictureRows";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;
/** Characters the page's store holds under every key of the media ledger, in any of its forms. */
const LEDGER_CHARACTERS = `
  let characters = 0;
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    if (key.startsWith(arguments[0])) characters += key.length + localStorage.getItem(key).length;
  }
  return characters;`;

function filesFolder(home: TestHome, deviceId: string): string {
  return join(home.root, "data", "com.tavimor.desktop", "orv-agents", deviceFolderName(deviceId), "orv-files");
}

const onePixelPng = () => encodePng({ width: 1, height: 1, rgba: new Uint8Array([200, 40, 40, 255]) }, 3).toString("base64");

/** Ends the suite's program, lets `meanwhile` run, and starts it again on the same home, answering once an agent is online. */
async function restart(suite: PeerSuite, meanwhile: () => void = () => undefined): Promise<PageDriver> {
  const { running } = suite;
  await running.driver!.close();
  await running.app!.stop();
  meanwhile();
  running.app = await DesktopProcess.launch(running.home!, { relayUrls: suite.relayUrls() });
  running.driver = await PageDriver.attach(running.app);
  await running.driver.waitFor(ONLINE, 120_000);
  return running.driver;
}

/** How many times the rows' drawing the files of a burst may take, and the slack beside it (5 s at rest, more as the load passes the cores). */
const STORED_PER_DRAWN = 3;
const SCALED_SLACK_MS = () => loadScaledMs(5000);

describe("an agent's folder full of planted files", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "100,000 empty files cost the page's store one short value: a second agent pairs, stays paired and its picture is stored",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      await suite.launchPaired();
      const home = suite.running.home!;
      const first = [...suite.peer.agent.devices.keys()][0]!;
      const planted = filesFolder(home, first);
      let page = await restart(suite, () => {
        mkdirSync(planted, { recursive: true });
        for (let i = 0; i < 100_000; i += 1) writeFileSync(join(planted, `planted-${i}`), "");
      });
      // the planted folder is read (the host lists 65,536 of its files and says there are more): the
      // agent is full, its totals kept in one short value
      const totalsKey = `${KV_PREFIX}${MEDIA_LEDGER_RECORD_PREFIX}${deviceFolderName(first)}`;
      const full = `return localStorage.getItem(arguments[0]) === "0 65537";`;
      await page.waitFor(full, 120_000, totalsKey).catch(() => undefined);
      expect(await ledgerTotalsOf(page, first)).toEqual({ bytes: 0, files: 65_537 });
      const characters = await page.execute<number>(LEDGER_CHARACTERS, `${KV_PREFIX}orv.mediaLedger.`);
      console.log(`planted files: the media ledger holds ${characters} characters of the page's store`);
      expect(characters).toBeLessThan(200);

      // a second agent, paired through the dialog's link tab
      await page.click('button[aria-label="Подключить агента"]');
      await page.waitFor(CLICK_BUTTON, 20_000, "Ссылка orv://");
      await page.waitFor(`return document.querySelector("#orv-link-textarea") !== null;`, 20_000);
      await page.execute(TYPE_INTO, "#orv-link-textarea", suite.peer.pairingLink().link);
      await page.waitFor(CLICK_BUTTON, 20_000, "Подключить", "form");
      const bothOnline = `const rows = (() => { ${LISTED_AGENTS} })(); return rows.length === 2 && rows.every((row) => row.endsWith("|в сети"));`;
      await page.waitFor(bothOnline, 60_000);
      const second = [...suite.peer.agent.devices.keys()][1]!;
      expect(talk.push(second, { t: "image", id: "second-picture", name: "p.png", mime: "image/png", data_b64: onePixelPng() })).toBe(true);
      const secondFolder = filesFolder(home, second);
      const deadline = Date.now() + 60_000;
      while (!(existsSync(secondFolder) && readdirSync(secondFolder).length === 1) && Date.now() < deadline) await sleep(100);
      expect(existsSync(secondFolder) ? readdirSync(secondFolder) : []).toHaveLength(1);
      expect(await rowText(page, "second-picture")).not.toContain("Не удалось сохранить");
      writeFileSync(join(SCREENSHOTS, "real-planted-files.png"), await page.screenshotPng());

      // the second agent's pairing was saved: it is there after a restart
      page = await restart(suite);
      await page.waitFor(bothOnline, 120_000);
    },
    loadScaledMs(600_000),
  );
});

const PICTURES = 1000;

describe("a burst of small pictures", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "1,000 one-pixel pictures are all on disk soon after their rows are drawn",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      const page = await suite.launchPaired();
      const deviceId = [...suite.peer.agent.devices.keys()][0]!;
      const folder = filesFolder(suite.running.home!, deviceId);
      const data = onePixelPng();
      const lastRow = `return document.querySelector('[data-message-id="dot-${PICTURES - 1}"]') !== null;`;
      const started = Date.now();
      for (let i = 0; i < PICTURES; i += 1) talk.push(deviceId, { t: "image", id: `dot-${i}`, name: `dot-${i}.png`, mime: "image/png", data_b64: data });
      // the rows' drawing is the program's own pace on this machine at this load: the files may take
      // a few times as long, not the tenfold and more that one write after another took
      let drawnMs: number | null = null;
      let stored = 0;
      while (Date.now() - started < 900_000) {
        if (drawnMs === null && (await page.execute<boolean>(lastRow))) drawnMs = Date.now() - started;
        stored = existsSync(folder) ? readdirSync(folder).length : 0;
        if (stored === PICTURES && drawnMs !== null) break;
        if (drawnMs !== null && Date.now() - started > STORED_PER_DRAWN * drawnMs + SCALED_SLACK_MS()) break;
        await sleep(100);
      }
      const storedMs = Date.now() - started;
      console.log(
        `small pictures: ${stored} of ${PICTURES} on disk after ${storedMs} ms, the last row drawn after ${drawnMs} ms (load ${loadavg()[0]?.toFixed(1)})`,
      );
      expect(stored).toBe(PICTURES);
      expect(storedMs).toBeLessThanOrEqual(STORED_PER_DRAWN * drawnMs! + SCALED_SLACK_MS());
    },
    loadScaledMs(900_000),
  );
});

/** Mounts a tmpfs of `sizeBytes` on `folder`; false when this process may not mount. */
function mountTmpfs(folder: string, sizeBytes: number): boolean {
  return spawnSync("mount", ["-t", "tmpfs", "-o", `size=${sizeBytes}`, "tmpfs", folder]).status === 0;
}

const MIB = 1024 * 1024;

describe("an agent's files on a full disk", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "a write that fails for room leaves no half of its file: the disk holds what the ledger charges, and a file that fits after it is stored",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      const page = await suite.launchPaired();
      const deviceId = [...suite.peer.agent.devices.keys()][0]!;
      const folder = filesFolder(suite.running.home!, deviceId);
      mkdirSync(folder, { recursive: true });
      if (!mountTmpfs(folder, 4 * MIB)) throw new Error("mounting a tmpfs needs root: run this test as root");
      try {
        const document = (id: string, bytes: number) => ({
          t: "document",
          id,
          name: `${id}.bin`,
          mime: "application/octet-stream",
          data_b64: Buffer.alloc(bytes, 5).toString("base64"),
          ts: Date.now() / 1000,
        });
        const chip = (id: string) => `return document.querySelector('[data-message-id="${id}"] .orv-att-file-chip:not(.orv-att-loading)') !== null;`;
        talk.push(deviceId, document("fits", 3 * MIB));
        await page.waitFor(chip("fits"), 60_000);
        talk.push(deviceId, document("too-big", 3 * MIB));
        const failed = "Не удалось сохранить «too-big.bin» от агента: No space left on device (os error 28)";
        await page.waitFor(`return document.querySelector(".orv-chat-stream")?.textContent.includes(arguments[0]) ?? false;`, 60_000, failed);
        writeFileSync(join(SCREENSHOTS, "real-full-disk.png"), await page.screenshotPng());
        talk.push(deviceId, document("after", 256 * 1024));
        await page.waitFor(chip("after"), 60_000);
        await sleep(1000);

        const names = readdirSync(folder).sort();
        const onDisk = names.reduce((sum, name) => sum + statSync(join(folder, name)).size, 0);
        expect(names).toEqual(["after-after.bin", "fits-fits.bin"]);
        expect(await ledgerTotalsOf(page, deviceId)).toEqual({ bytes: onDisk, files: 2 });
      } finally {
        // the program lets go of the folder before it is unmounted; the suite then removes the home
        await suite.running.driver?.close();
        await suite.running.app?.stop();
        suite.running.driver = undefined;
        suite.running.app = undefined;
        spawnSync("umount", ["-l", folder]);
      }
    },
    loadScaledMs(300_000),
  );
});
