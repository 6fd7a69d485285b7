// The fake agent's side of a live voice call: it answers "live.start" (at once, late, never, or
// bound to another conversation), speaks 24 kHz audio in generations, sends transcripts and task
// states, reconnects to its provider under a higher connection epoch, and answers "live.stop" with
// "live.closed", an error or nothing. It records every live frame the desktop sent, and for the
// desktop's audio its sequence, sample count and arrival time.
import type { Frame } from "./agentSession";

export type LiveReadyMode = "now" | "never" | { delayMs: number } | { conversation: string };
export type LiveStopAnswer = "closed" | "nothing" | { error: string };

export interface ReceivedLiveAudio {
  sessionId: string;
  epoch: number;
  seq: number;
  samples: number;
  atMs: number;
}

interface LiveLink {
  send(frame: Frame): void;
}

interface OpenSession {
  id: string;
  epoch: number;
  request: string;
  conversation: string;
  link: LiveLink;
  generation: number;
  response: string;
}

const FORMAT = (rate: number) => ({ sample_rate: rate, channels: 1, encoding: "pcm_s16le" });

export class AgentLive {
  ready: LiveReadyMode = "now";
  stopAnswer: LiveStopAnswer = "closed";
  conversation = "c1";
  /** Every live frame the desktop sent, in order. */
  readonly received: Frame[] = [];
  readonly audio: ReceivedLiveAudio[] = [];
  session: OpenSession | null = null;
  private sessions = 0;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  of(type: string): Frame[] {
    return this.received.filter((frame) => frame.t === type);
  }

  handle(frame: Frame, link: LiveLink): void {
    this.received.push(frame);
    switch (frame.t) {
      case "live.start":
        this.start(frame, link);
        return;
      case "live.stop":
        this.stop(frame, link);
        return;
      case "live.audio": {
        const data = Buffer.from(String(frame.data_b64), "base64");
        this.audio.push({
          sessionId: String(frame.live_session_id),
          epoch: Number(frame.connection_epoch),
          seq: Number(frame.seq),
          samples: data.length / 2,
          atMs: performance.now(),
        });
        return;
      }
      default:
        return;
    }
  }

  private start(frame: Frame, link: LiveLink): void {
    const mode = this.ready;
    if (mode === "never") return;
    this.sessions += 1;
    const conversation = typeof mode === "object" && "conversation" in mode ? mode.conversation : this.conversation;
    const session: OpenSession = {
      id: `ls${this.sessions}`,
      epoch: 1,
      request: String(frame.request_id),
      conversation,
      link,
      generation: 0,
      response: "",
    };
    const answer = () => {
      this.session = session;
      this.sendReady(session);
    };
    if (typeof mode === "object" && "delayMs" in mode) this.later(mode.delayMs, answer);
    else answer();
  }

  private sendReady(session: OpenSession): void {
    session.link.send({
      t: "live.ready",
      v: 1,
      live_session_id: session.id,
      connection_epoch: session.epoch,
      request_id: session.request,
      conversation_id: session.conversation,
      model: "peer-voice",
      context_revision: 0,
      input_format: FORMAT(16000),
      output_format: FORMAT(24000),
    });
  }

  private stop(frame: Frame, link: LiveLink): void {
    const answer = this.stopAnswer;
    if (this.session?.id === frame.live_session_id) this.session = null;
    if (answer === "nothing") return;
    const header = { v: 1, live_session_id: frame.live_session_id, connection_epoch: frame.connection_epoch };
    if (answer === "closed") link.send({ t: "live.closed", ...header, reason: String(frame.reason ?? "user") });
    else link.send({ t: "live.error", ...header, reason: answer.error, retryable: false });
  }

  private header(): Frame & { live_session_id: string; connection_epoch: number } {
    const session = this.open();
    return { v: 1, live_session_id: session.id, connection_epoch: session.epoch };
  }

  private open(): OpenSession {
    if (!this.session) throw new Error("no live session");
    return this.session;
  }

  /** One generation of speech: `chunks` chunks of `samples` samples at 24 kHz, then its completion. */
  speak(chunks: number, samples = 480): { generation_epoch: number; response_id: string } {
    const session = this.open();
    session.generation += 1;
    session.response = `resp-${session.generation}`;
    const pair = { generation_epoch: session.generation, response_id: session.response };
    for (let seq = 0; seq < chunks; seq++) {
      const pcm = Buffer.alloc(samples * 2);
      for (let i = 0; i < samples; i++) pcm.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 220 * i) / 24000)), 2 * i);
      session.link.send({
        t: "live.audio",
        ...this.header(),
        ...pair,
        seq,
        sample_offset: seq * samples,
        sample_end: (seq + 1) * samples,
        sample_rate: 24000,
        encoding: "pcm_s16le",
        data_b64: pcm.toString("base64"),
      });
    }
    session.link.send({ t: "live.state", ...this.header(), state: "generation_complete", ...pair });
    return pair;
  }

  transcript(role: "user" | "assistant", revision: number, text: string): void {
    const session = this.open();
    session.link.send({
      t: "live.transcript",
      ...this.header(),
      generation_epoch: session.generation,
      response_id: session.response || "resp-0",
      role,
      revision,
      status: "final",
      text,
      committed: true,
      correlation: "proven",
      source_model: "peer-voice",
      turn_id: null,
    });
  }

  taskState(state: string, extra: Record<string, unknown> = {}): void {
    this.open().link.send({ t: "live.state", ...this.header(), state, ...extra });
  }

  /** The agent loses its provider: an interrupt, then after `delayMs` a ready under the next epoch. */
  reconnect(delayMs = 50): void {
    const session = this.open();
    session.link.send({
      t: "live.interrupt",
      ...this.header(),
      generation_epoch: session.generation,
      response_id: session.response || "resp-0",
      reason: "provider_reconnect",
      flush: true,
    });
    this.later(delayMs, () => {
      if (this.session !== session) return;
      session.epoch += 1;
      session.generation = 0;
      session.response = "";
      this.sendReady(session);
    });
  }

  /** The agent ends the session itself. */
  close(reason = "agent_done"): void {
    const session = this.open();
    session.link.send({ t: "live.closed", ...this.header(), reason });
    this.session = null;
  }

  dispose(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  private later(delayMs: number, step: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      step();
    }, delayMs);
    this.timers.add(timer);
  }
}
