import { describe, expect, it } from "vitest";
import { LinearResampler, base64ToPcm16, floatToPcm16, pcm16ToBase64, pcm16ToFloat } from "../../../ui/state/call/pcm";

function resample(input: number, output: number, chunks: number[][]): number[] {
  const resampler = new LinearResampler(input, output);
  const out: number[] = [];
  for (const chunk of chunks) resampler.push(chunk, (sample) => out.push(sample));
  return out;
}

describe("PCM helpers", () => {
  it.each([
    [-1, -32768],
    [1, 32767],
    [-2, -32768],
    [2, 32767],
    [0, 0],
    [0.5, 16384],
    [-0.5, -16384],
    [Number.NaN, 0],
  ])("floatToPcm16(%s) = %s", (value, sample) => {
    expect(Array.from(floatToPcm16([value]))).toEqual([sample]);
  });

  it.each([
    [-32768, -1],
    [32767, 1],
    [0, 0],
  ])("pcm16ToFloat(%s) = %s", (sample, value) => {
    expect(pcm16ToFloat([sample])[0]).toBe(value);
  });

  it.each([
    [[], ""],
    [[1], "AQA="],
    [[-1, 256], "//8AAQ=="],
    [[-32768, 32767], "AID/fw=="],
  ])("%j travels as %s, low byte first", (samples, text) => {
    expect(pcm16ToBase64(samples)).toBe(text);
    expect(Array.from(base64ToPcm16(text))).toEqual(samples);
  });

  it("refuses an odd byte count", () => {
    expect(() => base64ToPcm16("AAAA")).toThrow("Incomplete PCM16 sample");
  });
});

describe("LinearResampler", () => {
  it.each([
    ["0", 16000],
    [16000, "x"],
    [1.5, 16000],
    [16000, -1],
  ])("refuses the rates %s -> %s", (input, output) => {
    expect(() => new LinearResampler(input as number, output as number)).toThrow(RangeError);
  });

  it("passes samples through unchanged at one rate", () => {
    expect(resample(16000, 16000, [[1, 2], [3]])).toEqual([1, 2, 3]);
  });

  it("emits one sample for three from 48 kHz to 16 kHz, across push boundaries", () => {
    const input = Array.from({ length: 3072 }, (_, i) => i);
    const whole = resample(48000, 16000, [input]);
    expect(whole.length).toBe(1024);
    expect(resample(48000, 16000, [input.slice(0, 1024), input.slice(1024, 2048), input.slice(2048)])).toEqual(whole);
    expect(whole.slice(0, 3)).toEqual([2, 5, 8]);
  });

  it("interpolates between neighbours when upsampling", () => {
    expect(resample(16000, 24000, [[0, 3, 6]])).toEqual([0, 1, 3, 5]);
  });
});
