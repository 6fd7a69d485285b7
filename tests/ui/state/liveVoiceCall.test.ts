import { describe, expect, it, vi } from "vitest";
import { FakeClock } from "../connection/fakeTransport";
import { createHostBridge } from "../../../ui/state/host/hostBridge";
import { createNativeBridge } from "../../../ui/state/host/nativeBridge";
import { createLiveVoiceCall, type LiveCallPageAudio } from "../../../ui/state/call/liveVoiceCall";
import type { AudioFrameRecord, AudioRenderedRecord } from "../../../ui/state/call/webAudioEngine";
import { createFakeHostWindow, type FakeHostOptions } from "../../support/fakeHost";
import { FakeLiveSocket, FEATURES, head, ready, speech } from "./liveVoiceFixture";

const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

class FakePageAudio implements LiveCallPageAudio {
  started = false;
  failStart = false;
  onFrame: ((record: AudioFrameRecord) => void) | null = null;
  readonly chunks: { chunkId: string; onRendered: (record: AudioRenderedRecord) => void }[] = [];
  async start(onFrame: (record: AudioFrameRecord) => void) {
    if (this.failStart) throw new Error("NotAllowedError");
    this.started = true;
    this.onFrame = onFrame;
  }
  enqueuePcm24k(chunkId: string, _text: string, onRendered: (record: AudioRenderedRecord) => void) {
    this.chunks.push({ chunkId, onRendered });
  }
  flushPlayback() {
    return 0;
  }
  async stop() {
    this.started = false;
  }
}

const capture = (seq: number, rms = 0.05): AudioFrameRecord => ({
  seq,
  samples: 320,
  sampleRate: 16000,
  pcm16Base64: Buffer.alloc(640, 2).toString("base64"),
  peak: 0.1,
  rms,
  vadActive: true,
});

function setup(options: FakeHostOptions = { listening: true }, native = true) {
  const { win, host } = createFakeHostWindow(options);
  if (!native) host.uninstall();
  const bridge = createHostBridge(() => win);
  const nativeBridge = createNativeBridge(bridge, { console: { warn: vi.fn() }, clipboard: () => undefined, document: () => undefined });
  const socket = new FakeLiveSocket();
  const page = new FakePageAudio();
  const released: string[] = [];
  let gate = true;
  let ids = 0;
  const onChange = vi.fn();
  const call = createLiveVoiceCall("agent-1", onChange, () => gate, {
    socketOf: () => socket,
    releaseLiveVoice: (id) => released.push(id),
    host: nativeBridge,
    clock: new FakeClock(),
    randomUUID: () => `chunk-${++ids}`,
    pageAudio: () => page,
  });
  const begin = async () => {
    await call.voice.start({ current: true, foreground: true, features: FEATURES, request: "req-1" });
    socket.live(ready());
    await settle();
  };
  return {
    host,
    socket,
    page,
    call,
    released,
    onChange,
    begin,
    setGate: (open: boolean) => {
      gate = open;
    },
  };
}

