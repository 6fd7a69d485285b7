import { describe, expect, it } from "vitest";
import { LIVE_CANCELLED_LIMIT } from "../../../ui/state/call/liveVoice";
import { FEATURES, head, listening, options, ready, setup, speech, state, transcript } from "./liveVoiceFixture";

describe("LiveVoice starts", () => {
  it.each([
    ["the agent lacks live_v1", options("r", { features: ["history"] }), true, "LIVE_UNAVAILABLE"],
    ["the agent is not current", options("r", { current: false }), true, "LIVE_UNAVAILABLE"],
    ["the app is not in front", options("r", { foreground: false }), true, "LIVE_UNAVAILABLE"],
    ["the audio is unavailable", options("r"), false, "AUDIO_BLOCKED"],
  ])("refuses when %s, sending nothing", async (_name, opts, available, code) => {
    const env = setup();
    env.port.available = available;
    await env.voice.start(opts);
    expect([env.voice.state, env.voice.error]).toEqual(["error", code]);
    expect(env.sent).toEqual([]);
    expect(env.port.calls).not.toContain("permission");
  });

  it.each([
    ["refuses", false],
    ["fails", new Error("mic")],
  ])("fails with PERMISSION_DENIED when the port %s", async (_name, allow) => {
    const env = setup();
    env.port.allow = allow;
    await env.voice.start(options());
    expect([env.voice.state, env.voice.error]).toEqual(["error", "PERMISSION_DENIED"]);
    expect(env.sent).toEqual([]);
  });

  it("asks permission in connecting, sends one start, then listens at the agent's ready", async () => {
    const env = setup();
    env.port.hold();
    const started = env.voice.start(options("req-1", { conversation: "c1", locale_hint: "ru" }));
    expect(env.voice.state).toBe("connecting");
    env.port.grant();
    await started;
    expect(env.sent).toEqual([
      {
        t: "live.start",
        v: 1,
        request_id: "req-1",
        audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
        locale_hint: "ru",
        requested_conversation_id: "c1",
      },
    ]);
    env.voice.receive(ready());
    expect(env.voice.state).toBe("listening");
    expect(env.voice.startedAtMs).toBe(env.clock.now());
    expect(env.of("live.mute")).toEqual([]);
    env.port.capture();
    env.port.capture();
    expect(env.of("live.audio").map((frame) => [frame.seq, frame.capture_samples, frame.data_b64.length])).toEqual([
      [0, 320, 856],
      [1, 320, 856],
    ]);
    expect(env.voice.txFrames).toBe(2);
  });

  it.each([
    ["the start", "live.start", "LIVE_SESSION_ACTIVE"],
    ["the start without a message", "live.start", ""],
  ])("puts the connection's refusal of %s into error", async (_name, type, code) => {
    const env = setup();
    env.refuse.set(type, code);
    await env.voice.start(options());
    expect([env.voice.state, env.voice.error]).toEqual(["error", code || "LIVE_SEND_FAILED"]);
  });

  it("refuses a capture frame of the wrong format with PCM_FORMAT and stops the session", async () => {
    const env = await listening();
    env.port.receiver?.({ sample_rate: 48000, channels: 1, encoding: "pcm_s16le", samples: new Int16Array(320) });
    expect([env.voice.state, env.voice.error]).toEqual(["error", "PCM_FORMAT"]);
    expect(env.of("live.stop").map((frame) => frame.reason)).toEqual(["capture_format"]);
  });
});

