// The two-button voice mode switch of the call overlay and the audio check. A press reports its mode,
// also when it is the current one.
import type { LiveVoiceMode } from "../../state/settings/desktopSettings";

const MODES: ReadonlyArray<[LiveVoiceMode, string]> = [
  ["hands-free", "Hands-free"],
  ["push-to-talk", "Push-to-Talk"],
];

export function ModeSwitch({ mode, label, onModeChange }: { mode: LiveVoiceMode; label: string; onModeChange: (mode: LiveVoiceMode) => void }) {
  return (
    <div className="orv-voice-segmented" role="radiogroup" aria-label={label}>
      {MODES.map(([value, text]) => (
        <button
          key={value}
          type="button"
          role="radio"
          aria-checked={mode === value}
          className={`orv-voice-seg-btn${mode === value ? " is-active" : ""}`}
          onClick={() => onModeChange(value)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
