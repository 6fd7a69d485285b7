// The desktop's live voice call for one agent: a `LiveVoice` over the host's audio engine (or the
// page's own audio when the engine cannot start) and over the agent's connection. The port applies
// the capture gate, names every playback chunk and turns played-through reports into the
// acknowledgements the session waits for.
import type { Clock, TimerHandle } from "../../connection/platform/clock";
import type { LiveClientFrame } from "../../connection/protocol/liveSchema";
import type { ConnectionState, SocketEvent } from "../../connection/socketTypes";
import { LIVE_SETUP_TIMEOUT_MS, LiveVoice, type LiveAudioPort, type LiveVoiceTransport } from "./liveVoice";
import { orFallback, type NativeBridge } from "../host/nativeBridge";
import { base64ToPcm16, pcm16ToBase64 } from "./pcm";
import { WebAudioEngine, type AudioFrameRecord, type AudioRenderedRecord } from "./webAudioEngine";

export const AUDIO_CAPTURE_EVENT = "orv://audio-capture";
export const AUDIO_RENDERED_EVENT = "orv://audio-rendered";

/** The host as the call reaches it: `call` rejects with the host's message, `orFallback` of it logs a failure and never rejects. */
export type LiveCallHost = Pick<NativeBridge, "isNativeHost" | "call" | "listenNative">;

/** The agent's connection as the call uses it (an `AgentConnection`). */
export interface LiveCallSocket {
  getState(): ConnectionState;
  sendLive(frame: LiveClientFrame): void;
  requestHistory(): void;
  subscribe(listener: (event: SocketEvent) => void): () => void;
}

/** The page audio as the call uses it (a `WebAudioEngine`). */
export type LiveCallPageAudio = Pick<WebAudioEngine, "start" | "enqueuePcm24k" | "flushPlayback" | "stop">;

/**
 * What the call needs of the application. `socketOf` answers the agent's connected socket or throws
 * "Агент не подключён"; `releaseLiveVoice` gives the pool's live-call ownership back.
 */
export interface LiveVoiceCallDeps {
  socketOf(agentId: string): LiveCallSocket;
  releaseLiveVoice(agentId: string): void;
  host: LiveCallHost;
  clock: Clock;
  randomUUID(): string;
  pageAudio?: () => LiveCallPageAudio;
}

export interface LiveVoiceCall {
  readonly id: string;
  readonly voice: LiveVoice;
  stop(): void;
}

type AudioMode = "none" | "native" | "web";

export function createLiveVoiceCall(agentId: string, onChange: () => void, captureGate: () => boolean, deps: LiveVoiceCallDeps): LiveVoiceCall {
  const socket = deps.socketOf(agentId);
  const { host } = deps;
  const web = deps.pageAudio ? deps.pageAudio() : new WebAudioEngine();
  const pending = new Map<string, () => void>();
  let mode: AudioMode = "none";
  let stopped = false;
  let captures = 0;
  let sink: ((frame: { sample_rate: number; channels: number; encoding: "pcm_s16le"; samples: Int16Array }) => void) | null = null;

  const capture = (record: AudioFrameRecord) => {
    if (!sink || !captureGate()) return;
    sink({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le", samples: base64ToPcm16(record.pcm16Base64) });
    captures += 1;
    // the host's engine runs with its echo canceller: its level reports carry that diagnosis
    port.onRouteChange?.(
      mode === "native"
        ? { type: "level", reason: "capture", rms: record.rms, tapCallbacks: captures, engineRunning: true, sampleRate: 16000, channels: 1, aecActive: true }
        : { type: "level", reason: "capture", rms: record.rms },
    );
  };

  const rendered = (record: AudioRenderedRecord) => {
    const played = pending.get(record.chunkId);
    if (!played) return;
    pending.delete(record.chunkId);
    if (!record.flushed) played();
  };

  const release = () => {
    sink = null;
    if (mode === "web") void web.stop().catch(() => {});
    else if (mode === "native") void orFallback(host.call("audio_stop"));
    mode = "none";
  };

  const port: LiveAudioPort = {
    available: true,
    async permission() {
      if (host.isNativeHost()) {
        try {
          await host.call("audio_start");
          mode = "native";
        } catch {
          // the page's own audio takes over
        }
      }
      if (mode === "none") {
        await web.start(capture);
        mode = "web";
      }
      if (stopped) {
        release();
        return false;
      }
      return true;
    },
    startCapture(receiver) {
      sink = receiver;
    },
    stopCapture() {
      sink = null;
    },
    enqueue(frame, onPlayed) {
      const chunkId = deps.randomUUID();
      const text = pcm16ToBase64(frame.samples);
      pending.set(chunkId, onPlayed);
      if (mode === "web") {
        web.enqueuePcm24k(chunkId, text, rendered);
        return;
      }
      host.call("audio_play_pcm24k", { chunkId, pcm16Base64: text }).catch(() => {
        if (!stopped) voice.end("playback_failed");
      });
    },
    flush() {
      pending.clear();
      if (mode === "native") void orFallback(host.call("audio_flush_playback"));
      else web.flushPlayback();
    },
    release,
  };

  const transport: LiveVoiceTransport = {
    send: (frame) => socket.sendLive(frame),
    history: () => socket.requestHistory(),
  };

  const voice = new LiveVoice(port, transport, deps.clock);
  voice.onChange = onChange;

  // A call hung up before its "live.ready" keeps listening to the connection's live events until
  // that request is settled, so a late ready is answered with the cancelling stop.
  let settleTimer: TimerHandle | null = null;
  let unsubscribeSocket: (() => void) | null = null;
  const detachSocket = () => {
    if (settleTimer !== null) deps.clock.clearTimeout(settleTimer);
    settleTimer = null;
    unsubscribeSocket?.();
    unsubscribeSocket = null;
  };
  const unsubscribeCapture = host.listenNative(AUDIO_CAPTURE_EVENT, capture);
  const unsubscribeRendered = host.listenNative(AUDIO_RENDERED_EVENT, rendered);
  unsubscribeSocket = socket.subscribe((event) => {
    if (event.type === "live") {
      const frame = event.frame;
      voice.receive(frame);
      if (stopped && frame.t === "live.ready" && frame.request_id === voice.request) detachSocket();
    } else if (event.type === "state" && event.state !== "connected") {
      if (stopped) detachSocket();
      else if (voice.state !== "idle" && voice.state !== "error") voice.end("disconnected");
    }
  });

  return {
    id: agentId,
    voice,
    stop() {
      if (stopped) return;
      stopped = true;
      voice.end("user");
      voice.onChange = undefined;
      unsubscribeCapture();
      unsubscribeRendered();
      if (voice.cancelled.has(voice.request) && unsubscribeSocket) {
        settleTimer = deps.clock.setTimeout(detachSocket, LIVE_SETUP_TIMEOUT_MS);
      } else {
        detachSocket();
      }
      deps.releaseLiveVoice(agentId);
    },
  };
}
