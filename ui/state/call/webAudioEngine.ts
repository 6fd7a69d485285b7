// The page's own audio for a voice call when the host's engine cannot run: the microphone through
// an audio context, resampled to 16 kHz and cut into 20 ms capture records, and the agent's 24 kHz
// speech scheduled back to back on the context's clock.
import { LinearResampler, base64ToPcm16, floatToPcm16, pcm16ToBase64, pcm16ToFloat } from "./pcm";

export const CAPTURE_RATE_HZ = 16000;
export const CAPTURE_FRAME_SAMPLES = 320;
export const PLAYBACK_RATE_HZ = 24000;
export const PROCESSOR_BUFFER_FRAMES = 1024;
export const VAD_RMS_THRESHOLD = 0.015;

/** A capture record, the same shape as the host's "orv://audio-capture" payload. */
export interface AudioFrameRecord {
  seq: number;
  samples: number;
  sampleRate: number;
  pcm16Base64: string;
  peak: number;
  rms: number;
  vadActive: boolean;
}

/** A played-through report, the same shape as the host's "orv://audio-rendered" payload. */
export interface AudioRenderedRecord {
  chunkId: string;
  queuedMs: number;
  flushed: boolean;
}

/** The page platform the engine uses; tests may pass their own. */
export interface WebAudioPlatform {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createContext(): AudioContext;
}

export const pageAudioPlatform: WebAudioPlatform = {
  getUserMedia: (constraints) => {
    const media = globalThis.navigator?.mediaDevices;
    if (!media?.getUserMedia) return Promise.reject(new Error("Microphone is not available"));
    return media.getUserMedia(constraints);
  },
  createContext: () => new AudioContext(),
};

export class WebAudioEngine {
  ctx: AudioContext | null = null;
  stream: MediaStream | null = null;
  processor: ScriptProcessorNode | null = null;
  readonly active = new Set<AudioBufferSourceNode>();
  end = 0;
  generation = 0;

  constructor(private readonly platform: WebAudioPlatform = pageAudioPlatform) {}

  async start(onFrame: (record: AudioFrameRecord) => void): Promise<void> {
    await this.stop();
    const generation = ++this.generation;
    const stream = await this.platform.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
      video: false,
    });
    if (generation !== this.generation) {
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    this.stream = stream;
    try {
      const ctx = this.platform.createContext();
      this.ctx = ctx;
      const source = ctx.createMediaStreamSource(stream);
      const processor = ctx.createScriptProcessor(PROCESSOR_BUFFER_FRAMES, 1, 1);
      this.processor = processor;
      const resampler = new LinearResampler(ctx.sampleRate, CAPTURE_RATE_HZ);
      const frame = new Float32Array(CAPTURE_FRAME_SAMPLES);
      let fill = 0;
      let seq = 0;
      const collect = (sample: number) => {
        frame[fill] = sample;
        fill += 1;
        if (fill < CAPTURE_FRAME_SAMPLES) return;
        fill = 0;
        let sum = 0;
        let peak = 0;
        for (const value of frame) {
          sum += value * value;
          peak = Math.max(peak, Math.abs(value));
        }
        const rms = Math.min(1, Math.sqrt(sum / CAPTURE_FRAME_SAMPLES));
        onFrame({
          seq: seq++,
          samples: CAPTURE_FRAME_SAMPLES,
          sampleRate: CAPTURE_RATE_HZ,
          pcm16Base64: pcm16ToBase64(floatToPcm16(frame)),
          peak: Math.min(1, peak),
          rms,
          vadActive: rms > VAD_RMS_THRESHOLD,
        });
      };
      processor.onaudioprocess = (event) => {
        if (generation !== this.generation) return;
        resampler.push(event.inputBuffer.getChannelData(0), collect);
      };
      source.connect(processor);
      processor.connect(ctx.destination);
      await ctx.resume();
    } catch (error) {
      if (generation === this.generation) await this.stop();
      throw error;
    }
  }

  enqueuePcm24k(chunkId: string, pcm16Base64: string, onRendered: (record: AudioRenderedRecord) => void): void {
    const ctx = this.ctx;
    if (!ctx) throw new Error("Audio is not started");
    const floats = pcm16ToFloat(base64ToPcm16(pcm16Base64));
    const buffer = ctx.createBuffer(1, floats.length, PLAYBACK_RATE_HZ);
    buffer.getChannelData(0).set(floats);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const startAt = Math.max(this.end, ctx.currentTime);
    source.start(startAt);
    this.end = startAt + buffer.duration;
    this.active.add(source);
    source.onended = () => {
      const removed = this.active.delete(source);
      source.disconnect();
      onRendered({ chunkId, queuedMs: Math.max(0, Math.round((this.end - ctx.currentTime) * 1000)), flushed: !removed });
    };
  }

  flushPlayback(): number {
    const count = this.active.size;
    for (const source of this.active) {
      try {
        source.stop();
      } catch {
        // already ended
      }
    }
    this.active.clear();
    this.end = 0;
    return count;
  }

  async stop(): Promise<void> {
    this.generation += 1;
    this.flushPlayback();
    const processor = this.processor;
    if (processor) {
      processor.onaudioprocess = null;
      processor.disconnect();
    }
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    const ctx = this.ctx;
    this.processor = null;
    this.stream = null;
    this.ctx = null;
    if (ctx && ctx.state !== "closed") await ctx.close();
  }
}
