// The host commands the call controls send: each starts unawaited and the owner's callback runs at
// once, so a refused command never holds the control back.
import type { VoiceCallView } from "../../state/call/callControl";
import { nativeBridge, orFallback } from "../../state/host/nativeBridge";

export function toggleCallMute(voice: VoiceCallView, onToggleMute: () => void): void {
  void orFallback(nativeBridge.call("audio_set_muted", { muted: !voice.muted }));
  onToggleMute();
}

export function endCall(onEndCall: () => void): void {
  void orFallback(nativeBridge.call("audio_stop"));
  onEndCall();
}

export function bargeIn(onBargeIn: (() => void) | undefined): void {
  void orFallback(nativeBridge.call("audio_flush_playback"));
  onBargeIn?.();
}

export function setCallPtt(active: boolean, onPttChange: (active: boolean) => void): void {
  void orFallback(nativeBridge.call("audio_set_ptt", { active }));
  onPttChange(active);
}