describe("createLiveVoiceCall", () => {
  it("runs a call on the host's engine: capture to the agent, speech to the host, played reports back", async () => {
    const env = setup({
      listening: true,
      answers: { audio_start: { value: null }, audio_play_pcm24k: { value: 480 }, audio_stop: { value: null }, audio_flush_playback: { value: 0 } },
    });
    await env.begin();
    expect(env.host.callsOf("audio_start")).toEqual([{}]);
    expect(env.page.started).toBe(false);
    await env.host.emit("orv://audio-capture", capture(0));
    expect(env.socket.sent.filter((f) => f.t === "live.audio").length).toBe(1);
    expect(env.call.voice.inputLevel).toBeCloseTo(0.4);
    expect(env.call.voice.audioDiag?.aecActive).toBe(true);
    env.socket.live(speech(0));
    env.socket.live(speech(1));
    env.socket.live(speech(2));
    await settle();
    expect(env.host.callsOf("audio_play_pcm24k").map((args) => args.chunkId)).toEqual(["chunk-1", "chunk-2", "chunk-3"]);
    await env.host.emit("orv://audio-rendered", { chunkId: "chunk-1", queuedMs: 20, flushed: false });
    await env.host.emit("orv://audio-rendered", { chunkId: "chunk-2", queuedMs: 0, flushed: false });
    await env.host.emit("orv://audio-rendered", { chunkId: "chunk-2", queuedMs: 0, flushed: false });
    const played = () => env.socket.sent.filter((f) => f.t === "live.played").map((f) => (f as { last_seq: number }).last_seq);
    expect(played()).toEqual([0, 1]);
    // barge-in flushes chunk 3: its late report never acknowledges it
    const flushes = env.host.callsOf("audio_flush_playback").length;
    env.call.voice.interrupt();
    await settle();
    expect(env.host.callsOf("audio_flush_playback").length).toBe(flushes + 1);
    await env.host.emit("orv://audio-rendered", { chunkId: "chunk-3", queuedMs: 0, flushed: false });
    expect(played()).toEqual([0, 1]);
    env.call.stop();
    await settle();
    expect(env.host.callsOf("audio_stop").length).toBe(1);
    expect(env.socket.sent.at(-1)).toEqual({ t: "live.stop", ...head(), request_id: "req-1-stop", reason: "user" });
    expect(env.released).toEqual(["agent-1"]);
    expect(env.socket.listeners.size).toBe(0);
  });

  it("falls back to the page's audio when audio_start is refused", async () => {
    const env = setup({ listening: true, answers: { audio_start: { error: "audio thread stopped" } } });
    await env.begin();
    expect(env.page.started).toBe(true);
    env.page.onFrame?.(capture(0));
    expect(env.socket.sent.filter((f) => f.t === "live.audio").length).toBe(1);
    expect(env.call.voice.audioDiag).toBeNull();
    env.socket.live(speech(0));
    expect(env.host.callsOf("audio_play_pcm24k")).toEqual([]);
    env.page.chunks[0]?.onRendered({ chunkId: "chunk-1", queuedMs: 0, flushed: false });
    expect(env.socket.sent.filter((f) => f.t === "live.played").length).toBe(1);
  });

  it("uses the page's audio outside the host and fails with PERMISSION_DENIED when that fails too", async () => {
    const env = setup({}, false);
    env.page.failStart = true;
    await env.begin();
    expect([env.call.voice.state, env.call.voice.error]).toEqual(["error", "PERMISSION_DENIED"]);
  });

  it("stop while audio_start runs stops the audio again and answers no permission", async () => {
    let open!: () => void;
    const env = setup({ listening: true, answers: { audio_stop: { value: null } } });
    env.host.respond(
      "audio_start",
      () =>
        new Promise<null>((resolve) => {
          open = () => resolve(null);
        }),
    );
    const started = env.call.voice.start({ current: true, foreground: true, features: FEATURES, request: "req-1" });
    await settle();
    env.call.stop();
    open();
    await started;
    await settle();
    expect(env.host.callsOf("audio_stop").length).toBe(1);
    expect(env.socket.sent.filter((f) => f.t === "live.start")).toEqual([]);
  });

  it("a closed gate passes neither frames nor levels", async () => {
    const env = setup({ listening: true, answers: { audio_start: { value: null } } });
    await env.begin();
    env.setGate(false);
    await env.host.emit("orv://audio-capture", capture(0, 0.1));
    expect(env.socket.sent.filter((f) => f.t === "live.audio")).toEqual([]);
    expect(env.call.voice.inputLevel).toBe(0);
    env.setGate(true);
    await env.host.emit("orv://audio-capture", capture(1, 0.1));
    expect(env.socket.sent.filter((f) => f.t === "live.audio").length).toBe(1);
  });

  it("a refused playback ends the call with playback_failed", async () => {
    const env = setup({ listening: true, answers: { audio_start: { value: null }, audio_play_pcm24k: { error: "engine stopped" } } });
    await env.begin();
    env.socket.live(speech(0));
    await settle();
    expect(env.call.voice.state).toBe("closing");
    expect(env.socket.sent.at(-1)).toMatchObject({ t: "live.stop", reason: "playback_failed" });
  });

  it("a dropped connection ends the call with disconnected and keeps the call until stop", async () => {
    const env = setup({ listening: true, answers: { audio_start: { value: null } } });
    await env.begin();
    env.socket.refuse = "not_connected";
    env.socket.drop();
    expect([env.call.voice.state, env.call.voice.error]).toEqual(["error", "not_connected"]);
    expect(env.released).toEqual([]);
  });

  it("a call hung up before its ready still answers the late ready with the cancelling stop", async () => {
    const env = setup({ listening: true, answers: { audio_start: { value: null } } });
    await env.call.voice.start({ current: true, foreground: true, features: FEATURES, request: "req-1" });
    env.call.stop();
    expect(env.released).toEqual(["agent-1"]);
    env.socket.live(ready());
    expect(env.socket.sent.at(-1)).toEqual({ t: "live.stop", ...head(), request_id: "req-1-cancel", reason: "cancelled_setup" });
    expect(env.socket.listeners.size).toBe(0);
  });
});
