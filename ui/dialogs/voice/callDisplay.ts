// What the call pill and overlay draw from a `VoiceCallView`: the timer, the status text, the state
// class, the pill's bar heights and the orb's ring scales.
import type { VoiceCallView } from "../../state/call/callControl";
import type { LiveVoiceMode } from "../../state/settings/desktopSettings";
import { meterLevel } from "./audioLevels";

export const VOICE_WAVE_WEIGHTS = [0.45, 0.78, 1, 0.72, 0.42] as const;

export type VoiceState = "muted" | VoiceCallView["status"];

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** mm:ss, or hh:mm:ss from an hour on (the hours may run past two digits). */
export function formatCallDuration(seconds: number): string {
  const n = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const hours = Math.floor(n / 3600);
  const clock = `${twoDigits(Math.floor((n % 3600) / 60))}:${twoDigits(n % 60)}`;
  return hours > 0 ? `${twoDigits(hours)}:${clock}` : clock;
}

export function voiceStatusText(status: VoiceCallView["status"], muted: boolean, pttActive = false, mode: LiveVoiceMode = "hands-free"): string {
  if (muted || status === "muted") return "Заглушён";
  switch (status) {
    case "connecting":
      return "Подключение…";
    case "speaking":
      return "Говорит";
    case "listening":
      if (mode === "push-to-talk") return pttActive ? "Слушает (PTT)" : "На связи";
      return "Слушает";
    case "error":
      return "Ошибка";
    default:
      return "На связи";
  }
}

const CALL_ERROR_HINTS: Readonly<Record<string, string>> = {
  PERMISSION_DENIED: "Микрофон не открылся: его нет, доступ к нему запрещён или он занят другой программой.",
  AUDIO_BLOCKED: "Звук в этом окне недоступен.",
  AUDIO_CAPTURE_FAILED: "Микрофон перестал передавать звук: проверьте, подключён ли он и не занят ли другой программой.",
  LIVE_UNAVAILABLE: "Агент не поддерживает живой разговор.",
  LIVE_SETUP_TIMEOUT: "Агент не ответил на начало разговора.",
  LIVE_SEND_FAILED: "Не удалось передать звук агенту.",
  LIVE_GAP: "Часть звука потерялась в пути.",
  PCM_FORMAT: "Агент прислал звук в неподдерживаемом формате.",
};

/** A short sentence for the call's error code (the first one when several are joined by ";"), or "". */
export function callErrorHint(error: string): string {
  const code = error.split(";")[0]?.trim() ?? "";
  return Object.hasOwn(CALL_ERROR_HINTS, code) ? (CALL_ERROR_HINTS[code] ?? "") : "";
}

/** The state the pill, the dots and the orb show: muted wins over every status. */
export function voiceState(voice: Pick<VoiceCallView, "muted" | "status">): VoiceState {
  return voice.muted ? "muted" : voice.status;
}

/** The pill's five bar heights in whole per cent of the wave: 22 at silence, 100 at most. */
export function waveBarHeights(voice: Pick<VoiceCallView, "muted" | "inputRms" | "outputRms">): number[] {
  const level = voice.muted ? 0 : meterLevel(Math.max(voice.inputRms, voice.outputRms));
  return VOICE_WAVE_WEIGHTS.map((weight) => Math.round(22 + Math.min(1, 1.15 * level * weight) * 78));
}

/** The orb's ring scales, written with three decimals; muting silences only the input side. */
export function orbScales(voice: Pick<VoiceCallView, "muted" | "inputRms" | "outputRms">): { inner: string; outer: string } {
  const input = voice.muted ? 0 : meterLevel(voice.inputRms);
  const level = Math.max(input, meterLevel(voice.outputRms));
  return { inner: (1 + 0.24 * level).toFixed(3), outer: (1 + 0.42 * level).toFixed(3) };
}
