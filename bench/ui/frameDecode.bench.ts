// Throughput of the inbound frame gate (`decodeFrame`: JSON text to a checked frame) on two inputs:
// a fixed set of generated frames of every catalogue type whose members are drawn from a pool of
// good and bad values (most are refused or trimmed, as a hostile or careless agent's would be), and
// history pages of 100 rows with archived attachments, the largest frames an agent sends often.
import { decodeFrame } from "../../ui/connection/protocol/frameCodec";
import { INBOUND_FRAME_TYPES } from "../../ui/connection/protocol/frames";
import { opsPerSec } from "./alternating";

/** A small deterministic generator, so every run decodes the same frames. */
function generator(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const MEMBERS = [
  "id",
  "text",
  "role",
  "ts",
  "req",
  "items",
  "channels",
  "choices",
  "on",
  "status",
  "for_id",
  "session_key",
  "messages",
  "has_more",
  "model",
  "provider",
  "success",
  "message",
  "processes",
  "cronjobs",
  "name",
  "mime",
  "size",
  "seq",
  "data_b64",
  "code",
  "accepted",
  "unknown",
  "providers",
  "label",
  "description",
  "agent_name",
  "device_id",
  "caption",
  "duration_ms",
];

const memberName = (random: () => number): string => MEMBERS[Math.floor(random() * MEMBERS.length)] ?? "t";

function fuzzValue(random: () => number, depth: number): unknown {
  const pick = Math.floor(random() * (depth > 1 ? 8 : 10));
  switch (pick) {
    case 0:
      return "x".repeat(Math.floor(random() * 40));
    case 1:
      return Math.floor(random() * 1e6);
    case 2:
      return random() < 0.5;
    case 3:
      return null;
    case 4:
      return "db-" + Math.floor(random() * 1e9).toString(36);
    case 5:
      return random() * 1e9;
    case 6:
      return "QUJD";
    case 7:
      return "";
    case 8:
      return Array.from({ length: Math.floor(random() * 4) }, () => fuzzValue(random, depth + 1));
    default: {
      const object: Record<string, unknown> = {};
      const count = Math.floor(random() * 5);
      for (let i = 0; i < count; i++) object[memberName(random)] = fuzzValue(random, depth + 1);
      return object;
    }
  }
}

function fuzzFrames(count: number): string[] {
  const random = generator(50);
  const frames: string[] = [];
  for (let i = 0; i < count; i++) {
    const frame: Record<string, unknown> = { t: INBOUND_FRAME_TYPES[i % INBOUND_FRAME_TYPES.length] };
    const members = 1 + Math.floor(random() * 8);
    for (let m = 0; m < members; m++) frame[memberName(random)] = fuzzValue(random, 0);
    frames.push(JSON.stringify(frame));
  }
  return frames;
}

function historyPage(page: number, rows: number): string {
  const messages = Array.from({ length: rows }, (_, i) => ({
    id: `db-s-${page * rows + i}`,
    role: i % 2 === 0 ? "user" : "assistant",
    text: `Message ${i} of page ${page}: ` + "lorem ipsum dolor sit amet ".repeat(1 + (i % 7)),
    ts: 1_700_000_000 + page * rows + i,
    client_id: i % 2 === 0 ? `c-${i}` : undefined,
    attachments:
      i % 5 === 0
        ? [
            { archived: true, id: `att_${i}`, kind: "image", name: "shot.png", mime: "image/png", size: 48213, available: true },
            { archived: true, id: `voice_${i}`, kind: "audio", name: "v.ogg", mime: "audio/ogg", size: 9000, available: true, voice: true, duration_ms: 3200 },
          ]
        : [],
  }));
  return JSON.stringify({ t: "history", session_key: "s", has_more: true, messages });
}

function decodeAll(frames: string[]): void {
  for (const text of frames) {
    try {
      decodeFrame(text);
    } catch {
      // refusals are part of the work measured
    }
  }
}

export function main(): void {
  const fuzz = fuzzFrames(4000);
  const history = Array.from({ length: 10 }, (_, page) => historyPage(page, 100));
  let accepted = 0;
  for (const text of fuzz) {
    try {
      decodeFrame(text);
      accepted += 1;
    } catch {
      // counted below
    }
  }
  for (let i = 0; i < 20; i++) {
    decodeAll(fuzz);
    decodeAll(history);
  }
  const fuzzRate = opsPerSec(() => decodeAll(fuzz), 2000) * fuzz.length;
  const historyRate = opsPerSec(() => decodeAll(history), 2000) * history.length;
  console.log(`decodeFrame (${process.version}, ${process.arch})`);
  console.log(`fuzz     ${fuzz.length} frames, ${accepted} accepted   ${(fuzzRate / 1000).toFixed(1).padStart(8)} k frames/s`);
  console.log(`history  ${history.length} pages x 100 rows             ${historyRate.toFixed(0).padStart(8)} pages/s`);
}
