// The fake agent's replies as a real agent sends them: "typing" on, then the reply grown word by
// word as "draft" frames under one draft id, then the finished message naming that draft, which
// replaces it. "/long" asks for a long reply (a few hundred words, about half a minute), and "/stop"
// ends the running reply where it is: the words sent so far become the finished message.
import { randomBytes } from "node:crypto";
import type { AgentConversations } from "./agentConversation";

export const STOP_COMMAND = "/stop";
export const LONG_COMMAND = "/long";
/** Ends a reply that "/stop" cut short. */
export const STOPPED_MARK = "… (остановлено)";

export interface StreamTimings {
  /** Between "typing" and the first draft. */
  thinkMs: number;
  /** Between two drafts. */
  stepMs: number;
  /** Words each draft adds. */
  wordsPerStep: number;
}

export const TRIAL_STREAM_TIMINGS: StreamTimings = { thinkMs: 600, stepMs: 90, wordsPerStep: 1 };

const LONG_TOPICS = ["соединение", "черновик", "сессия", "инспектор", "голос", "файл", "модель", "очередь"];

/**
 * The long reply: a numbered list of paragraphs of plain words, so its growth is easy to follow. The
 * items follow one another line by line: the conversation's markdown draws a numbered list from
 * consecutive items and starts a new one after a blank line.
 */
export function longReply(paragraphs = 12): string {
  const parts: string[] = [];
  for (let n = 1; n <= paragraphs; n += 1) {
    const topic = LONG_TOPICS[(n - 1) % LONG_TOPICS.length];
    parts.push(
      `${n}. Абзац о теме «${topic}»: пробный агент пишет этот ответ по словам, чтобы было видно, как ответ приходит частями, и чтобы кнопка остановки успела понадобиться.`,
    );
  }
  return parts.join("\n");
}

interface RunningReply {
  draftId: string;
  /** The reply split into pieces that each keep their leading white space. */
  pieces: string[];
  sent: number;
  timer: ReturnType<typeof setTimeout>;
}

export class ReplyStreaming {
  private readonly running = new Map<string, RunningReply>();

  constructor(
    private readonly conversations: AgentConversations,
    private readonly timings: StreamTimings = TRIAL_STREAM_TIMINGS,
  ) {}

  /** Starts streaming `text` to the device; a reply still running for it is finished first. */
  start(deviceId: string, text: string): void {
    this.complete(deviceId);
    const reply: RunningReply = {
      draftId: randomBytes(6).toString("hex"),
      pieces: text.match(/\s*\S+/g) ?? [text],
      sent: 0,
      timer: setTimeout(() => this.step(deviceId), this.timings.thinkMs),
    };
    this.running.set(deviceId, reply);
    this.conversations.push(deviceId, { t: "typing", on: true });
  }

  /** The text a request asks the streamed reply to be: the long reply for "/long", else `echo`. */
  static replyFor(text: string, echo: string): string {
    return text.trim() === LONG_COMMAND ? longReply() : echo;
  }

  /** Sends the device's running reply whole at once (a new message came); false when none runs. */
  complete(deviceId: string): boolean {
    return this.finish(deviceId, false);
  }

  /** Ends the device's running reply with what it has said so far; false when none runs. */
  stop(deviceId: string): boolean {
    return this.finish(deviceId, true);
  }

  isRunning(deviceId: string): boolean {
    return this.running.has(deviceId);
  }

  /** Stops every running reply without a word more (the peer is going away). */
  dispose(): void {
    for (const reply of this.running.values()) clearTimeout(reply.timer);
    this.running.clear();
  }

  private step(deviceId: string): void {
    const reply = this.running.get(deviceId);
    if (!reply) return;
    reply.sent = Math.min(reply.pieces.length, reply.sent + this.timings.wordsPerStep);
    if (reply.sent >= reply.pieces.length) {
      this.finish(deviceId, false);
      return;
    }
    this.conversations.push(deviceId, { t: "draft", id: reply.draftId, text: reply.pieces.slice(0, reply.sent).join("").trimStart() });
    reply.timer = setTimeout(() => this.step(deviceId), this.timings.stepMs);
  }

  private finish(deviceId: string, stopped: boolean): boolean {
    const reply = this.running.get(deviceId);
    if (!reply) return false;
    clearTimeout(reply.timer);
    this.running.delete(deviceId);
    const said = (stopped ? reply.pieces.slice(0, reply.sent) : reply.pieces).join("").trim();
    const text = stopped ? `${said}${said ? " " : ""}${STOPPED_MARK}` : said;
    this.conversations.say(deviceId, text, { draft_id: reply.draftId });
    return true;
  }
}
