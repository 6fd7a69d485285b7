// Whole voice calls between the desktop's call (session, port and connection) and the fake agent
// over loopback, with a scripted stand-in for the host's audio engine.
import { randomUUID } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import { systemClock } from "../../ui/connection/platform/clock";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import type { SocketTimings } from "../../ui/connection/socketTypes";
import { createLiveVoiceCall, type LiveCallHost, type LiveVoiceCall } from "../../ui/state/call/liveVoiceCall";
import type { AudioFrameRecord, AudioRenderedRecord } from "../../ui/state/call/webAudioEngine";
import { FakeAgent, type AgentSession } from "./agent";
import type { AgentLive } from "./agentLive";
import { FakeRelay } from "./relay";
import { MemoryConnectionStore, makeSocket, shutDown, until } from "./harness";

/** The host's audio engine as the call sees it: capture records on demand, chunks played on demand. */
class LoopbackEngine implements LiveCallHost {
  running = false;
  readonly commands: string[] = [];
  readonly queued: string[] = [];
  private captureSeq = 0;
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  isNativeHost(): boolean {
    return true;
  }
  async call(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.commands.push(command);
    if (command === "audio_start") {
      this.running = true;
      return null;
    }
    if (command === "audio_play_pcm24k") {
      if (!this.running) throw new Error("engine stopped");
      this.queued.push(String(args.chunkId));
      return Buffer.from(String(args.pcm16Base64), "base64").length / 2;
    }
    if (command === "audio_stop") {
      this.running = false;
      return null;
    }
    if (command === "audio_flush_playback") {
      for (const chunkId of this.queued.splice(0)) this.rendered(chunkId, true);
      return null;
    }
    throw new Error(`Command ${command} not found`);
  }
  listenNative<P>(event: string, handler: (payload: P) => void): () => void {
    const set = this.listeners.get(event) ?? new Set();
    this.listeners.set(event, set);
    const entry = handler as (payload: unknown) => void;
    set.add(entry);
    return () => set.delete(entry);
  }
  capture(frames: number): void {
    for (let i = 0; i < frames; i++) {
      const record: AudioFrameRecord = {
        seq: this.captureSeq++,
        samples: 320,
        sampleRate: 16000,
        pcm16Base64: Buffer.alloc(640, 3).toString("base64"),
        peak: 0.2,
        rms: 0.05,
        vadActive: true,
      };
      this.emit("orv://audio-capture", record);
    }
  }
  playAll(): void {
    for (const chunkId of this.queued.splice(0)) this.rendered(chunkId, false);
  }
  private rendered(chunkId: string, flushed: boolean): void {
    const record: AudioRenderedRecord = { chunkId, queuedMs: 0, flushed };
    this.emit("orv://audio-rendered", record);
  }
  private emit(event: string, payload: unknown): void {
    for (const handler of this.listeners.get(event) ?? []) handler(payload);
  }
}

let relay: FakeRelay;
let agent: FakeAgent;
let live: AgentLive;
let socket: OrvSocket;
let session: AgentSession;
let engine: LoopbackEngine;
let released: number;

async function connect(timings: Partial<SocketTimings> = {}): Promise<void> {
  const device = agent.addDevice({ e2e: true });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  const store = new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e: true,
    server: relay.roomUrl(room),
  });
  socket = makeSocket(store, { sent: [] }, timings);
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
}

function newCall(): LiveVoiceCall {
  const call = createLiveVoiceCall(
    "agent",
    () => undefined,
    () => true,
    {
      socketOf: () => socket,
      releaseLiveVoice: () => {
        released += 1;
      },
      host: engine,
      clock: systemClock,
      randomUUID,
    },
  );
  void call.voice.start({ current: true, foreground: true, features: ["live_v1"], request: randomUUID() });
  return call;
}

async function listeningCall(): Promise<LiveVoiceCall> {
  const call = newCall();
  await until(() => call.voice.state === "listening");
  return call;
}

const calls: LiveVoiceCall[] = [];

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent();
  live = agent.transfers.live;
  engine = new LoopbackEngine();
  released = 0;
});

afterEach(async () => {
  for (const call of calls.splice(0)) call.stop();
  if (socket) shutDown(socket);
  await agent.stop();
  await relay.stop();
});

