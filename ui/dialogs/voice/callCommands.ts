// The host commands the call controls send: each starts unawaited and the owner's callback runs at
// once, so a refused command never holds the control back.
import type { VoiceCallView } from "../../state/call/callControl";
import { orFallback, type NativeBridge } from "../../state/host/nativeBridge";

type CallHost = Pick<NativeBridge, "call">;

export function toggleCallMute(host: CallHost, voice: VoiceCallView, onToggleMute: () => void): void {
  void orFallback(host.call("audio_set_muted", { muted: !voice.muted }));
  onToggleMute();
}

export function endCall(host: CallHost, onEndCall: () => void): void {
  void orFallback(host.call("audio_stop"));
  onEndCall();
}

export function bargeIn(host: CallHost, onBargeIn: (() => void) | undefined): void {
  void orFallback(host.call("audio_flush_playback"));
  onBargeIn?.();
}

export function setCallPtt(host: CallHost, active: boolean, onPttChange: (active: boolean) => void): void {
  void orFallback(host.call("audio_set_ptt", { active }));
  onPttChange(active);
}
