// The running call's small bar in the bottom-right corner: level wave, name, timer, status, and the
// mute, mode, expand and end buttons. It keeps no state: it draws the call view it is given.
import type { KeyboardEvent } from "react";
import type { VoiceCallView } from "../../state/call/callControl";
import type { LiveVoiceMode } from "../../state/settings/desktopSettings";
import { useHost } from "../../kit/hostContext";
import { MaximizeIcon, MicIcon, MicOffIcon, PhoneOffIcon } from "../../kit/lineIcons";
import { endCall, toggleCallMute } from "./callCommands";
import { formatCallDuration, voiceState, voiceStatusText, waveBarHeights } from "./callDisplay";

export interface LiveVoicePillProps {
  voice: VoiceCallView;
  onToggleMute: () => void;
  onModeChange: (mode: LiveVoiceMode) => void;
  onEndCall: () => void;
  onExpand: () => void;
}

export function LiveVoicePill({ voice, onToggleMute, onModeChange, onEndCall, onExpand }: LiveVoicePillProps) {
  const host = useHost();
  const state = voiceState(voice);
  const onInfoKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onExpand();
  };
  return (
    <aside className={`orv-voice-pill is-${state}`} aria-label="Активный голосовой звонок">
      <button type="button" className="orv-voice-pill-wave-btn" title="Раскрыть экран Live Voice" aria-label="Раскрыть экран Live Voice" onClick={onExpand}>
        <span className="orv-voice-wave">
          {waveBarHeights(voice).map((height, index) => (
            <span key={index} className="orv-voice-wave-bar" style={{ height: `${height}%` }} />
          ))}
        </span>
      </button>
      <div className="orv-voice-pill-info" role="button" tabIndex={0} onClick={onExpand} onKeyDown={onInfoKey}>
        <div className="orv-voice-pill-top">
          <span className="orv-voice-pill-name">{voice.agentName ?? "Orv Live"}</span>
          <span className="orv-voice-pill-timer">{formatCallDuration(voice.durationSec)}</span>
        </div>
        <div className="orv-voice-pill-status">
          <span className={`orv-voice-status-dot is-${state}`} />
          {voiceStatusText(voice.status, voice.muted, voice.pttActive, voice.mode)}
        </div>
      </div>
      <div className="orv-voice-pill-controls">
        <button
          type="button"
          className={`orv-voice-pill-btn${voice.muted ? " is-muted" : ""}`}
          title={voice.muted ? "Включить микрофон" : "Заглушить микрофон"}
          aria-label={voice.muted ? "Включить микрофон" : "Заглушить микрофон"}
          onClick={() => toggleCallMute(host, voice, onToggleMute)}
        >
          {voice.muted ? <MicOffIcon size={14} aria-hidden="true" /> : <MicIcon size={14} aria-hidden="true" />}
        </button>
        <button
          type="button"
          className="orv-voice-pill-mode-btn"
          title="Переключить режим Hands-free / Push-to-Talk"
          onClick={() => onModeChange(voice.mode === "hands-free" ? "push-to-talk" : "hands-free")}
        >
          {voice.mode === "hands-free" ? "Hands-free" : "PTT"}
        </button>
        <button type="button" className="orv-voice-pill-btn" title="Развернуть оверлей" aria-label="Развернуть оверлей" onClick={onExpand}>
          <MaximizeIcon size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="orv-voice-pill-btn is-danger"
          title="Завершить звонок"
          aria-label="Завершить звонок"
          onClick={() => endCall(host, onEndCall)}
        >
          <PhoneOffIcon size={14} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}
