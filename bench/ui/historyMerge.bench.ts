// The history merge on long conversations and the directive stripper on hostile text.
//
//   node bench/ui/run.mjs bench/ui/historyMerge.bench.ts
//
// mergeHistory runs on pages of 1,000 and 10,000 rows against local lists of the same size (most
// locals matched by id or client id, some by text, about one in twenty pictures paired by time,
// a few drafts and cards); the 10k/1k time ratio should stay near 10 (goal: at most 12). The
// direct transcription of the rules kept with the tests gives the scale at 1,000 rows. The
// stripper runs on 1 MiB of runs of backticks, quotes and "MEDIA:" labels against 1 MiB of prose.
// Times are CPU milliseconds of the process.
import type { HistoryRow } from "../../ui/connection/protocol/frames";
import type { ChatMessage } from "../../ui/state/chatMessage";
import { mergeHistory } from "../../ui/state/history/historyMerge";
import { stripAssistantMediaDirectives } from "../../ui/state/media/mediaDirectives";
import { referenceMergeHistory } from "../../tests/ui/state/historyMergeReference";

const T0 = 1_700_000_000_000;
const STEP_MS = 10_000;

/** A conversation of `n` rows and the local list that mirrors it. */
function conversation(n: number): { rows: HistoryRow[]; local: ChatMessage[]; now: number } {
  const rows: HistoryRow[] = [];
  const local: ChatMessage[] = [];
  for (let i = 0; i < n; i++) {
    const ts = T0 + i * STEP_MS;
    const role = i % 2 === 0 ? "user" : "assistant";
    const id = `db-main-${i + 1}`;
    const text = role === "assistant" ? `Reply ${i} with a path MEDIA:/tmp/out-${i}.png and more words` : `Question number ${i}`;
    const row: HistoryRow = { id, role, text, ts: ts / 1000, attachments: [] };
    const base = { role, createdAt: "", ts } as const;
    const kind = i % 20;
    if (kind === 0) {
      // A picture received live under the agent's own id, paired by time.
      rows.push({ ...row, text: "" });
      local.push({ ...base, id: `img-${i}`, kind: "image", content: "", imageUri: `data:image/png;base64,${i}`, ts: ts + 2_000 });
      continue;
    }
    rows.push(role === "user" && kind % 3 === 1 ? { ...row, client_id: `client-${i}` } : row);
    if (role === "user" && kind % 3 === 1) {
      local.push({ ...base, id: `client-${i}`, kind: "text", content: text, status: "sent", outboxId: `ob-${i}` });
    } else if (kind === 7 || kind === 13) {
      // Same text, arrived live under another id.
      local.push({ ...base, id: `live-${i}`, kind: "text", content: stripAssistantMediaDirectives(text), ts: ts + 1_500 });
    } else {
      local.push({ ...base, id, kind: "text", content: role === "assistant" ? stripAssistantMediaDirectives(text) : text });
    }
  }
  const end = T0 + n * STEP_MS;
  local.push({ id: "draft-1", role: "assistant", kind: "text", content: "typing…", createdAt: "", ts: end, draft: true });
  local.push({ id: "c-9", role: "user", kind: "text", content: "pending", createdAt: "", ts: end, status: "sending" });
  local.push({
    id: "card-1",
    role: "assistant",
    kind: "text",
    content: "Run it?",
    createdAt: "",
    ts: end + 1,
    actionFrame: { id: "card-1", description: "Run it?", choices: [{ label: "Yes", data: "yes" }] },
  });
  return { rows, local, now: end + 5_000 };
}

/**
 * Best time in ms of `rounds` runs, after one warm-up: the process's CPU time (all its threads,
 * the collector's included), which a busy machine disturbs far less than the wall clock.
 */
function bestMs(run: () => unknown, rounds: number): number {
  run();
  let best = Infinity;
  for (let i = 0; i < rounds; i++) {
    const start = process.cpuUsage();
    run();
    const used = process.cpuUsage(start);
    best = Math.min(best, (used.user + used.system) / 1000);
  }
  return best;
}

function mergeFigures(): void {
  const small = conversation(1_000);
  const large = conversation(10_000);
  // Alternating rounds, each side keeping its best of as many runs as the other (the least of
  // more samples is lower on a busy machine), so that a burst of load elsewhere weighs on both
  // sizes alike.
  let fast1k = Infinity;
  let fast10k = Infinity;
  for (let round = 0; round < 8; round++) {
    fast1k = Math.min(
      fast1k,
      bestMs(() => mergeHistory(small.rows, small.local, { nowMs: small.now }), 5),
    );
    fast10k = Math.min(
      fast10k,
      bestMs(() => mergeHistory(large.rows, large.local, { nowMs: large.now }), 5),
    );
  }
  const reference1k = bestMs(() => referenceMergeHistory(small.rows, small.local, false, true, small.now), 2);
  const merged = mergeHistory(large.rows, large.local, { nowMs: large.now });
  console.log(
    `mergeHistory  1k rows ${fast1k.toFixed(2).padStart(8)} ms   10k rows ${fast10k.toFixed(2).padStart(8)} ms   10k/1k ${(fast10k / fast1k).toFixed(1)}x (goal <= 12x)`,
  );
  console.log(`reference     1k rows ${reference1k.toFixed(2).padStart(8)} ms   (${(reference1k / fast1k).toFixed(0)}x the indexed merge)`);
  console.log(`              10k result: ${merged.length} messages, ${merged.filter((m) => m.imageUri).length} pictures paired`);
  // Cost per row across sizes: flat when the merge is linear (caches and the collector aside).
  const perRow = [2_000, 4_000, 8_000, 16_000].map((n) => {
    const c = conversation(n);
    return `${n / 1000}k ${((bestMs(() => mergeHistory(c.rows, c.local, { nowMs: c.now }), 4) * 1000) / n).toFixed(1)}`;
  });
  console.log(`              µs per row: 1k ${((fast1k * 1000) / 1_000).toFixed(1)}, 10k ${((fast10k * 1000) / 10_000).toFixed(1)}, ${perRow.join(", ")}`);
}

const MIB = 1024 * 1024;

function fill(pattern: string): string {
  return pattern.repeat(Math.ceil(MIB / pattern.length)).slice(0, MIB);
}

function stripFigures(): void {
  // Prose with a directive in every paragraph, so that the whole scan runs on it as well.
  const prose = fill(`${"The agent read the file, checked the numbers and wrote a short summary of them.\n".repeat(12)}Chart: MEDIA:/tmp/chart.png\n`);
  const hostile = [
    fill(`${"`".repeat(997)}MEDIA:`),
    fill(`${'"'.repeat(501)}\\MEDIA:`),
    fill("MEDIA:"),
    fill("MEDIA:\"MEDIA:'MEDIA:`MEDIA: "),
    fill("> MEDIA:\n```\nMEDIA:x.png\n"),
  ];
  const proseMs = bestMs(() => stripAssistantMediaDirectives(prose), 10);
  console.log(`stripper      1 MiB prose ${proseMs.toFixed(2).padStart(8)} ms`);
  for (const text of hostile) {
    const ms = bestMs(() => stripAssistantMediaDirectives(text), 5);
    console.log(`              1 MiB of ${JSON.stringify(text.slice(0, 12)).padEnd(18)} ${ms.toFixed(2).padStart(8)} ms   ${(ms / proseMs).toFixed(2)}x prose`);
  }
}

export async function main(): Promise<void> {
  mergeFigures();
  stripFigures();
}
