// The main window's live call: one `CallControl` for the window's life, and what the rest of the
// window sees of it: whether a call is active (the header's button and the tray's summary), the
// toggle that the header, the composer and the tray's "orv://live-voice" event use, and the end
// that lock now and the window going away use. `LiveCallLayer` hands the call components (the pill
// and the overlay) their view and actions.
//
// The window redraws only when the call's window flags change (see `CallControl`); the layer
// subscribes on its own, so levels every 20 ms and the once-a-second duration tick redraw the call
// components alone, never the workspace.
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import type { Clock } from "../connection/platform/clock";
import { CallControl, type CallControlDeps, type VoiceCallView } from "../state/call/callControl";
import type { DesktopSettings, LiveVoiceMode } from "../state/settings/desktopSettings";
import type { DesktopState } from "../state/desktopStore";
import { selectFeatures } from "./activeAgent";
import type { AppEnvironment } from "./appEnvironment";

export interface WindowCall {
  /** A call exists and is neither idle, failed nor closing. */
  active: boolean;
  /** The call's overlay covers the window (and owns its keyboard). */
  overlayOpen: boolean;
  toggle(): void;
  end(): void;
  control: CallControl;
}

/** What the window gives the call on every render; the call reads the latest of it. */
export type LiveCallWindow = Omit<CallControlDeps, "locked" | "redraw"> & { locked: boolean };

/** The call's dependencies in the main window, from this render's state. */
export function desktopCallWindow(
  env: AppEnvironment,
  state: DesktopState,
  settings: DesktopSettings,
  locked: boolean,
  showAlert: (text: string) => void,
): LiveCallWindow {
  const { controller, clock, host } = env;
  const randomUUID = () => globalThis.crypto.randomUUID();
  const summary = (agentId: string) => state.records.get(agentId)?.summary;
  return {
    locked,
    activeAgentId: () => state.activeAgentId || null,
    isOnline: (agentId) => summary(agentId)?.online === true,
    acquireLiveVoice: (agentId) => controller.acquireLiveVoice(agentId),
    releaseLiveVoice: (agentId) => controller.releaseLiveVoice(agentId),
    showAlert,
    features: (agentId) => selectFeatures(state, agentId),
    agentName: (agentId) => summary(agentId)?.name ?? null,
    mode: () => settings.liveVoiceMode,
    pttHotkey: () => settings.pttHotkey,
    randomUUID,
    createCall: (agentId, onChange, captureGate) => controller.createLiveCall(agentId, onChange, captureGate, { host, clock, randomUUID }),
    clock,
  };
}

export function useWindowCall(window: LiveCallWindow): WindowCall {
  const latest = useRef(window);
  // eslint-disable-next-line react-hooks/refs -- the call's view reads the mode, the key and the agent's name while the call components draw in this same render, so the window cannot wait for an effect
  latest.current = window;
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  // eslint-disable-next-line react-hooks/refs -- the call reads the window when it acts or draws, never while this state is made
  const [stable] = useState(() => {
    const now = () => latest.current;
    const control = new CallControl({
      locked: () => now().locked,
      activeAgentId: () => now().activeAgentId(),
      isOnline: (agentId) => now().isOnline(agentId),
      acquireLiveVoice: (agentId) => now().acquireLiveVoice(agentId),
      releaseLiveVoice: (agentId) => now().releaseLiveVoice(agentId),
      showAlert: (text) => now().showAlert(text),
      features: (agentId) => now().features(agentId),
      agentName: (agentId) => now().agentName(agentId),
      mode: () => now().mode(),
      pttHotkey: () => now().pttHotkey(),
      randomUUID: () => now().randomUUID(),
      createCall: (agentId, onChange, captureGate) => now().createCall(agentId, onChange, captureGate),
      redraw,
      clock: window.clock,
    });
    return { control, toggle: () => control.toggle(), end: () => control.end() };
  });
  useEffect(() => stable.end, [stable]);
  return { ...stable, active: stable.control.active, overlayOpen: stable.control.call !== null && stable.control.overlayOpen };
}

/** The props every call component takes. */
export interface CallComponentProps {
  voice: VoiceCallView;
  onToggleMute: () => void;
  onModeChange: (mode: LiveVoiceMode) => void;
  onEndCall: () => void;
  onExpand: () => void;
  onPttChange: (active: boolean) => void;
  onBargeIn: () => void;
  onMinimize: () => void;
}

/**
 * Draws the call components (through `render`, given their props and whether the overlay is open)
 * while a call exists; nothing without one.
 */
export function LiveCallLayer(props: {
  control: CallControl;
  clock: Clock;
  onModeChange: (mode: LiveVoiceMode) => void;
  render: (call: CallComponentProps, overlayOpen: boolean) => ReactNode;
}) {
  const { control } = props;
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  useEffect(() => control.subscribe(redraw), [control]);
  if (!control.call) return null;
  const call: CallComponentProps = {
    voice: control.view(props.clock.now()),
    onToggleMute: () => control.toggleMute(),
    onModeChange: props.onModeChange,
    onEndCall: () => control.end(),
    onExpand: () => control.setOverlay(true),
    onPttChange: (active) => control.setPtt(active),
    onBargeIn: () => control.bargeIn(),
    onMinimize: () => control.setOverlay(false),
  };
  return props.render(call, control.overlayOpen);
}
