// The full call dialog: live tag and echo-canceller badge, the orb whose rings follow the level, name,
// status, timer and levels, the call's error, the mode switch, the hold-to-talk button, and mute,
// barge-in and end. On demand the audio check takes the stage's place.
import { useState } from "react";
import type { VoiceCallView } from "../../state/call/callControl";
import type { LiveVoiceMode } from "../../state/settings/desktopSettings";
import {
  HandIcon,
  MicIcon,
  MicOffIcon,
  MinimizeIcon,
  PhoneOffIcon,
  RadioWavesIcon,
  ShieldCheckIcon,
  SlidersIcon,
  SpeakerIcon,
  WarningIcon,
} from "../../kit/lineIcons";
import { useHost } from "../../kit/hostContext";
import { AudioCheckPanel } from "./AudioCheckPanel";
import type { AudioDeviceList, LoopbackTestResult } from "./audioDevices";
import { formatDb, rmsToDb } from "./audioLevels";
import { bargeIn, endCall, setCallPtt, toggleCallMute } from "./callCommands";
import { callErrorHint, formatCallDuration, orbScales, voiceState, voiceStatusText } from "./callDisplay";
import { ModeSwitch } from "./ModeSwitch";

export interface LiveVoiceOverlayProps {
  open: boolean;
  voice: VoiceCallView;
  onToggleMute: () => void;
  onModeChange: (mode: LiveVoiceMode) => void;
  onPttChange: (active: boolean) => void;
  onPttHotkeyChange?: (key: string) => void;
  onBargeIn?: () => void;
  onEndCall: () => void;
  onMinimize: () => void;
  onOpenAudioCheck?: () => void;
  onRunLoopbackTest?: () => Promise<LoopbackTestResult>;
  initialDevices?: AudioDeviceList;
}

function CallStage({ voice, onModeChange, onPttChange }: Pick<LiveVoiceOverlayProps, "voice" | "onModeChange" | "onPttChange">) {
  const state = voiceState(voice);
  const scales = orbScales(voice);
  const host = useHost();
  const ptt = (active: boolean) => setCallPtt(host, active, onPttChange);
  const OrbIcon = voice.muted ? MicOffIcon : voice.status === "speaking" ? SpeakerIcon : MicIcon;
  const errorHint = callErrorHint(voice.error ?? "");
  return (
    <div className="orv-voice-stage">
      <div className={`orv-voice-orb-wrap is-${state}`}>
        <span className="orv-voice-orb-ring is-outer" style={{ transform: `scale(${scales.outer})` }} />
        <span className="orv-voice-orb-ring is-inner" style={{ transform: `scale(${scales.inner})` }} />
        <span className="orv-voice-orb-core">
          <OrbIcon size={34} aria-hidden="true" />
        </span>
      </div>
      <div className="orv-voice-identity">
        <h2 className="orv-voice-agent-title">{voice.agentName ?? "Orv Live Voice"}</h2>
        <div className="orv-voice-status-line">
          <span className={`orv-voice-status-dot is-${state}`} />
          {voiceStatusText(voice.status, voice.muted, voice.pttActive, voice.mode)}
          <span className="orv-voice-sep">·</span>
          <span className="orv-voice-duration">{formatCallDuration(voice.durationSec)}</span>
        </div>
        <div className="orv-voice-levels-readout">
          <span>Вход: {formatDb(rmsToDb(voice.inputRms))}</span>
          <span>Выход: {formatDb(rmsToDb(voice.outputRms))}</span>
        </div>
      </div>
      {voice.error ? (
        <div className="orv-voice-error-banner" role="alert">
          <WarningIcon size={14} aria-hidden="true" />
          {voice.error}
          {errorHint && ` — ${errorHint}`}
        </div>
      ) : null}
      <ModeSwitch mode={voice.mode} label="Режим передачи голоса" onModeChange={onModeChange} />
      {voice.mode === "push-to-talk" && (
        <button
          type="button"
          className={`orv-voice-ptt-hold${voice.pttActive ? " is-held" : ""}`}
          onMouseDown={() => ptt(true)}
          onMouseUp={() => ptt(false)}
          onMouseLeave={() => voice.pttActive && ptt(false)}
          onTouchStart={() => ptt(true)}
          onTouchEnd={() => ptt(false)}
        >
          <MicIcon size={18} aria-hidden="true" />
          {voice.pttActive ? "Говорите… (отпустите для отправки)" : "Удерживайте для речи (Push-to-Talk)"}
          <span className="orv-ql-kbd">{voice.pttHotkey}</span>
        </button>
      )}
    </div>
  );
}

