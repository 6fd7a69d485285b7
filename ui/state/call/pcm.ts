// 16-bit PCM as the voice call moves it: floats to samples and back, samples to base64 text and
// back (two bytes per sample, low byte first), and a linear rate converter for the microphone.
import { base64Decode, base64Encode } from "../../connection/protocol/base64";

export function floatToPcm16(values: ArrayLike<number>): Int16Array {
  const out = new Int16Array(values.length);
  for (let i = 0; i < values.length; i++) {
    const raw = values[i] as number;
    const x = Number.isNaN(raw) ? 0 : Math.max(-1, Math.min(1, raw));
    out[i] = Math.floor(x * (x < 0 ? 32768 : 32767) + 0.5);
  }
  return out;
}

export function pcm16ToFloat(samples: ArrayLike<number>): Float32Array {
  const out = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const s = samples[i] as number;
    out[i] = s / (s < 0 ? 32768 : 32767);
  }
  return out;
}

export function pcm16ToBase64(samples: ArrayLike<number>): string {
  const bytes = new Uint8Array(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const s = (samples[i] as number) & 0xffff;
    bytes[2 * i] = s & 0xff;
    bytes[2 * i + 1] = s >> 8;
  }
  return base64Encode(bytes);
}

export function base64ToPcm16(text: string): Int16Array {
  const bytes = base64Decode(text);
  if (bytes.length % 2 !== 0) throw new Error("Incomplete PCM16 sample");
  const out = new Int16Array(bytes.length / 2);
  for (let i = 0; i < out.length; i++) {
    const value = (bytes[2 * i] as number) | ((bytes[2 * i + 1] as number) << 8);
    out[i] = value >= 0x8000 ? value - 0x10000 : value;
  }
  return out;
}

/** Converts a stream of samples between two rates; phase and the last sample carry across pushes. */
export class LinearResampler {
  private phase = 0;
  private previous: number | undefined = undefined;

  constructor(
    readonly input: number,
    readonly output: number,
  ) {
    const valid = (rate: number) => Number.isSafeInteger(rate) && rate > 0;
    if (!valid(input) || !valid(output)) throw new RangeError("Invalid rate");
  }

  push(samples: ArrayLike<number>, emit: (sample: number) => void): void {
    for (let i = 0; i < samples.length; i++) {
      const x = samples[i] as number;
      const p = this.previous ?? x;
      this.phase += this.output;
      while (this.phase >= this.input) {
        this.phase -= this.input;
        emit(x + ((p - x) * this.phase) / this.output);
      }
      this.previous = x;
    }
  }
}