describe("a live voice call against the agent", () => {
  it("runs from start to hang-up: audio both ways, played reports, reconnect, mute, closed", async () => {
    await connect();
    const call = await listeningCall();
    calls.push(call);
    expect(engine.commands[0]).toBe("audio_start");

    engine.capture(5);
    await until(() => live.audio.length === 5);
    expect(live.audio.map((frame) => [frame.epoch, frame.seq, frame.samples])).toEqual([0, 1, 2, 3, 4].map((seq) => [1, seq, 320]));

    const pair = live.speak(3);
    await until(() => engine.queued.length === 3);
    expect(call.voice.state).toBe("speaking");
    expect(live.of("live.played")).toEqual([]);
    engine.playAll();
    await until(() => live.of("live.played").some((frame) => frame.complete === true));
    expect(live.of("live.played").at(-1)).toMatchObject({ ...pair, played_through_sample: 1440, last_seq: 2, complete: true });

    live.transcript("assistant", 1, "Привет");
    live.taskState("task_running", { detail: "build" });
    await until(() => call.voice.daruvaTaskStatus === "task_running");
    expect(call.voice.captionText).toBe("Привет");

    live.reconnect(50);
    await until(() => call.voice.state === "reconnecting");
    engine.capture(2);
    await until(() => live.of("live.mute").length === 1);
    await until(() => call.voice.state === "listening");
    expect(live.audio.length).toBe(5);
    engine.capture(2);
    await until(() => live.audio.length === 7);
    expect(live.audio.slice(5).map((frame) => [frame.epoch, frame.seq])).toEqual([
      [2, 0],
      [2, 1],
    ]);

    call.voice.mute(true);
    await until(() => live.of("live.mute").length === 2);
    expect(live.of("live.mute").at(-1)).toMatchObject({ muted: true, connection_epoch: 2 });
    engine.capture(3);
    call.voice.mute(false);
    engine.capture(1);
    await until(() => live.audio.length === 8);

    call.stop();
    expect(released).toBe(1);
    await until(() => !socket.liveActive);
    expect(live.of("live.stop")).toEqual([expect.objectContaining({ reason: "user", connection_epoch: 2 })]);
    expect(engine.commands).toContain("audio_stop");
    expect(engine.running).toBe(false);
    expect(() => socket.sendText("after the call")).not.toThrow();
  });

  it("a call hung up before a late ready cancels that ready, and chat and a new call work again", async () => {
    await connect();
    live.ready = { delayMs: 150 };
    const first = newCall();
    await until(() => live.of("live.start").length === 1);
    first.stop();
    expect(() => socket.sendText("held")).toThrow("LIVE_BULK_PAUSED");
    await until(() => live.of("live.stop").length === 1);
    expect(live.of("live.stop")[0]).toMatchObject({ reason: "cancelled_setup" });
    expect(String(live.of("live.stop")[0]?.request_id)).toMatch(/-cancel$/);
    await until(() => !socket.liveActive);
    expect(() => socket.sendText("free")).not.toThrow();
    live.ready = "now";
    const second = await listeningCall();
    calls.push(second);
  });

  it("a start the agent never answers frees the connection after the setup limit", async () => {
    await connect({ liveSetupTimeoutMs: 300 });
    live.ready = "never";
    const first = newCall();
    await until(() => live.of("live.start").length === 1);
    first.stop();
    expect(() => socket.sendText("held")).toThrow("LIVE_BULK_PAUSED");
    await until(() => !socket.liveActive, 2000);
    expect(live.of("live.stop")).toEqual([]);
    expect(() => socket.sendText("free")).not.toThrow();
    live.ready = "now";
    const second = await listeningCall();
    calls.push(second);
  });

  it("a dropped connection ends the call, which stays until it is stopped", async () => {
    await connect();
    const call = await listeningCall();
    calls.push(call);
    session.socket.terminate();
    await until(() => call.voice.state === "error");
    expect(["not_connected", "LIVE_NOT_NEGOTIATED"]).toContain(call.voice.error);
    expect(released).toBe(0);
    expect(engine.running).toBe(false);
  });
});
