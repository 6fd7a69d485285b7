// Decides which chunks of the agent's speech are played, in which order, and reports how far
// playback has come. A flush fences the current generation: nothing more of it plays or reports.

import { decodePCM, type LiveGeneration, type PcmFrame } from "./liveFrames";

/** What playback needs of the call's audio port. */
export interface LivePlaybackAudio {
  /** Queues a 24 kHz frame; `played` runs once when it was played through, never for flushed audio. */
  enqueue(frame: PcmFrame, played: () => void): void;
  /** Drops every queued chunk and forgets their played callbacks. */
  flush(): void;
}

export interface PlaybackAck {
  generation_epoch: number;
  response_id: string;
  played_through_sample: number;
  last_seq: number;
  complete: boolean;
}

/** The members of a server "live.audio" frame that playback reads (checked by the live schemas). */
export interface LiveAudioChunk extends LiveGeneration {
  seq: number;
  sample_offset: number;
  sample_end: number;
  sample_rate: number;
  encoding: string;
  data_b64: string;
}

export class LivePlayback {
  generation: LiveGeneration | undefined = undefined;
  fenced = false;
  token = 0;
  nextSeq = 0;
  queued = 0;
  played = 0;
  lastSeq = -1;
  generated = false;
  readonly audio: LivePlaybackAudio;
  readonly ack: (ack: PlaybackAck) => void;

  constructor(audio: LivePlaybackAudio, ack: (ack: PlaybackAck) => void) {
    if (!audio || typeof audio.enqueue !== "function" || typeof audio.flush !== "function") {
      throw new TypeError("audio must be an audio port with enqueue and flush");
    }
    if (typeof ack !== "function") throw new TypeError("ack must be a function");
    this.audio = audio;
    this.ack = ack;
  }

  /** Queues one chunk (true) or drops it (false); throws "PLAYBACK_GAP" or "PCM_FORMAT". */
  receive(frame: LiveAudioChunk): boolean {
    const current = this.generation;
    if (current) {
      if (frame.generation_epoch < current.generation_epoch) return false;
      if (frame.generation_epoch === current.generation_epoch && (this.fenced || frame.response_id !== current.response_id)) {
        return false;
      }
    }
    if (!current || frame.generation_epoch > current.generation_epoch) {
      this.flush();
      this.generation = { generation_epoch: frame.generation_epoch, response_id: frame.response_id };
      this.fenced = false;
      this.nextSeq = 0;
      this.queued = 0;
      this.played = 0;
      this.lastSeq = -1;
      this.generated = false;
    }
    if (frame.seq < this.nextSeq) return false;
    if (frame.seq !== this.nextSeq || frame.sample_offset !== this.queued) throw new Error("PLAYBACK_GAP");
    const samples = decodePCM(frame.data_b64);
    if (frame.sample_end !== frame.sample_offset + samples.length) throw new Error("PCM_FORMAT");
    const token = this.token;
    const seq = frame.seq;
    const end = frame.sample_end;
    const pcm: PcmFrame = {
      sample_rate: frame.sample_rate,
      channels: 1,
      // decodePCM reads the payload as 16-bit little-endian, whatever the chunk names
      encoding: "pcm_s16le",
      samples,
    };
    this.audio.enqueue(pcm, () => {
      if (token !== this.token || this.fenced || end <= this.played) return;
      this.played = end;
      this.lastSeq = seq;
      this.emit();
    });
    this.nextSeq += 1;
    this.queued = end;
    return true;
  }

  complete(pair: LiveGeneration): void {
    if (!this.isCurrent(pair) || this.fenced) return;
    this.generated = true;
    if (this.lastSeq >= 0) this.emit();
  }

  interrupt(pair: LiveGeneration): void {
    const current = this.generation;
    if (current && pair.generation_epoch <= current.generation_epoch && !this.isCurrent(pair)) return;
    this.generation = { generation_epoch: pair.generation_epoch, response_id: pair.response_id };
    this.flush();
  }

  current(): LiveGeneration | undefined {
    return this.generation ? { ...this.generation } : undefined;
  }

  flush(): void {
    this.token += 1;
    this.fenced = true;
    this.audio.flush();
  }

  reset(): void {
    this.flush();
    this.generation = undefined;
  }

  private isCurrent(pair: LiveGeneration): boolean {
    const current = this.generation;
    return current !== undefined && pair.generation_epoch === current.generation_epoch && pair.response_id === current.response_id;
  }

  private emit(): void {
    const current = this.generation;
    if (!current) return;
    this.ack({
      generation_epoch: current.generation_epoch,
      response_id: current.response_id,
      played_through_sample: this.played,
      last_seq: this.lastSeq,
      complete: this.generated && this.played === this.queued,
    });
  }
}
