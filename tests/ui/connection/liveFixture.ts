// Frames of one live call and a connection whose call the agent has accepted.
import type { LiveReadyFrame } from "../../../ui/connection/protocol/liveServerFrames";
import { flush } from "./fakeTransport";
import { connectSealed } from "./sealedPeer";

export const header = { v: 1, live_session_id: "ls1", connection_epoch: 1 } as const;
export const start = (request = "req-1") => ({
  t: "live.start" as const,
  v: 1 as const,
  request_id: request,
  audio_caps: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" as const },
});
export const audio = (seq: number) => ({
  t: "live.audio" as const,
  ...header,
  seq,
  capture_samples: 2,
  sample_rate: 16000 as const,
  channels: 1 as const,
  encoding: "pcm_s16le" as const,
  data_b64: "AAAAAA==",
});
export const ready: LiveReadyFrame = {
  t: "live.ready",
  ...header,
  request_id: "req-1",
  conversation_id: "c1",
  model: "m",
  context_revision: 0,
  input_format: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
  output_format: { sample_rate: 24000, channels: 1, encoding: "pcm_s16le" },
};

/** A connection with a live call the agent has accepted. */
export async function liveCall(welcome?: Record<string, unknown>) {
  const env = await connectSealed({ welcome });
  env.socket.sendLive(start());
  env.runDeferred();
  env.peer.sendSealed(ready);
  await flush();
  return env;
}
