// The page side of the call view benchmark: the pill or the overlay (real stylesheet) redrawn for a
// new call view, the way every capture frame redraws it, timed through rendering, style and layout.
import { useState } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "../../../ui/styles/index.css";
import { LiveVoiceOverlay } from "../../../ui/dialogs/voice/LiveVoiceOverlay";
import { LiveVoicePill } from "../../../ui/dialogs/voice/LiveVoicePill";
import type { VoiceCallView } from "../../../ui/state/call/callControl";
import { HostContext } from "../../../ui/kit/hostContext";
import { pageHost } from "../../../tests/support/pageHost";

const VIEW: VoiceCallView = {
  status: "listening",
  mode: "push-to-talk",
  agentId: "a",
  agentName: "Домашний агент",
  muted: false,
  pttActive: true,
  pttHotkey: "Space",
  inputRms: 0.1,
  outputRms: 0,
  aecEnabled: true,
  durationSec: 0,
  error: "",
};
const noop = () => undefined;

let update: ((frame: number) => void) | undefined;

function Call({ kind }: { kind: "pill" | "overlay" }) {
  const [voice, setVoice] = useState(VIEW);
  // eslint-disable-next-line react-hooks/globals -- the benchmark drives this component through the setter it leaves here
  update = (frame) => flushSync(() => setVoice({ ...VIEW, inputRms: 0.02 + ((frame * 37) % 100) / 120, durationSec: Math.floor(frame / 50) }));
  if (kind === "pill") return <LiveVoicePill voice={voice} onToggleMute={noop} onModeChange={noop} onEndCall={noop} onExpand={noop} />;
  return <LiveVoiceOverlay open voice={voice} onToggleMute={noop} onModeChange={noop} onPttChange={noop} onEndCall={noop} onMinimize={noop} />;
}

let root: Root | undefined;

async function run(kind: "pill" | "overlay", updates: number): Promise<{ medianMs: number; p95Ms: number }> {
  root?.unmount();
  root = createRoot(document.getElementById("root") as HTMLElement);
  flushSync(() =>
    root?.render(
      <HostContext.Provider value={pageHost()}>
        <Call kind={kind} />
      </HostContext.Provider>,
    ),
  );
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const costs: number[] = [];
  for (let frame = 0; frame < updates; frame += 1) {
    const start = performance.now();
    update?.(frame);
    document.body.getBoundingClientRect(); // style and layout of the new view
    costs.push(performance.now() - start);
    if (frame % 10 === 0) await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  costs.sort((a, b) => a - b);
  return { medianMs: costs[Math.floor(costs.length / 2)] ?? NaN, p95Ms: costs[Math.floor(costs.length * 0.95)] ?? NaN };
}

(window as unknown as { runCallBench: typeof run }).runCallBench = run;
