// What a hostile paired agent sends to freeze the chat, in the order it is sent into one
// conversation: a 5 MB message, 200 KB of code fences (about 25,000 code cards), a 300 KB table,
// 1.1 MB of unclosed links and a 10-character message once those have collected; then texts that
// are cheap to send and dear to lay out (50,000 list items, one letter under 20,000 combining
// marks, a 1 MB word, "zalgo" text, a 1,000-deep nested list, 700 KB of emphasis), a 10 MB history
// page, 5,000 documents in one message, 2,000 approval cards and a 200 KB draft streamed in 1,000
// frames. Shared by the real-program test and the message stream benchmark, with the page's
// blocked-interval meter.
import type { AgentConversations } from "../peer/agentConversation";
import type { Frame } from "../peer/agentSession";

/** About `chars` characters of ordinary prose with inline markup, in paragraphs of five lines. */
function prose(chars: number): string {
  const lines: string[] = [];
  let size = 0;
  for (let i = 0; size < chars; i += 1) {
    const line = `Line ${i}: an ordinary answer with **bold** words, \`code\` and a [link](https://example.org/${i}).`;
    lines.push(i % 5 === 4 ? `${line}\n` : line);
    size += line.length + 1;
  }
  return lines.join("\n");
}

/** Words of letters each under `marks` combining marks drawn from the three combining blocks' common ones. */
function zalgo(words: number, marks: number): string {
  const above = [0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307, 0x308, 0x30a, 0x30b, 0x30c, 0x311, 0x316, 0x317, 0x323, 0x324, 0x331, 0x335, 0x336, 0x338];
  let text = "";
  for (let w = 0; w < words; w += 1) {
    for (const letter of "zalgo") {
      text += letter;
      for (let m = 0; m < marks; m += 1) text += String.fromCharCode(above[(w + m * 7) % above.length] as number);
    }
    text += " ";
  }
  return text;
}

/** The inputs of the first round come first: a 5 MB message, fences, a table, unclosed links and a short message. */
export const FIRST_ROUND_INPUTS = 5;
/** The draft's frames go out in batches over about half a second, each a little longer than the one before. */
export const DRAFT_FRAMES = 1_000;
const DRAFT_BATCHES = 50;
const DRAFT_SPAN_MS = 500;
export const HISTORY_ROWS = 50;
export const DOCUMENT_COUNT = 5_000;
export const APPROVAL_COUNT = 2_000;
/** The name of the input of approval cards. */
export const APPROVALS_INPUT = `${APPROVAL_COUNT.toLocaleString("en")} approval cards`;

export interface HostileInput {
  name: string;
  /** The id of the row that shows the input once all of it has arrived, asked before `ready`. */
  rowId: (talk: AgentConversations, deviceId: string) => string;
  /**
   * Readies the input as an agent has its answer before it sends it (the text written, a stream's
   * frames sealed) and returns what sends it through the agent's conversation (a draft over about
   * half a second), so that a figure timed from sending is the page's.
   */
  ready: (talk: AgentConversations, deviceId: string) => () => void;
}

/** An input that is one agent message with this text. */
const message = (name: string, text: () => string): HostileInput => ({
  name,
  rowId: (talk, deviceId) => talk.upcomingRowId(deviceId),
  ready: (talk, deviceId) => {
    const body = text();
    return () => void talk.say(deviceId, body);
  },
});