describe("LiveVoice setup", () => {
  it("remembers a request hung up before its ready and cancels that ready when it comes", async () => {
    const env = setup();
    await env.voice.start(options("req-1"));
    env.voice.end();
    expect(env.voice.state).toBe("idle");
    expect(env.of("live.stop")).toEqual([]);
    env.voice.receive(ready("req-1"));
    expect(env.of("live.stop")).toEqual([{ t: "live.stop", ...head(), request_id: "req-1-cancel", reason: "cancelled_setup" }]);
    expect(env.voice.state).toBe("idle");
  });

  it("keeps the newest 128 cancelled requests", async () => {
    const env = setup();
    for (let i = 0; i <= LIVE_CANCELLED_LIMIT; i++) {
      await env.voice.start(options(`req-${i}`));
      env.voice.end();
    }
    expect(env.voice.cancelled.size).toBe(LIVE_CANCELLED_LIMIT);
    expect(env.voice.cancelled.has("req-0")).toBe(false);
    expect(env.voice.cancelled.has("req-1")).toBe(true);
    expect(env.voice.cancelled.has(`req-${LIVE_CANCELLED_LIMIT}`)).toBe(true);
  });

  it("times out after 15 s without a ready, sends no stop, and the ready is cancelled later", async () => {
    const env = setup();
    await env.voice.start(options());
    env.clock.advance(14_999);
    expect(env.voice.state).toBe("connecting");
    env.clock.advance(1);
    expect([env.voice.state, env.voice.error]).toEqual(["error", "LIVE_SETUP_TIMEOUT"]);
    expect(env.of("live.stop")).toEqual([]);
    expect(env.port.calls.filter((call) => call === "release").length).toBeGreaterThan(0);
    env.voice.receive(ready());
    expect(env.of("live.stop").map((frame) => frame.request_id)).toEqual(["req-1-cancel"]);
  });

  it("a ready disarms the setup timer", async () => {
    const env = await listening();
    env.clock.advance(60_000);
    expect(env.voice.state).toBe("listening");
  });

  it("mute during setup only changes locally; the first ready sends it and captures nothing", async () => {
    const env = setup();
    await env.voice.start(options());
    env.voice.mute(true);
    expect(env.of("live.mute")).toEqual([]);
    env.voice.receive(ready());
    expect(env.voice.state).toBe("muted");
    expect(env.of("live.mute").map((frame) => [frame.muted, frame.request_id])).toEqual([[true, `req-1-mute-${env.clock.now()}`]]);
    expect(env.port.receiver).toBeNull();
  });

  it("a ready for another conversation than requested fails with LIVE_OWNERSHIP", async () => {
    const env = setup();
    await env.voice.start(options("req-1", { conversation: "c1" }));
    env.voice.receive(ready("req-1", 1, "c2"));
    expect([env.voice.state, env.voice.error]).toEqual(["error", "LIVE_OWNERSHIP"]);
  });
});