/** Drawn only while open; the audio-check flag lives with the drawing, so closing forgets it. */
export function LiveVoiceOverlay(props: LiveVoiceOverlayProps) {
  return props.open ? <OpenOverlay {...props} /> : null;
}

function OpenOverlay(props: LiveVoiceOverlayProps) {
  const { voice, onToggleMute, onModeChange, onEndCall, onMinimize, onOpenAudioCheck } = props;
  const [checking, setChecking] = useState(false);
  const host = useHost();
  const aecLabel = `NLMS AEC ${voice.aecEnabled ? "ВКЛ" : "ВЫКЛ"}`;
  return (
    <div className="orv-voice-backdrop" role="dialog" aria-modal="true" aria-label="Живой разговор Orv Live Voice">
      <div className="orv-voice-modal">
        <div className="orv-voice-modal-header">
          <div className="orv-voice-modal-meta">
            <span className="orv-voice-live-tag">
              <RadioWavesIcon size={13} aria-hidden="true" />
              Gemini Live
            </span>
            <span
              className={`orv-voice-aec-badge ${voice.aecEnabled ? "is-on" : "is-off"}`}
              title="Встроенный эхоподавитель NLMS (адаптивный фильтр на стороне Orv Desktop)"
            >
              <ShieldCheckIcon size={13} aria-hidden="true" />
              {aecLabel}
            </span>
          </div>
          <div className="orv-voice-modal-top-actions">
            <button
              type="button"
              className={`orv-ins-action-btn${checking ? " is-active" : ""}`}
              onClick={() => (onOpenAudioCheck ? onOpenAudioCheck() : setChecking((shown) => !shown))}
            >
              <SlidersIcon size={13} aria-hidden="true" />
              AudioCheck
            </button>
            <button type="button" className="orv-ins-icon-btn" title="Свернуть в мини-пилюлю" aria-label="Свернуть в мини-пилюлю" onClick={onMinimize}>
              <MinimizeIcon size={14} aria-hidden="true" />
            </button>
          </div>
        </div>
        {checking ? (
          <div className="orv-voice-ac-wrap">
            <AudioCheckPanel
              mode={voice.mode}
              pttHotkey={voice.pttHotkey}
              onModeChange={onModeChange}
              onPttHotkeyChange={props.onPttHotkeyChange}
              liveInputRms={voice.inputRms}
              initialDevices={props.initialDevices}
              onRunLoopbackTest={props.onRunLoopbackTest}
              onClose={() => setChecking(false)}
            />
          </div>
        ) : (
          <CallStage voice={voice} onModeChange={onModeChange} onPttChange={props.onPttChange} />
        )}
        <div className="orv-voice-modal-footer">
          <button type="button" className={`orv-voice-ctl-btn${voice.muted ? " is-muted" : ""}`} onClick={() => toggleCallMute(host, voice, onToggleMute)}>
            {voice.muted ? <MicOffIcon size={16} aria-hidden="true" /> : <MicIcon size={16} aria-hidden="true" />}
            {voice.muted ? "Вкл. микрофон" : "Заглушить"}
          </button>
          <button
            type="button"
            className="orv-voice-ctl-btn is-barge"
            title="Мгновенно остановить воспроизведение агента и перебить (audio_flush_playback)"
            onClick={() => bargeIn(host, props.onBargeIn)}
          >
            <HandIcon size={16} aria-hidden="true" />
            Перебить (Barge-in)
          </button>
          <button type="button" className="orv-voice-ctl-btn is-danger" onClick={() => endCall(host, onEndCall)}>
            <PhoneOffIcon size={16} aria-hidden="true" />
            Завершить
          </button>
        </div>
      </div>
    </div>
  );
}
