// The running call's pill or overlay, drawn from the call control's view through `LiveCallLayer`: they
// redraw on the session's changes and on the control's once-a-second tick, without redrawing the
// rest of the window.
import { useEffect } from "react";
import { systemClock, type Clock } from "../connection/platform/clock";
import { LiveVoiceOverlay } from "../dialogs/voice/LiveVoiceOverlay";
import { LiveVoicePill } from "../dialogs/voice/LiveVoicePill";
import type { CallControl } from "../state/call/callControl";
import type { LiveVoiceMode } from "../state/settings/desktopSettings";
import { LiveCallLayer } from "./windowCall";

export interface CallViewsProps {
  control: CallControl;
  /** Stores the chosen voice mode in the settings. */
  onModeChange: (mode: LiveVoiceMode) => void;
  clock?: Clock;
}

export function CallViews({ control, onModeChange, clock = systemClock }: CallViewsProps) {
  return (
    <LiveCallLayer
      control={control}
      clock={clock}
      onModeChange={onModeChange}
      render={(call, overlayOpen) =>
        overlayOpen ? (
          <LiveVoiceOverlay {...call} open />
        ) : (
          <>
            <PillInset />
            <LiveVoicePill {...call} />
          </>
        )
      }
    />
  );
}

/**
 * While the pill floats at the window's bottom right, the composer makes room above it instead of
 * having its send button covered (see `[data-call-pill]` in the composer's stylesheet).
 */
function PillInset() {
  useEffect(() => {
    const root = document.documentElement;
    root.setAttribute("data-call-pill", "");
    return () => root.removeAttribute("data-call-pill");
  }, []);
  return null;
}
