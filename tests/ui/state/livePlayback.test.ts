import { describe, expect, it } from "vitest";
import { LivePlayback, type PlaybackAck } from "../../../ui/state/call/livePlayback";
import type { PcmFrame } from "../../../ui/state/call/liveFrames";

function pcm(samples: number): string {
  return Buffer.alloc(samples * 2, 1).toString("base64");
}

function chunk(seq: number, offset: number, samples: number, epoch = 1, response = "r1") {
  return {
    generation_epoch: epoch,
    response_id: response,
    seq,
    sample_offset: offset,
    sample_end: offset + samples,
    sample_rate: 24000,
    encoding: "pcm_s16le",
    data_b64: pcm(samples),
  };
}

function harness() {
  const queued: { frame: PcmFrame; played: () => void }[] = [];
  let flushes = 0;
  const acks: PlaybackAck[] = [];
  const playback = new LivePlayback(
    {
      enqueue: (frame, played) => queued.push({ frame, played }),
      flush: () => {
        flushes += 1;
      },
    },
    (ack) => acks.push(ack),
  );
  return { playback, queued, acks, flushes: () => flushes };
}

describe("LivePlayback", () => {
  it("plays chunks in order, drops repeats and throws on gaps", () => {
    const { playback, queued } = harness();
    expect(playback.receive(chunk(0, 0, 10))).toBe(true);
    expect(playback.receive(chunk(0, 0, 10))).toBe(false);
    expect(() => playback.receive(chunk(2, 10, 10))).toThrow("PLAYBACK_GAP");
    expect(() => playback.receive(chunk(1, 11, 10))).toThrow("PLAYBACK_GAP");
    expect(playback.receive(chunk(1, 10, 10))).toBe(true);
    expect(queued.map((entry) => entry.frame.samples.length)).toEqual([10, 10]);
    expect(queued[0]?.frame.sample_rate).toBe(24000);
  });

  it.each([
    ["seq 1", chunk(1, 0, 4)],
    ["offset 5", chunk(0, 5, 4)],
  ])("the first chunk of a generation must start at zero (%s)", (_name, frame) => {
    expect(() => harness().playback.receive(frame)).toThrow("PLAYBACK_GAP");
  });

  it("refuses a chunk whose sample_end does not match its payload", () => {
    const frame = { ...chunk(0, 0, 10), sample_end: 11 };
    expect(() => harness().playback.receive(frame)).toThrow("PCM_FORMAT");
  });

  it("a higher generation flushes the previous one; the same epoch with another response is dropped", () => {
    const { playback, queued, acks, flushes } = harness();
    playback.receive(chunk(0, 0, 10, 1));
    const before = flushes();
    expect(playback.receive(chunk(0, 0, 10, 1, "other"))).toBe(false);
    expect(playback.receive(chunk(0, 0, 10, 2, "r2"))).toBe(true);
    expect(flushes()).toBe(before + 1);
    queued[0]?.played();
    expect(acks).toEqual([]);
  });

  it("reports each chunk heard, and complete once the agent finished and all was heard", () => {
    const { playback, queued, acks } = harness();
    playback.receive(chunk(0, 0, 10));
    playback.receive(chunk(1, 10, 5));
    playback.complete({ generation_epoch: 1, response_id: "r1" });
    expect(acks).toEqual([]);
    queued[0]?.played();
    queued[1]?.played();
    expect(acks).toEqual([
      { generation_epoch: 1, response_id: "r1", played_through_sample: 10, last_seq: 0, complete: false },
      { generation_epoch: 1, response_id: "r1", played_through_sample: 15, last_seq: 1, complete: true },
    ]);
    playback.complete({ generation_epoch: 1, response_id: "r1" });
    expect(acks.at(-1)?.complete).toBe(true);
    expect(acks).toHaveLength(3);
  });

  it("an interrupt fences the generation: queued audio reports nothing and later chunks are dropped", () => {
    const { playback, queued, acks } = harness();
    playback.receive(chunk(0, 0, 10));
    playback.interrupt({ generation_epoch: 1, response_id: "r1" });
    queued[0]?.played();
    expect(acks).toEqual([]);
    expect(playback.receive(chunk(1, 10, 10))).toBe(false);
    playback.interrupt({ generation_epoch: 0, response_id: "old" });
    expect(playback.current()).toEqual({ generation_epoch: 1, response_id: "r1" });
    expect(playback.receive(chunk(0, 0, 10, 2, "r2"))).toBe(true);
  });

  it("reset forgets the generation", () => {
    const { playback } = harness();
    playback.receive(chunk(0, 0, 10));
    playback.reset();
    expect(playback.current()).toBeUndefined();
    expect(playback.receive(chunk(0, 0, 10, 1, "r1"))).toBe(true);
  });
});
