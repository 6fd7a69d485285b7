// The live-voice frame schemas as the session state uses them. The schemas themselves live beside
// the frame decoder in the connection layer, which applies them to every inbound "live." frame.
export {
  INPUT_FORMAT, OUTPUT_SAMPLE_RATE, LIVE_SCHEMA, PCM_FORMAT, MAX_CLIENT_AUDIO_SAMPLES,
  decodePCM, validatePCM, validateLiveClient, parseLiveServer,
} from "../connection/liveSchema";
export type {
  PcmFrame, LiveHeader, LiveGeneration, LiveAudioFormat, LiveClientFrame, LiveServerFrame,
  LiveStartFrame, LiveClientAudioFrame, LiveStopFrame, LiveMuteFrame, LiveResumeFrame, LiveActivityFrame,
  LiveClientReceiptFrame, LivePlayedFrame, LiveClientInterruptFrame, LiveErrorFrame, LiveClosedFrame,
  LiveReadyFrame, LiveServerAudioFrame, LiveServerInterruptFrame, LiveTranscriptFrame, LiveStateFrame,
  LiveRevisionFrame, LiveCommitFrame,
} from "../connection/liveSchema";