describe("LiveVoice during a call", () => {
  it("fences a provider reconnect and resumes from sequence 0 at the next ready of a higher epoch", async () => {
    const env = await listening();
    env.port.capture();
    env.voice.receive(speech(0));
    expect(env.port.queued.length).toBe(1);
    env.voice.receive({ t: "live.interrupt", ...head(), generation_epoch: 1, response_id: "r1", reason: "provider_reconnect", flush: true });
    expect(env.voice.state).toBe("reconnecting");
    expect(env.port.queued.length).toBe(0);
    env.port.capture();
    env.voice.receive(speech(1));
    expect(env.of("live.audio").length).toBe(1);
    env.voice.receive(ready("req-1", 1));
    expect(env.voice.state).toBe("reconnecting");
    env.voice.receive(ready("req-1", 2));
    expect(env.voice.state).toBe("listening");
    expect(env.of("live.mute").map((frame) => [frame.connection_epoch, frame.muted])).toEqual([[2, false]]);
    env.port.capture();
    expect(env.of("live.audio").map((frame) => [frame.connection_epoch, frame.seq])).toEqual([
      [1, 0],
      [2, 0],
    ]);
  });

  it('a "reconnecting" state fences the same way and mute waits for the next ready', async () => {
    const env = await listening();
    env.voice.receive(state("reconnecting"));
    env.voice.mute(true);
    expect(env.of("live.mute")).toEqual([]);
    env.voice.receive(ready("req-1", 2));
    expect(env.voice.state).toBe("muted");
    expect(env.of("live.mute").map((frame) => frame.muted)).toEqual([true]);
  });

  it("speaks, reports played audio, and barges in with the current generation only", async () => {
    const env = await listening();
    env.voice.interrupt();
    expect(env.of("live.interrupt")).toEqual([]);
    env.voice.receive(speech(0));
    env.voice.receive(speech(1));
    expect(env.voice.state).toBe("speaking");
    env.port.queued[0]?.played();
    expect(env.of("live.played")).toEqual([
      {
        t: "live.played",
        ...head(),
        generation_epoch: 1,
        response_id: "r1",
        played_through_sample: 480,
        last_seq: 0,
        complete: false,
      },
    ]);
    env.voice.receive({ t: "live.interrupt", ...head(), generation_epoch: 1, response_id: "r1", reason: "agent", flush: true });
    expect(env.voice.state).toBe("listening");
    env.voice.interrupt();
    expect(env.of("live.interrupt")).toEqual([{ t: "live.interrupt", ...head(), generation_epoch: 1, response_id: "r1", reason: "local_speech" }]);
  });

  it("accepts transcript revisions per role within a generation and again from a new generation", async () => {
    const env = await listening();
    env.voice.receive(transcript("assistant", 3, "three"));
    env.voice.receive(transcript("assistant", 2, "two"));
    env.voice.receive(transcript("user", 1, "user one"));
    expect(env.voice.captionText).toBe("user one");
    env.voice.receive(transcript("assistant", 2, "still two"));
    expect(env.voice.captionText).toBe("user one");
    env.voice.receive(transcript("assistant", 1, "new generation", 2, "r2"));
    expect([env.voice.captionText, env.voice.captionRole, env.voice.partial]).toEqual([
      "new generation",
      "assistant",
      "[partial \u00b7 proven] new generation",
    ]);
  });

  it("follows task states and clears a finished status after 2.5 s", async () => {
    const env = await listening();
    env.voice.receive(state("task_running", { detail: "build" }));
    expect([env.voice.daruvaTaskStatus, env.voice.activeTasks, env.voice.daruvaTaskDetail]).toEqual(["task_running", 1, "build"]);
    env.voice.receive(state("task_done", { queued_tasks: 2 }));
    expect([env.voice.daruvaTaskStatus, env.voice.activeTasks, env.voice.queuedTasks]).toEqual(["task_running", 0, 2]);
    env.voice.receive(state("task_awaiting_approval"));
    expect(env.voice.awaitingApproval).toBe(true);
    env.voice.receive(state("task_done"));
    expect([env.voice.daruvaTaskStatus, env.voice.activeTasks, env.voice.queuedTasks]).toEqual(["task_done", 0, 0]);
    env.clock.advance(2_499);
    expect(env.voice.daruvaTaskStatus).toBe("task_done");
    env.clock.advance(1);
    expect([env.voice.daruvaTaskStatus, env.voice.daruvaTaskDetail, env.voice.awaitingApproval]).toEqual([null, null, false]);
  });

  it("a gap sets LIVE_GAP and the call goes on; commits ask for history", async () => {
    const env = await listening();
    env.voice.receive(state("turn_complete", { gap: true }));
    expect([env.voice.state, env.voice.error]).toEqual(["listening", "LIVE_GAP"]);
    env.voice.receive({ t: "live.ack", ...head(), phase: "committed", event_id: "e", canonical_message_ids: [] });
    expect(env.histories()).toBe(1);
  });

  it("agent audio out of order fails with PLAYBACK_GAP and stops the session", async () => {
    const env = await listening();
    env.voice.receive(speech(1));
    expect([env.voice.state, env.voice.error]).toEqual(["error", "PLAYBACK_GAP"]);
    expect(env.of("live.stop").map((frame) => frame.reason)).toEqual(["audio_failure"]);
  });

  it("a level report moves the input level and diagnostics; a lost route fails the call", async () => {
    const env = await listening();
    env.port.onRouteChange?.({ type: "level", rms: 0.05, tapCallbacks: 3, engineRunning: true });
    expect(env.voice.inputLevel).toBeCloseTo(0.4);
    expect(env.voice.audioDiag).toEqual({ engineRunning: true, tapCallbacks: 3, sampleRate: 0, channels: 0, aecActive: true });
    env.port.onRouteChange?.({ type: "gone" });
    expect([env.voice.state, env.voice.error]).toEqual(["error", "AUDIO_ROUTE_CHANGED"]);
  });
});

