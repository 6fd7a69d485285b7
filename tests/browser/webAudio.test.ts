// The page's own call audio in Chromium with its fake microphone: 20 ms capture records at 16 kHz
// and the agent's chunks played back to back.
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "../support/browser";
import { bundleEntry } from "../support/bundle";
import type { AudioFrameRecord, AudioRenderedRecord, WebAudioEngine } from "../../ui/state/call/webAudioEngine";

type ProbeWindow = typeof globalThis & {
  __orvWebAudio: { WebAudioEngine: typeof WebAudioEngine };
  __engine: WebAudioEngine;
  __frames: AudioFrameRecord[];
  __rendered: (AudioRenderedRecord & { atMs: number })[];
};

const bundleEngine = () => bundleEntry("tests/browser/fixtures/webAudioEntry.ts", "orvWebAudioProbe");

describe("the page's call audio in Chromium", () => {
  let browser: Browser;
  let script: string;
  let page: Page;

  beforeAll(async () => {
    [browser, script] = await Promise.all([
      launchChromium(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"]),
      bundleEngine(),
    ]);
    page = await browser.newPage();
    // localhost counts as a secure origin, which the microphone needs
    await page.route("http://localhost/probe", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>probe</title>" }));
    await page.goto("http://localhost/probe");
    await page.addScriptTag({ content: script });
  });
  afterAll(async () => {
    await browser?.close();
  });

  it("captures 320-sample frames at 16 kHz in order, with voice activity from the fake microphone", async () => {
    const frames = await page.evaluate(async () => {
      const win = globalThis as ProbeWindow;
      win.__frames = [];
      win.__engine = new win.__orvWebAudio.WebAudioEngine();
      await win.__engine.start((record) => win.__frames.push(record));
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return win.__frames;
    });
    expect(frames.length).toBeGreaterThan(40);
    expect(frames.map((frame) => frame.seq)).toEqual(frames.map((_, i) => i));
    for (const frame of frames) {
      expect([frame.samples, frame.sampleRate, Buffer.from(frame.pcm16Base64, "base64").length]).toEqual([320, 16000, 640]);
      expect(frame.vadActive).toBe(frame.rms > 0.015);
    }
    expect(frames.some((frame) => frame.vadActive)).toBe(true);
  });

  it("plays chunks back to back in order and reports a flushed chunk as flushed", async () => {
    const rendered = await page.evaluate(async () => {
      const win = globalThis as ProbeWindow;
      win.__rendered = [];
      const settled = async (count: number) => {
        for (let waited = 0; win.__rendered.length < count && waited < 5000; waited += 20) {
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      };
      const chunk = btoa(String.fromCharCode(...new Uint8Array(2400 * 2)));
      const report = (record: AudioRenderedRecord) => win.__rendered.push({ ...record, atMs: performance.now() });
      const startedAt = performance.now();
      for (const id of ["a", "b", "c"]) win.__engine.enqueuePcm24k(id, chunk, report);
      await settled(3);
      win.__engine.enqueuePcm24k("d", chunk, report);
      win.__engine.enqueuePcm24k("e", chunk, report);
      const dropped = win.__engine.flushPlayback();
      await settled(5);
      await win.__engine.stop();
      return { startedAt, dropped, records: win.__rendered };
    });
    expect(rendered.dropped).toBe(2);
    const records = rendered.records.map((record) => [record.chunkId, record.flushed]);
    // played chunks report in order; stopped ones in any order, each once
    expect(records.slice(0, 3)).toEqual([
      ["a", false],
      ["b", false],
      ["c", false],
    ]);
    expect(records.slice(3).sort()).toEqual([
      ["d", true],
      ["e", true],
    ]);
    // three 100 ms chunks end about 300 ms after they were queued, not 100 ms (played at once)
    const third = rendered.records[2]?.atMs ?? 0;
    expect(third - rendered.startedAt).toBeGreaterThan(250);
  });
});
