// @vitest-environment jsdom
// The window's live call through the workspace's header button, over a real call on the fake host's
// audio engine and a recording connection; the call components stand in as a small probe that
// draws the view it is given. (The tray's request and the lock reach the call through the main
// window, whose own test covers them.)
/* eslint-disable react-hooks/immutability -- the test window records its renders, calls and setter into the test's record */
import { Profiler, act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveCallLayer, useWindowCall } from "../../../ui/app/windowCall";
import { OFFLINE_CALL_ALERT } from "../../../ui/state/call/callControl";
import type { LiveVoiceMode } from "../../../ui/state/settings/desktopSettings";
import { createLiveVoiceCall } from "../../../ui/state/call/liveVoiceCall";
import type { AgentSummary } from "../../../ui/state/viewRecords";
import { WorkspaceShell } from "../../../ui/workspace/WorkspaceShell";
import type { ActionDeps } from "../../../ui/workspace/workspaceActions";
import { installFakeHost, type FakeHost } from "../../support/fakeHost";
import { pageHost } from "../../support/pageHost";
import { FakeClock } from "../connection/fakeTransport";
import { FakeLiveSocket, FEATURES, head, ready, speech } from "../state/liveVoiceFixture";
import { $, click, mount, type Mounted } from "../workspace/domHarness";

interface Scene {
  locked: boolean;
  online: boolean;
  grant: boolean;
  mode: LiveVoiceMode;
  buildFails: boolean;
}

