// The live-voice frames and their checks as the session state uses them. The checks themselves live
// in the connection layer: the desktop's frames beside their codec, the agent's in the frame catalogue.
export {
  INPUT_FORMAT,
  OUTPUT_SAMPLE_RATE,
  LIVE_SCHEMA,
  PCM_FORMAT,
  MAX_CLIENT_AUDIO_SAMPLES,
  decodePCM,
  validatePCM,
  validateLiveClient,
} from "../../connection/protocol/liveSchema";
export { parseLiveServer } from "../../connection/protocol/frameCodec";
export type {
  PcmFrame,
  LiveHeader,
  LiveGeneration,
  LiveAudioFormat,
  LiveClientFrame,
  LiveStartFrame,
  LiveClientAudioFrame,
  LiveStopFrame,
  LiveMuteFrame,
  LiveResumeFrame,
  LiveActivityFrame,
  LiveClientReceiptFrame,
  LivePlayedFrame,
  LiveClientInterruptFrame,
} from "../../connection/protocol/liveSchema";
export type {
  LiveClosedFrame,
  LiveCommitFrame,
  LiveErrorFrame,
  LiveReadyFrame,
  LiveRevisionFrame,
  LiveServerAudioFrame,
  LiveServerFrame,
  LiveServerInterruptFrame,
  LiveStateFrame,
  LiveTranscriptFrame,
} from "../../connection/protocol/liveServerFrames";
