// A live voice session over a fake audio port, a recording transport and a fake clock, with the
// agent's frames for one session.
import { FakeClock } from "../connection/fakeTransport";
import { LiveVoice, type LiveAudioPort, type LiveStartOptions } from "../../../ui/state/call/liveVoice";
import type { LiveClientFrame, LiveServerFrame, PcmFrame } from "../../../ui/state/call/liveFrames";
import type { LiveCallSocket } from "../../../ui/state/call/liveVoiceCall";
import type { SocketEvent } from "../../../ui/connection/socketTypes";

export class FakePort implements LiveAudioPort {
  available = true;
  allow: boolean | Error = true;
  captureThrows = false;
  releaseThrows: string | null = null;
  receiver: ((frame: PcmFrame) => void) | null = null;
  readonly calls: string[] = [];
  readonly queued: { frame: PcmFrame; played: () => void }[] = [];
  onRouteChange?: (event: unknown) => void;
  private gate: Promise<void> = Promise.resolve();
  private open: (() => void) | null = null;

  /** Holds the next permission answers until `grant` is called. */
  hold(): void {
    this.gate = new Promise((resolve) => {
      this.open = resolve;
    });
  }
  grant(): void {
    this.open?.();
  }
  async permission(): Promise<boolean> {
    this.calls.push("permission");
    await this.gate;
    if (this.allow instanceof Error) throw this.allow;
    return this.allow;
  }
  startCapture(receiver: (frame: PcmFrame) => void): void {
    this.calls.push("startCapture");
    if (this.captureThrows) throw new Error("no microphone");
    this.receiver = receiver;
  }
  stopCapture(): void {
    this.calls.push("stopCapture");
    this.receiver = null;
  }
  enqueue(frame: PcmFrame, played: () => void): void {
    this.queued.push({ frame, played });
  }
  flush(): void {
    this.calls.push("flush");
    this.queued.length = 0;
  }
  release(): void {
    this.calls.push("release");
    if (this.releaseThrows !== null) throw new Error(this.releaseThrows);
  }
  /** Delivers one capture frame of `samples` samples to the current receiver. */
  capture(samples = 320): void {
    this.receiver?.({ sample_rate: 16000, channels: 1, encoding: "pcm_s16le", samples: new Int16Array(samples).fill(7) });
  }
}

export function setup() {
  const clock = new FakeClock();
  const port = new FakePort();
  const sent: LiveClientFrame[] = [];
  const refuse = new Map<string, string>();
  let histories = 0;
  const voice = new LiveVoice(
    port,
    {
      send(frame) {
        const code = refuse.get(frame.t);
        if (code !== undefined) throw new Error(code);
        sent.push(frame);
      },
      history() {
        histories += 1;
      },
    },
    clock,
  );
  let changes = 0;
  voice.onChange = () => {
    changes += 1;
  };
  const of = <T extends LiveClientFrame["t"]>(t: T) => sent.filter((frame) => frame.t === t) as Extract<LiveClientFrame, { t: T }>[];
  return { clock, port, voice, sent, refuse, of, histories: () => histories, changes: () => changes };
}

export const FEATURES = ["history", "live_v1"];
export const options = (request = "req-1", extra: Partial<LiveStartOptions> = {}): LiveStartOptions => ({
  current: true,
  foreground: true,
  features: FEATURES,
  request,
  ...extra,
});

export const head = (epoch = 1) => ({ v: 1 as const, live_session_id: "ls1", connection_epoch: epoch });

export function ready(request = "req-1", epoch = 1, conversation = "c1"): LiveServerFrame {
  return {
    t: "live.ready",
    ...head(epoch),
    request_id: request,
    conversation_id: conversation,
    model: "m",
    context_revision: 0,
    input_format: { sample_rate: 16000, channels: 1, encoding: "pcm_s16le" },
    output_format: { sample_rate: 24000, channels: 1, encoding: "pcm_s16le" },
  };
}

export function speech(seq: number, generation = 1, response = "r1", samples = 480, epoch = 1): LiveServerFrame {
  return {
    t: "live.audio",
    ...head(epoch),
    generation_epoch: generation,
    response_id: response,
    seq,
    sample_offset: seq * samples,
    sample_end: (seq + 1) * samples,
    sample_rate: 24000,
    encoding: "pcm_s16le",
    data_b64: Buffer.alloc(samples * 2, 1).toString("base64"),
  };
}

export function state(name: string, extra: Record<string, unknown> = {}, epoch = 1): LiveServerFrame {
  return { t: "live.state", ...head(epoch), state: name, ...extra } as LiveServerFrame;
}

export function transcript(role: "user" | "assistant", revision: number, text: string, generation = 1, response = "r1"): LiveServerFrame {
  return {
    t: "live.transcript",
    ...head(),
    generation_epoch: generation,
    response_id: response,
    role,
    revision,
    status: "partial",
    text,
    committed: false,
    correlation: "proven",
    source_model: "m",
    turn_id: null,
  };
}

/** A session in "listening": started, permitted, and the agent's ready received. */
export async function listening(request = "req-1") {
  const env = setup();
  await env.voice.start(options(request));
  env.voice.receive(ready(request));
  return env;
}

/** An agent's connection as the call sees it: records what the call sends, delivers the agent's live frames. */
export class FakeLiveSocket implements LiveCallSocket {
  state: "connected" | "disconnected" = "connected";
  readonly sent: LiveClientFrame[] = [];
  readonly listeners = new Set<(event: SocketEvent) => void>();
  refuse = "";
  getState() {
    return this.state;
  }
  sendLive(frame: LiveClientFrame) {
    if (this.refuse) throw new Error(this.refuse);
    this.sent.push(frame);
  }
  requestHistory() {}
  subscribe(listener: (event: SocketEvent) => void) {
    this.listeners.add(listener);
    listener({ type: "state", state: this.state });
    return () => {
      this.listeners.delete(listener);
    };
  }
  live(frame: LiveServerFrame) {
    for (const listener of [...this.listeners]) listener({ type: "live", frame });
  }
  drop() {
    this.state = "disconnected";
    for (const listener of [...this.listeners]) listener({ type: "state", state: "disconnected" });
  }
}
