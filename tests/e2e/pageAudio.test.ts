// The page's own call audio (the fallback when the host's engine cannot start) inside the real
// program's WebKitGTK, run as users run it (no automation switch), with a private PulseAudio
// server: the microphone through the constraints and the script processor the page engine uses,
// and playback of one 24 kHz chunk to its end. The page reports through the test hooks' handler.
import { afterEach, describe, expect, it } from "vitest";
import { DesktopProcess, TestHome } from "./harness";
import { PulseServer } from "./pulseServer";

interface Probe {
  mic?: string;
  contextState?: string;
  captureBlocks?: number;
  playedMs?: number;
  failure?: string;
}

const PROBE = `
if (new URLSearchParams(location.search).get("window") !== "quick-launcher") addEventListener("load", async () => {
  const probe = {};
  try {
    const stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 }, video: false });
    probe.mic = "granted";
    const ctx = new AudioContext();
    const processor = ctx.createScriptProcessor(1024, 1, 1);
    probe.captureBlocks = 0;
    processor.onaudioprocess = () => { probe.captureBlocks += 1; };
    ctx.createMediaStreamSource(stream).connect(processor);
    processor.connect(ctx.destination);
    await ctx.resume();
    probe.contextState = ctx.state;
    // a second of the context's own time: a busy machine may start rendering well after the resume
    const audioStart = ctx.currentTime;
    const wallStart = Date.now();
    while (ctx.currentTime - audioStart < 1 && Date.now() - wallStart < 10000) await new Promise((resolve) => setTimeout(resolve, 50));
    const buffer = ctx.createBuffer(1, 2400, 24000);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const startedAt = ctx.currentTime;
    await new Promise((resolve) => { source.onended = resolve; source.start(); });
    probe.playedMs = (ctx.currentTime - startedAt) * 1000;
    for (const track of stream.getTracks()) track.stop();
    await ctx.close();
  } catch (error) {
    probe.mic = probe.mic ?? "refused";
    probe.failure = error && error.name ? error.name : String(error);
  }
  window.webkit.messageHandlers.orvtest.postMessage({ audioProbe: probe });
});`;

const running: { pulse?: PulseServer; home?: TestHome; app?: DesktopProcess } = {};

afterEach(async () => {
  await running.app?.stop();
  running.home?.remove();
  running.pulse?.stop();
  running.app = running.home = running.pulse = undefined;
});

async function probeAudio(microphone: boolean): Promise<Probe> {
  running.pulse = await PulseServer.start({ microphone });
  running.home = new TestHome();
  running.app = await DesktopProcess.launch(running.home, { env: running.pulse.env, pageScript: PROBE, automation: false });
  const line = await running.app.waitForLine('page main {"audioProbe"', 30_000);
  return (JSON.parse(line.slice(line.indexOf("{"))) as { audioProbe: Probe }).audioProbe;
}

describe("the page's call audio in the real program", () => {
  it("opens the microphone with echo cancellation, captures in 1024-frame blocks and plays a chunk to its end", async () => {
    const probe = await probeAudio(true);
    expect(probe, JSON.stringify(probe)).toMatchObject({ mic: "granted", contextState: "running" });
    // a second of 1024-frame blocks at 44.1 or 48 kHz, with slack for a loaded machine
    expect(probe.captureBlocks).toBeGreaterThan(20);
    // The 100 ms chunk plays rather than ending at once, on the audio clock: on a loaded machine the
    // engine renders in bursts, and the wall clock saw a chunk end after 17 ms. Its end may be
    // reported a render quantum or two early, so half the chunk is the bound.
    expect(probe.playedMs).toBeGreaterThanOrEqual(50);
  });

  it("finds no microphone when the only sources are monitors, so the page's audio cannot start", async () => {
    const probe = await probeAudio(false);
    expect(probe).toEqual({ mic: "refused", failure: "OverconstrainedError" });
  });
});