const AGENTS: AgentSummary[] = [{ id: "a", name: "Agent a", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" }];
/** The controller's commands of the workspace's actions; the call is all these windows exercise. */
const NO_COMMANDS: ActionDeps["controller"] = { newSession() {}, stopReply() {}, requestModels() {}, requestChannels() {}, refreshDevices() {} };

/** What the window's call did: the pool, the alert strip, the calls made, and both redraw counts. */
class Record {
  readonly log: string[] = [];
  readonly clock = new FakeClock();
  readonly socket = new FakeLiveSocket();
  workspaceRenders = 0;
  callRenders = 0;
  ids = 0;
  setScene: (scene: Partial<Scene>) => void = () => {};
}

function CallWindow({ initial, rec }: { initial: Scene; rec: Record }) {
  const [scene, setScene] = useState(initial);
  rec.setScene = (next) => setScene((current) => ({ ...current, ...next }));
  const { control, active, toggle } = useWindowCall({
    locked: scene.locked,
    activeAgentId: () => "a",
    isOnline: () => scene.online,
    acquireLiveVoice: (id) => {
      rec.log.push(`acquire ${id}`);
      return scene.grant;
    },
    releaseLiveVoice: (id) => rec.log.push(`release ${id}`),
    showAlert: (text) => rec.log.push(`alert ${text}`),
    features: () => FEATURES,
    agentName: (id) => AGENTS.find((agent) => agent.id === id)?.name ?? null,
    mode: () => scene.mode,
    pttHotkey: () => "Space",
    randomUUID: () => `req-${++rec.ids}`,
    createCall: (agentId, onChange, captureGate) => {
      rec.log.push(`create ${agentId}`);
      return createLiveVoiceCall(agentId, onChange, captureGate, {
        socketOf: () => {
          if (scene.buildFails) throw new Error("Агент не подключён");
          return rec.socket;
        },
        releaseLiveVoice: (id) => rec.log.push(`release ${id}`),
        host: pageHost(),
        clock: rec.clock,
        randomUUID: () => `chunk-${++rec.ids}`,
      });
    },
    clock: rec.clock,
  });
  return (
    <>
      <Profiler
        id="workspace"
        onRender={() => {
          rec.workspaceRenders += 1;
        }}
      >
        <WorkspaceShell
          conversation={{ agents: AGENTS, activeAgentId: "a", sessions: [], activeSessionId: "", messages: [], liveVoiceActive: active }}
          handlers={{ onSelectAgent: () => {}, onSelectSession: () => {}, onSendMessage: () => {} }}
          deps={{ controller: NO_COMMANDS, agent: { id: "a", online: true }, showDialog: () => {}, toggleCall: toggle }}
        />
      </Profiler>
      <Profiler
        id="call"
        onRender={() => {
          rec.callRenders += 1;
        }}
      >
        <LiveCallLayer
          control={control}
          clock={rec.clock}
          onModeChange={(mode) => setScene((current) => ({ ...current, mode }))}
          render={(call, overlayOpen) => (
            <div className="probe" data-open={String(overlayOpen)} data-status={call.voice.status} data-duration={call.voice.durationSec}>
              {call.voice.agentName} {call.voice.error ?? ""}
              <button className="probe-ptt" onPointerDown={() => call.onPttChange(true)} onPointerUp={() => call.onPttChange(false)} />
              <button className="probe-min" onClick={call.onMinimize} />
              <button className="probe-end" onClick={call.onEndCall} />
            </div>
          )}
        />
      </Profiler>
    </>
  );
}

let mounted: Mounted | undefined;
let host: FakeHost;

beforeEach(() => {
  HTMLElement.prototype.scrollTo = vi.fn();
  HTMLElement.prototype.scrollIntoView = vi.fn();
  host = installFakeHost({
    listening: true,
    answers: { audio_start: { value: null }, audio_stop: { value: null }, audio_flush_playback: { value: 0 }, audio_play_pcm24k: { value: 480 } },
  });
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
  vi.restoreAllMocks();
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });

function render(scene: Partial<Scene> = {}) {
  const rec = new Record();
  const initial: Scene = { locked: false, online: true, grant: true, mode: "hands-free", buildFails: false, ...scene };
  mounted = mount(<CallWindow initial={initial} rec={rec} />);
  const el = mounted.container;
  const callButton = () => $(el, '.orv-header-actions button[title="Живой голос"]');
  const probe = () => el.querySelector<HTMLElement>(".probe");
  const audio = () => rec.socket.sent.filter((frame) => frame.t === "live.audio").length;
  const capture = (seq: number, rms = 0.05) =>
    act(() =>
      host.emit("orv://audio-capture", { seq, samples: 320, sampleRate: 16000, pcm16Base64: btoa("\u0002".repeat(640)), peak: 0.1, rms, vadActive: true }),
    );
  /** Starts a call from the header and lets the agent answer it. */
  const answered = async () => {
    click(callButton());
    await settle();
    act(() => rec.socket.live(ready("req-1")));
  };
  return { rec, el, callButton, probe, audio, capture, answered };
}

describe("the window's live call", () => {
  it.each([
    ["locked", { locked: true }, []],
    ["offline", { online: false }, [`alert ${OFFLINE_CALL_ALERT}`]],
    ["refused the ownership", { grant: false }, ["acquire a"]],
    ["unable to reach the agent", { buildFails: true }, ["acquire a", "create a", "release a", "alert Агент не подключён"]],
  ])("makes no call from the header button when %s", async (_name, scene, log) => {
    const env = render(scene);
    click(env.callButton());
    await settle();
    expect(env.rec.log).toEqual(log);
    expect(env.probe()).toBeNull();
    expect(host.callsOf("audio_start")).toEqual([]);
    expect(env.callButton().classList.contains("is-live-active")).toBe(false);
  });

  it("starts a call from the header into the overlay; a second toggle reopens it without a second call", async () => {
    const env = render();
    await env.answered();
    expect(env.rec.log).toEqual(["acquire a", "create a"]);
    expect(env.rec.socket.sent[0]).toMatchObject({ t: "live.start", request_id: "req-1" });
    expect(env.probe()?.dataset).toMatchObject({ open: "true", status: "listening" });
    expect(env.probe()?.textContent).toContain("Agent a");
    expect(env.callButton().classList.contains("is-live-active")).toBe(true);
    click($(env.el, ".probe-min"));
    expect(env.probe()?.dataset.open).toBe("false");
    click(env.callButton());
    expect(env.probe()?.dataset.open).toBe("true");
    expect(env.rec.log).toEqual(["acquire a", "create a"]);
    expect(host.callsOf("audio_start")).toHaveLength(1);
  });

  it.each([
    ["ready", "listening", true, ready("req-1")],
    ["speaking", "speaking", true, speech(0)],
    ["closed by the agent", "connecting", false, { t: "live.closed", ...head(), reason: "agent_done" }],
    ["failed", "error", false, { t: "live.error", ...head(), reason: "provider_failed", retryable: false }],
  ] as const)("shows the session %s as %s, and the header follows the call-active flag", async (_name, status, active, frame) => {
    const env = render();
    await env.answered();
    act(() => env.rec.socket.live(frame as never));
    await settle();
    expect(env.probe()?.dataset.status).toBe(status);
    expect(env.callButton().classList.contains("is-live-active")).toBe(active);
  });

  it("lets no captured frame through in push-to-talk until the hold button is pressed", async () => {
    const env = render({ mode: "push-to-talk" });
    await env.answered();
    await env.capture(0);
    expect(env.audio()).toBe(0);
    act(() => {
      $(env.el, ".probe-ptt").dispatchEvent(new Event("pointerdown", { bubbles: true }));
    });
    await env.capture(1);
    expect(env.audio()).toBe(1);
    act(() => {
      $(env.el, ".probe-ptt").dispatchEvent(new Event("pointerup", { bubbles: true }));
    });
    await env.capture(2);
    expect(env.audio()).toBe(1);
    act(() => env.rec.setScene({ mode: "hands-free" }));
    await env.capture(3);
    expect(env.audio()).toBe(2);
  });

  it.each([
    ["the end button", (env: ReturnType<typeof render>) => click($(env.el, ".probe-end"))],
    [
      "the window going away",
      () => {
        mounted?.unmount();
        mounted = undefined;
      },
    ],
  ])("ends the call on %s: audio stopped, the agent told, the ownership given back", async (_name, end) => {
    const env = render();
    await env.answered();
    end(env);
    await settle();
    expect(host.callsOf("audio_stop")).toHaveLength(1);
    expect(env.rec.socket.sent.at(-1)).toMatchObject({ t: "live.stop", reason: "user" });
    expect(env.rec.log.at(-1)).toBe("release a");
    expect(env.probe()).toBeNull();
    expect(env.rec.socket.listeners.size).toBe(0);
  });

  it("redraws only the call components on levels every 20 ms and on the once-a-second tick, never the workspace", async () => {
    const env = render();
    await env.answered();
    await settle();
    const workspace = env.rec.workspaceRenders;
    const call = env.rec.callRenders;
    for (let seq = 0; seq < 50; seq += 1) await env.capture(seq, 0.01 * (seq % 7));
    expect(env.audio()).toBe(50);
    expect(env.rec.callRenders).toBe(call + 50);
    for (let second = 0; second < 3; second += 1) act(() => env.rec.clock.advance(1000));
    expect(env.rec.callRenders).toBe(call + 53);
    expect(env.probe()?.dataset.duration).toBe("3");
    expect(env.rec.workspaceRenders).toBe(workspace);
    // the call-active flag flipping is the window's own change
    act(() => env.rec.socket.live({ t: "live.closed", ...head(), reason: "agent_done" } as never));
    expect(env.rec.workspaceRenders).toBe(workspace + 1);
    click($(env.el, ".probe-end"));
    const ended = env.rec.callRenders;
    for (let second = 0; second < 3; second += 1) act(() => env.rec.clock.advance(1000));
    expect(env.rec.callRenders).toBe(ended);
  });
});
