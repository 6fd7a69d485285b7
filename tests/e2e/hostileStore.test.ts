// The page store against a hostile agent and a full disk, in the real program: an agent announcing
// 2,615 relays of 2,000-character URLs pairs, leaves a small index and has at most a bounded number
// of them probed at the next start; a store filled by other means makes the next write fail in
// Russian words in the alert strip, never the engine's English; a voice message sent between texts
// keeps its place among them. Screenshots go to build/screenshots/.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { WebSocketServer } from "ws";
import { MAX_RELAY_ROUTES } from "../../ui/connection/agents/serverUrls";
import { STORE_FULL_TEXT } from "../../ui/state/failureText";
import { BUILD_DIR } from "../support/paths";
import { sampleWav } from "../peer/agentMediaSamples";
import { CLICK_BUTTON, DesktopProcess, PageDriver } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { photographSizesAndThemes } from "./themeShots";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;

/** Characters the page's store holds under the program's keys (names and values). */
const STORE_CHARS = `
  let chars = 0;
  for (let i = 0; i < localStorage.length; i += 1) {
    const key = localStorage.key(i);
    chars += key.length + (localStorage.getItem(key) ?? "").length;
  }
  return chars;`;

/**
 * A WebSocket server that counts the relays it was asked for (by their path; a busy machine's second
 * round of connecting asks the same ones again) and closes each connection at once, as a host that
 * takes no probes.
 */
async function countingServer(): Promise<{ url: string; connections: () => number; reset: () => void; close: () => Promise<void> }> {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise<void>((resolve, reject) => {
    server.once("listening", resolve);
    server.once("error", reject);
  });
  const asked = new Set<string>();
  server.on("connection", (socket, request) => {
    asked.add((request.url ?? "").split("?")[0]!);
    socket.close(1000);
  });
  const { port } = server.address() as { port: number };
  return {
    url: `ws://127.0.0.1:${port}`,
    connections: () => asked.size,
    reset: () => asked.clear(),
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

const HOSTILE_RELAYS = 2615;
const LONG_URL_CHARS = 2000;
const SHORT_RELAYS = 20;

describe("an agent announcing thousands of long relays", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "pairs, keeps a small index, and has at most the bounded number of relays probed at the next start",
    async () => {
      const target = await countingServer();
      try {
        // short relays first (each a URL the connection may use), then long ones to fill the store
        suite.peer.agent.behaviour.relays = Array.from({ length: HOSTILE_RELAYS }, (_, i) => {
          const base = `${target.url}/r${i}?room=dev-hostile`;
          const url = i < SHORT_RELAYS ? base : `${base}&pad=${"p".repeat(LONG_URL_CHARS - base.length - "&pad=".length)}`;
          return { url, server_rtt_ms: i };
        });
        const page = await suite.launchPaired();
        const storeChars = await page.execute<number>(STORE_CHARS);
        console.log(`hostile relays: the page store holds ${storeChars} characters after pairing`);
        expect(storeChars).toBeLessThan(64 * 1024);

        const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
        const home = suite.running.home!;
        await home.storageHolds([deviceId]);
        await suite.running.driver?.close();
        await suite.running.app?.stop();
        suite.running.driver = undefined;
        target.reset();

        suite.running.app = await DesktopProcess.launch(home, { relayUrls: suite.relayUrls() });
        const again = (suite.running.driver = await PageDriver.attach(suite.running.app));
        await again.waitFor(ONLINE, loadScaledMs(60_000));
        // the stored relays are probed beside the agent's own route, which may win before any of them is tried
        await new Promise((resolve) => setTimeout(resolve, 3000));
        console.log(`hostile relays: ${target.connections()} relays probed at the next start`);
        expect(target.connections()).toBeLessThanOrEqual(MAX_RELAY_ROUTES);
      } finally {
        await target.close();
      }
    },
    loadScaledMs(240_000),
  );
});

/** Fills the page's store until it refuses even one more character; answers how many values it took. */
const FILL_STORE = `
  let size = 1 << 20;
  let i = 0;
  while (size >= 1) {
    try {
      localStorage.setItem("orv.e2e.fill." + i, "x".repeat(size));
      i += 1;
    } catch {
      size = Math.floor(size / 2);
    }
  }
  return i;`;

describe("a full page store", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "a setting changed into a full store is told in Russian in the alert strip",
    async () => {
      const page = await suite.launchPaired();
      expect(await page.execute<number>(FILL_STORE)).toBeGreaterThan(0);
      await page.click('button[aria-label="Настройки"]');
      expect(await page.waitFor(CLICK_BUTTON, 20_000, "Оформление", ".orv-ps-tabs")).toBe(true);
      await page.click(".orv-theme-grid .orv-choice-card:nth-child(2)");
      const alert = await page.waitFor<string>(`const strip = document.querySelector(".orv-alert-strip"); return strip ? strip.textContent : false;`, 30_000);
      expect(alert).toContain(STORE_FULL_TEXT);
      expect(alert).not.toMatch(/quota/i);
      await page.pressKey("\uE00C"); // Escape closes the settings
      await page.waitFor(`return document.querySelector(".orv-theme-grid") === null;`, 20_000);
      await photographSizesAndThemes(suite.running.app!, page, SCREENSHOTS, "real-store-full");
    },
    loadScaledMs(180_000),
  );
});

describe("a voice message between texts", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });

  it(
    "keeps its place: the burst of texts after it does not take its player",
    async () => {
      const talk = suite.peer.agent.enableConversations();
      const page = await suite.launchPaired();
      const deviceId = [...suite.peer.agent.devices.keys()].at(-1)!;
      const ts = Date.now() / 1000;
      const text = (word: string) => ({ t: "msg", id: `text-${word}`, role: "assistant", text: `слово ${word}`, ts });
      const voice = sampleWav(20_000);
      const frames = [
        text("альфа"),
        {
          t: "voice",
          id: "voice-between",
          name: "между.wav",
          mime: "audio/wav",
          size: voice.length,
          data_b64: voice.toString("base64"),
          duration_ms: 20_000,
          ts,
        },
        text("бета"),
        text("гамма"),
        text("дельта"),
      ];
      for (const frame of frames) expect(talk.push(deviceId, frame)).toBe(true);
      const rows = await page.waitFor<{ text: string; voice: boolean }[]>(
        `
      const rows = [...document.querySelectorAll(".orv-msg-row.is-assistant")].map((row) => ({
        text: row.textContent,
        voice: row.querySelector(".orv-voice-card") !== null,
      }));
      const loading = document.querySelector(".orv-msg-row .orv-att-loading") !== null;
      return !loading && rows.some((row) => row.voice) && rows.some((row) => row.text.includes("дельта")) ? rows : false;`,
        60_000,
      );
      const at = (word: string) => rows.findIndex((row) => row.text.includes(`слово ${word}`));
      const voiceAt = rows.findIndex((row) => row.voice);
      console.log(`voice between texts: ${JSON.stringify(rows.map((row) => (row.voice ? `${row.text.slice(0, 14)} +voice` : row.text.slice(0, 14))))}`);
      expect(rows.filter((row) => row.voice)).toHaveLength(1);
      expect(voiceAt).toBeGreaterThanOrEqual(at("альфа"));
      expect(voiceAt).toBeLessThanOrEqual(at("бета"));
      expect([rows[at("гамма")]?.voice, rows[at("дельта")]?.voice]).toEqual([false, false]);
      await page.stillFrame();
      writeFileSync(join(SCREENSHOTS, "real-voice-between-texts.png"), await page.screenshotPng());
    },
    loadScaledMs(180_000),
  );
});
