// The main window's live call as React sees it: one `CallControl` for the window's life, answering
// the tray's call request, ended by the lock and by the window going away; and the layer that
// hands the call pill and overlay their view and actions.
//
// The window redraws only when the call's window flags change (see `CallControl`); the layer
// subscribes on its own, so levels every 20 ms and the once-a-second duration tick redraw the call
// components alone, never the workspace.
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import type { Clock } from "../connection/clock";
import { LIVE_VOICE_EVENT } from "../connection/hostTypes";
import { CallControl, type CallControlDeps, type LiveVoiceMode, type VoiceCallView } from "../state/callControl";
import { listenNative } from "../state/nativeBridge";

/** What the window gives the call on every render; the call reads the latest of it. */
export type LiveCallWindow = Omit<CallControlDeps, "locked" | "redraw"> & { locked: boolean };

export function useLiveCall(window: LiveCallWindow): CallControl {
  const latest = useRef(window);
  latest.current = window;
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const [control] = useState(() => {
    const now = () => latest.current;
    const deps: CallControlDeps = {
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
    };
    return new CallControl(deps);
  });

  useEffect(() => listenNative(LIVE_VOICE_EVENT, () => control.toggle()), [control]);
  useEffect(() => {
    if (window.locked) control.end();
  }, [control, window.locked]);
  useEffect(() => () => control.end(), [control]);
  return control;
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
