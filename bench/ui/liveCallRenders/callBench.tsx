// The page side of the live call render benchmark: the workspace over a 1,000-message conversation
// with the window's call hook and call layer (a small badge stands in for the pill), a call on a
// scripted host engine and connection, and capture levels every 20 ms. React's profiling build
// counts the commits of the workspace and of the call layer and their render time.
import { Profiler, useEffect, useReducer, type ProfilerOnRenderCallback } from "react";
// The profiling build keeps `Profiler` timings in an optimised bundle.
import { createRoot, type Root } from "react-dom/profiling";
import "../../../ui/styles/index.css";
import { systemClock } from "../../../ui/connection/platform/clock";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { LiveCallLayer, useWindowCall } from "../../../ui/app/windowCall";
import type { CallControl, VoiceCallView } from "../../../ui/state/call/callControl";
import { createLiveVoiceCall, type LiveCallHost, type LiveCallSocket } from "../../../ui/state/call/liveVoiceCall";
import type { AgentSummary } from "../../../ui/state/viewRecords";
import { WorkspaceShell } from "../../../ui/workspace/WorkspaceShell";
import type { ActionDeps } from "../../../ui/workspace/workspaceActions";
import { mixedMessages } from "../mixedMessages";
import { HostContext } from "../../../ui/kit/hostContext";
import { pageHost } from "../../../tests/support/pageHost";

export type Scenario = "no call" | "call" | "call, whole window redrawn";

const AGENTS: AgentSummary[] = [{ id: "a", name: "Агент", online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" }];
/** The controller's commands of the workspace's actions; the call is all these windows exercise. */
const NO_COMMANDS: ActionDeps["controller"] = { newSession() {}, stopReply() {}, requestModels() {}, requestChannels() {}, refreshDevices() {} };
const MESSAGES = mixedMessages(1000);
const LEVEL_MS = 20;

const tally = { workspace: { renders: 0, ms: 0 }, call: { renders: 0, ms: 0 } };
const onRender: ProfilerOnRenderCallback = (id, _phase, actualDuration) => {
  const entry = tally[id as keyof typeof tally];
  entry.renders += 1;
  entry.ms += actualDuration;
};

/** The host's audio engine: every command succeeds; capture records go to the call's listener. */
let captureListener: ((record: unknown) => void) | null = null;
const host: LiveCallHost = {
  isNativeHost: () => true,
  call: async () => null,
  listenNative: <P,>(event: string, handler: (payload: P) => void) => {
    if (event !== "orv://audio-capture") return () => {};
    captureListener = handler as (record: unknown) => void;
    return () => {
      captureListener = null;
    };
  },
};

/** The agent's connection: answers the start with a ready and swallows the audio. */
let socketListener: ((event: SocketEvent) => void) | null = null;
const socket: LiveCallSocket = {
  getState: () => "connected",
  sendLive: (frame) => {
    if (frame.t !== "live.start") return;
    queueMicrotask(() =>
      socketListener?.({
        type: "live",
        frame: {
          t: "live.ready",
          v: 1,
          live_session_id: "ls",
          connection_epoch: 1,
          request_id: frame.request_id,
          conversation_id: "c",
          model: "m",
          context_revision: 0,
          input_format: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
          output_format: { sample_rate: 24000, channels: 1, encoding: "pcm_s16le" },
        },
      }),
    );
  },
  requestHistory: () => {},
  subscribe: (listener) => {
    socketListener = listener;
    listener({ type: "state", state: "connected" });
    return () => {
      socketListener = null;
    };
  },
};

function CallBadge({ voice }: { voice: VoiceCallView }) {
  const seconds = String(voice.durationSec % 60).padStart(2, "0");
  return (
    <div style={{ position: "fixed", right: 16, bottom: 16, padding: "8px 12px", borderRadius: 999, background: "#222", color: "#eee" }}>
      {voice.agentName} · {voice.status} · {Math.floor(voice.durationSec / 60)}:{seconds}
      <span style={{ display: "inline-block", marginLeft: 8, width: 60 * Math.min(1, voice.inputRms), height: 6, background: "#6c6" }} />
    </div>
  );
}

let control: CallControl | null = null;

function Window({ wholeWindow }: { wholeWindow: boolean }) {
  const call = useWindowCall({
    locked: false,
    activeAgentId: () => "a",
    isOnline: () => true,
    acquireLiveVoice: () => true,
    releaseLiveVoice: () => {},
    showAlert: () => {},
    features: () => ["live_v1"],
    agentName: () => "Агент",
    mode: () => "hands-free",
    pttHotkey: () => "Space",
    randomUUID: () => crypto.randomUUID(),
    createCall: (agentId, onChange, captureGate) =>
      createLiveVoiceCall(agentId, onChange, captureGate, {
        socketOf: () => socket,
        releaseLiveVoice: () => {},
        host,
        clock: systemClock,
        randomUUID: () => crypto.randomUUID(),
      }),
    clock: systemClock,
  });
  // eslint-disable-next-line react-hooks/globals -- the benchmark drives the call through the control it leaves here
  control = call.control;
  // the reference: a window that redraws itself on every change of the call
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  useEffect(() => (wholeWindow ? call.control.subscribe(redraw) : undefined), [call.control, wholeWindow]);
  return (
    <>
      <Profiler id="workspace" onRender={onRender}>
        <WorkspaceShell
          conversation={{
            agents: AGENTS,
            activeAgentId: "a",
            sessions: [{ id: "s", title: "Релиз", agentId: "a", preview: "", updatedAt: 0 }],
            activeSessionId: "s",
            messages: MESSAGES,
            liveVoiceActive: call.active,
          }}
          handlers={{ onSelectAgent: () => {}, onSelectSession: () => {}, onSendMessage: () => {} }}
          deps={{ controller: NO_COMMANDS, agent: { id: "a", online: true }, showDialog: () => {}, toggleCall: call.toggle }}
        />
      </Profiler>
      <Profiler id="call" onRender={onRender}>
        <LiveCallLayer control={call.control} clock={systemClock} onModeChange={() => {}} render={(props) => <CallBadge voice={props.voice} />} />
      </Profiler>
    </>
  );
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let root: Root | undefined;

/** Renders and render time per second of the workspace and the call layer over `seconds`. */
async function run(scenario: Scenario, seconds: number) {
  root?.unmount();
  const element = document.getElementById("root");
  if (!element) throw new Error("no root");
  root = createRoot(element);
  root.render(
    <HostContext.Provider value={pageHost()}>
      <Window wholeWindow={scenario === "call, whole window redrawn"} />
    </HostContext.Provider>,
  );
  await wait(500);
  if (scenario !== "no call") control?.toggle();
  await wait(500);
  const status = document.body.textContent?.includes("listening") ? "listening" : "no call";
  tally.workspace = { renders: 0, ms: 0 };
  tally.call = { renders: 0, ms: 0 };
  let seq = 0;
  const levels = setInterval(() => {
    const rms = 0.05 + 0.04 * Math.sin(seq / 5);
    captureListener?.({ seq: seq++, samples: 320, sampleRate: 16000, pcm16Base64: "AAAAAA==", peak: rms * 2, rms, vadActive: true });
  }, LEVEL_MS);
  await wait(seconds * 1000);
  clearInterval(levels);
  const per = (value: number) => value / seconds;
  return {
    status,
    workspaceRenders: per(tally.workspace.renders),
    workspaceMs: per(tally.workspace.ms),
    callRenders: per(tally.call.renders),
    callMs: per(tally.call.ms),
  };
}

(window as unknown as { runCallBench: typeof run }).runCallBench = run;
