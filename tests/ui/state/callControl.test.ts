import { describe, expect, it } from "vitest";
import { CallControl, OFFLINE_CALL_ALERT, type CallControlDeps } from "../../../ui/state/call/callControl";
import type { LiveVoiceCall } from "../../../ui/state/call/liveVoiceCall";
import { ready } from "../connection/liveFixture";
import { setup as voiceSetup, FEATURES } from "./liveVoiceFixture";

function harness(overrides: Partial<CallControlDeps> = {}) {
  const log: string[] = [];
  let gate: (() => boolean) | null = null;
  let ids = 0;
  let windowRedraws = 0;
  const voiceEnv = voiceSetup();
  const deps: CallControlDeps = {
    locked: () => false,
    activeAgentId: () => "a1",
    isOnline: () => true,
    acquireLiveVoice: (id) => {
      log.push(`acquire ${id}`);
      return true;
    },
    releaseLiveVoice: (id) => log.push(`release ${id}`),
    showAlert: (text) => log.push(`alert ${text}`),
    features: () => FEATURES,
    agentName: () => "Orv",
    mode: () => "push-to-talk",
    pttHotkey: () => "Ctrl+Space",
    randomUUID: () => `req-${++ids}`,
    createCall: (id, onChange, captureGate) => {
      gate = captureGate;
      voiceEnv.voice.onChange = onChange;
      const call: LiveVoiceCall = {
        id,
        voice: voiceEnv.voice,
        stop: () => {
          log.push("stop");
          voiceEnv.voice.end();
        },
      };
      return call;
    },
    redraw: () => {
      windowRedraws += 1;
    },
    clock: voiceEnv.clock,
    ...overrides,
  };
  const control = new CallControl(deps);
  return { control, log, voiceEnv, gate: () => gate?.(), windowRedraws: () => windowRedraws };
}

describe("CallControl", () => {
  it.each([
    ["locked", { locked: () => true }, []],
    ["offline", { isOnline: () => false }, [`alert ${OFFLINE_CALL_ALERT}`]],
    ["refused the ownership", { acquireLiveVoice: () => false }, []],
    [
      "failed to build the call",
      {
        createCall: () => {
          throw new Error("Агент не подключён");
        },
      },
      ["acquire a1", "release a1", "alert Агент не подключён"],
    ],
  ])("makes no call when %s", (_name, overrides, log) => {
    const env = harness(overrides as Partial<CallControlDeps>);
    env.control.toggle();
    expect(env.control.call).toBeNull();
    expect(env.log).toEqual(log);
  });

  it("starts a call, opens the overlay, gates push-to-talk, and a second toggle only reopens it", async () => {
    const env = harness();
    env.control.toggle();
    expect(env.control.overlayOpen).toBe(true);
    expect(env.voiceEnv.voice.state).toBe("connecting");
    expect(env.gate()).toBe(false);
    env.control.setPtt(true);
    expect(env.gate()).toBe(true);
    env.control.setOverlay(false);
    env.control.toggle();
    expect([env.control.overlayOpen, env.log]).toEqual([true, ["acquire a1"]]);
    env.control.end();
    expect([env.control.call, env.control.pttHeld, env.log.at(-1)]).toEqual([null, false, "stop"]);
  });

  it.each([
    ["connecting", "connecting"],
    ["ready", "connecting"],
    ["reconnecting", "connecting"],
    ["closing", "connecting"],
    ["idle", "connecting"],
    ["listening", "listening"],
    ["speaking", "speaking"],
    ["muted", "muted"],
    ["error", "error"],
  ] as const)("shows the session state %s as %s", (state, status) => {
    const env = harness();
    env.control.toggle();
    env.voiceEnv.voice.state = state;
    expect(env.control.view(0).status).toBe(status);
    expect(env.control.active).toBe(!["idle", "error", "closing"].includes(state));
  });

  it("levels redraw only the call components; the window redraws when the call-active flag flips; a tick runs each second", async () => {
    const env = harness();
    env.control.toggle();
    await new Promise((resolve) => setTimeout(resolve, 0));
    let callRedraws = 0;
    env.control.subscribe(() => {
      callRedraws += 1;
    });
    const window = env.windowRedraws();
    env.voiceEnv.voice.receive(ready);
    const calls = callRedraws;
    for (let i = 0; i < 50; i++) env.voiceEnv.port.onRouteChange?.({ type: "level", rms: 0.01 * (i % 5) });
    expect(env.windowRedraws()).toBe(window);
    expect(callRedraws).toBe(calls + 50);
    env.voiceEnv.clock.advance(3000);
    expect(callRedraws).toBe(calls + 53);
    env.voiceEnv.voice.receive({ t: "live.closed", v: 1, live_session_id: "ls1", connection_epoch: 1, reason: "agent_done" });
    expect([env.control.active, env.windowRedraws()]).toEqual([false, window + 1]);
    env.control.end();
    const afterEnd = callRedraws;
    env.voiceEnv.clock.advance(3000);
    expect(callRedraws).toBe(afterEnd);
  });

  it("counts whole seconds from the session's start and reports the echo canceller", () => {
    const env = harness();
    expect(env.control.view(0)).toMatchObject({ status: "idle", agentId: null, durationSec: 0, inputRms: 0 });
    env.control.toggle();
    expect(env.control.view(5_000).durationSec).toBe(0);
    env.voiceEnv.voice.startedAtMs = 1_000;
    env.voiceEnv.voice.audioDiag = { engineRunning: true, tapCallbacks: 1, sampleRate: 16000, channels: 1, aecActive: true };
    expect(env.control.view(3_999)).toMatchObject({ durationSec: 2, aecEnabled: true, agentName: "Orv", mode: "push-to-talk" });
  });
});
