// The running call's pill or overlay, drawn from the call control's view: they redraw on the session's
// changes and on the control's once-a-second tick, without redrawing the rest of the window.
import { useSyncExternalStore } from "react";
import { LiveVoiceOverlay } from "../dialogs/voice/LiveVoiceOverlay";
import { LiveVoicePill } from "../dialogs/voice/LiveVoicePill";
import type { CallControl, LiveVoiceMode } from "../state/callControl";

export interface CallViewsProps {
  control: CallControl;
  /** Stores the chosen voice mode in the settings. */
  onModeChange: (mode: LiveVoiceMode) => void;
  now?: () => number;
}

export function CallViews({ control, onModeChange, now = Date.now }: CallViewsProps) {
  // The control's own change counter and clock tick both arrive through `subscribe`.
  useSyncExternalStore(
    (listener) => control.subscribe(listener),
    () => `${control.changes}:${control.overlayOpen}:${control.pttHeld}:${Math.floor(now() / 1000)}`,
  );
  if (!control.call) return null;
  const voice = control.view(now());
  const common = { voice, onToggleMute: () => control.toggleMute(), onModeChange, onEndCall: () => control.end() };
  if (!control.overlayOpen) return <LiveVoicePill {...common} onExpand={() => control.setOverlay(true)} />;
  return (
    <LiveVoiceOverlay
      {...common}
      open
      onPttChange={(active) => control.setPtt(active)}
      onBargeIn={() => control.bargeIn()}
      onMinimize={() => control.setOverlay(false)}
    />
  );
}