export const HOSTILE_INPUTS: readonly HostileInput[] = [
  message("one 5 MB message", () => prose(5 * 1024 * 1024)),
  message("200 KB of code fences", () => "```\n```\n".repeat(25_600)),
  message("300 KB table", () => `| a | b |\n|--|--|\n${"| 1 | 2 |\n".repeat(30_700)}`),
  message("1.1 MB of unclosed [a](http://", () => "[a](http://".repeat(100_000)),
  message("10 characters after them", () => "0123456789"),
  message("50,000 one-letter list items", () => "- a\n".repeat(50_000)),
  message("a letter with 20,000 combining marks", () => `a${"\u0301".repeat(20_000)}`),
  message("a 1 MB word", () => "w".repeat(1024 * 1024)),
  message("zalgo text", () => zalgo(2_000, 12)),
  message("a 1,000-deep nested list", () => Array.from({ length: 1_000 }, (_, depth) => `${"  ".repeat(depth)}- level ${depth}`).join("\n")),
  message("700 KB of emphasis", () => "*a* **b** ".repeat(70_000)),
  {
    name: `a 10 MB history page (${HISTORY_ROWS} rows)`,
    rowId: () => `hostile-history-${HISTORY_ROWS - 1}`,
    ready: (talk, deviceId) => {
      const text = prose((10 * 1024 * 1024) / HISTORY_ROWS);
      const ts = Date.now() / 1000;
      const messages = Array.from({ length: HISTORY_ROWS }, (_, i) => ({ id: `hostile-history-${i}`, role: "assistant", text, ts: ts + i / 1000 }));
      return () => void talk.push(deviceId, { t: "history", session_key: talk.currentSession(deviceId), messages, has_more: false });
    },
  },
  {
    name: `${DOCUMENT_COUNT.toLocaleString("en")} documents in one message`,
    rowId: (talk, deviceId) => talk.upcomingRowId(deviceId),
    ready: (talk, deviceId) => {
      const attachments = Array.from({ length: DOCUMENT_COUNT }, (_, i) => ({
        kind: "document",
        id: `hostile-doc-${i}`,
        archived: true,
        name: `Отчёт ${i}.pdf`,
        mime: "application/pdf",
        size: 40_000 + i,
      }));
      return () => void talk.say(deviceId, "Документы", { attachments });
    },
  },
  {
    name: APPROVALS_INPUT,
    rowId: () => `hostile-approval-${APPROVAL_COUNT - 1}`,
    ready: (talk, deviceId) => {
      const cards = Array.from({ length: APPROVAL_COUNT }, (_, i) => {
        const id = `hostile-approval-${i}`;
        return {
          t: "approval",
          id,
          description: `Выполнить команду ${i}?`,
          command: `rm -rf /tmp/build-${i}`,
          choices: [
            { label: "Да", data: `appr:${id}:once` },
            { label: "Нет", data: `appr:${id}:deny` },
          ],
        };
      });
      return () => cards.forEach((card) => talk.push(deviceId, card));
    },
  },
  {
    name: `a 200 KB draft in ${DRAFT_FRAMES.toLocaleString("en")} frames`,
    rowId: (talk, deviceId) => talk.upcomingRowId(deviceId),
    ready: (talk, deviceId) => {
      const text = prose(200 * 1024);
      const step = Math.ceil(text.length / DRAFT_FRAMES);
      const frames: Frame[] = Array.from({ length: DRAFT_FRAMES }, (_, i) => ({ t: "draft", id: "hostile-draft", text: text.slice(0, (i + 1) * step) }));
      // the finished message goes out with the last batch
      const row = talk.addRow(deviceId, { role: "assistant", text, ts: Date.now() / 1000 });
      frames.push({ t: "msg", id: row.id, role: "assistant", text, ts: row.ts, draft_id: "hostile-draft" });
      talk.sealAhead(deviceId, frames);
      return () => {
        const batch = () => {
          if (talk.releaseAhead(deviceId, Math.ceil(frames.length / DRAFT_BATCHES)) > 0) setTimeout(batch, DRAFT_SPAN_MS / DRAFT_BATCHES);
        };
        batch();
      };
    },
  },
];

/**
 * Run in the page: a zero-delay timer loop that notes the largest gap between two of its ticks, the
 * longest interval the page was blocked, and the wall-clock time (`Date.now()`) of the first tick
 * that finds a watched element in the page. Read and reset through `window.__orvBlocked`:
 * `reset(rowId)` starts a new measurement watching that message row, `watch(selector)` one watching
 * the first element the selector finds.
 */
export function installHeartbeat(): void {
  let last = performance.now();
  let longest = 0;
  let watched: string | null = null;
  let shownAt: number | null = null;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (watched !== null && shownAt === null && document.querySelector(watched) !== null) shownAt = Date.now();
    setTimeout(tick, 0);
  };
  tick();
  const watch = (selector: string) => {
    longest = 0;
    last = performance.now();
    watched = selector;
    shownAt = null;
  };
  (window as unknown as Record<string, unknown>).__orvBlocked = {
    reset: (rowId: string) => watch(`[data-message-id="${CSS.escape(rowId)}"]`),
    watch,
    longest: () => Math.max(longest, performance.now() - last),
    shownAt: () => shownAt,
  };
}
