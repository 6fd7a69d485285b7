// The fake agent's sample media: the chat text "/media" makes it send one picture (a PNG), one voice
// message (three seconds of WAV) and one document (a one-page PDF), each a tiny valid file made here,
// inline as the agent's "image", "voice" and "document" frames.
import { encodePng } from "../../scripts/assets/png";
import type { Frame } from "./agentSession";

export const MEDIA_COMMAND = "/media";
export const SAMPLE_VOICE_MS = 3000;

/** A 96 × 64 RGB picture: a diagonal gradient with a light disc in the middle. */
export function samplePng(width = 96, height = 64): Buffer {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const inDisc = (x - width / 2) ** 2 + (y - height / 2) ** 2 < (height / 4) ** 2;
      const at = (y * width + x) * 4;
      rgba.set(inDisc ? [250, 220, 120, 255] : [Math.round((255 * x) / width), 90, Math.round((255 * y) / height), 255], at);
    }
  }
  return encodePng({ width, height, rgba }, 3);
}

/** Mono 16-bit PCM WAV at 8 kHz: a 440 Hz tone that swells and fades like a spoken phrase. */
export function sampleWav(durationMs = SAMPLE_VOICE_MS, sampleRateHz = 8000): Buffer {
  const samples = Math.round((durationMs / 1000) * sampleRateHz);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) {
    const t = i / sampleRateHz;
    const envelope = Math.sin((Math.PI * i) / samples) * (0.6 + 0.4 * Math.sin(2 * Math.PI * 3 * t));
    data.writeInt16LE(Math.round(9000 * envelope * Math.sin(2 * Math.PI * 440 * t)), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(sampleRateHz, 24);
  header.writeUInt32LE(sampleRateHz * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/** A one-page PDF with one line of text, its cross-reference table at the right offsets. */
export function samplePdf(line = "Orv sample document"): Buffer {
  const content = `BT /F1 20 Tf 36 120 Td (${line}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 240] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let text = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, index) => {
    offsets.push(text.length);
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, "latin1");
}

let sent = 0;

/** The three media frames answering "/media" (nothing for any other text); fresh ids each time. */
export function mediaSampleFrames(text: string): Frame[] {
  if (text.trim() !== MEDIA_COMMAND) return [];
  sent += 1;
  const ts = Date.now() / 1000;
  const file = (t: string, name: string, mime: string, bytes: Buffer, extra: Frame = {}): Frame => ({
    t,
    id: `media-${sent}-${t}`,
    name,
    mime,
    size: bytes.length,
    data_b64: bytes.toString("base64"),
    ts,
    ...extra,
  });
  return [
    file("image", "orv-sample.png", "image/png", samplePng()),
    file("voice", "orv-sample.wav", "audio/wav", sampleWav(), { duration_ms: SAMPLE_VOICE_MS }),
    file("document", "orv-sample.pdf", "application/pdf", samplePdf(), { caption: "Документ для проверки" }),
  ];
}