describe("LiveVoice ends", () => {
  it("hangs up with one stop, one clean-up, then idles at the agent's closed", async () => {
    const env = await listening();
    const before = env.port.calls.length;
    env.voice.end();
    expect(env.voice.state).toBe("closing");
    expect(env.of("live.stop")).toEqual([{ t: "live.stop", ...head(), request_id: "req-1-stop", reason: "user" }]);
    expect(env.port.calls.slice(before)).toEqual(["stopCapture", "flush", "release"]);
    env.voice.receive({ t: "live.closed", ...head(), reason: "user" });
    expect(env.voice.state).toBe("idle");
  });

  it.each([
    ["closed", { t: "live.closed", reason: "agent_done" }, "idle", ""],
    ["error", { t: "live.error", reason: "PROVIDER_DOWN", retryable: false }, "error", "PROVIDER_DOWN"],
  ])("the agent's %s ends the call without a stop", async (_name, frame, to, code) => {
    const env = await listening();
    env.voice.receive({ ...head(), ...frame } as never);
    expect([env.voice.state, env.voice.error]).toEqual([to, code]);
    expect(env.of("live.stop")).toEqual([]);
  });

  it("a refused final stop leaves the refusal code", async () => {
    const env = await listening();
    env.refuse.set("live.stop", "not_connected");
    env.voice.end("disconnected");
    expect([env.voice.state, env.voice.error]).toEqual(["error", "not_connected"]);
  });

  it("a failed clean-up blocks starts until a hang-up clean-up succeeds", async () => {
    const env = await listening();
    env.port.releaseThrows = "device busy";
    env.voice.end();
    expect([env.voice.state, env.voice.error, env.voice.cleanupError]).toEqual(["error", "device busy", "device busy"]);
    env.sent.length = 0;
    await env.voice.start(options("req-2"));
    expect(env.sent).toEqual([]);
    env.voice.end();
    expect(env.voice.state).toBe("error");
    env.port.releaseThrows = null;
    env.voice.end("background");
    expect(env.voice.state).toBe("error");
    env.voice.end();
    expect([env.voice.state, env.voice.error]).toEqual(["closing", ""]);
    env.voice.receive({ t: "live.closed", ...head(), reason: "user" });
    expect(env.voice.state).toBe("idle");
    await env.voice.start(options("req-3"));
    expect(env.of("live.start").map((frame) => frame.request_id)).toEqual(["req-3"]);
  });

  it("a start failure joins a pending clean-up error", async () => {
    const env = setup();
    env.port.releaseThrows = "device busy";
    env.port.allow = false;
    await env.voice.start(options());
    expect([env.voice.state, env.voice.error]).toEqual(["error", "device busy"]);
  });
});

describe("LiveVoice and the application", () => {
  it("going to the background during setup ends the call; starts wait for the foreground", async () => {
    const env = setup();
    await env.voice.start(options());
    env.voice.appState("background");
    expect(env.voice.state).toBe("idle");
    await env.voice.start(options("req-2"));
    expect(env.of("live.start").length).toBe(1);
    env.voice.appState("active");
    await env.voice.start(options("req-3"));
    expect(env.of("live.start").length).toBe(2);
  });

  it("a lost connection ends the call with LIVE_GAP and sends nothing", async () => {
    const env = await listening();
    env.voice.disconnected();
    expect([env.voice.state, env.voice.error]).toEqual(["idle", "LIVE_GAP"]);
    expect(env.of("live.stop")).toEqual([]);
  });

  it("a start while the previous session closes waits for its closed", async () => {
    const env = await listening();
    env.voice.end();
    await env.voice.start({ current: true, foreground: true, features: FEATURES, request: "req-2" });
    expect(env.voice.state).toBe("closing");
    expect(env.of("live.start").map((frame) => frame.request_id)).toEqual(["req-1", "req-2"]);
    env.voice.receive({ t: "live.closed", ...head(), reason: "user" });
    expect(env.voice.state).toBe("connecting");
    env.voice.receive({ ...ready("req-2"), live_session_id: "ls2" } as never);
    expect(env.voice.state).toBe("listening");
  });
});
