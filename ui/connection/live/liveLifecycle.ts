// Follows one live session on a connection (its header, the agent's reconnects, the closing
// handshake) and sorts every inbound live frame into a verdict.

import type { LiveHeader } from "../protocol/liveSchema";

export type LifecycleVerdict = "ignore" | "ready" | "ownership" | "closed" | "error" | "reconnect" | "frame";

/** The members of a live frame (either direction) that the lifecycle reads. */
export interface LiveFrameLike {
  readonly t: string;
  readonly v?: unknown;
  readonly live_session_id?: unknown;
  readonly connection_epoch?: unknown;
  readonly request_id?: unknown;
  readonly conversation_id?: unknown;
  readonly reason?: unknown;
  readonly state?: unknown;
  readonly generation_epoch?: unknown;
  readonly response_id?: unknown;
}

export class LiveLifecycle {
  active = false;
  reconnecting = false;
  closing = false;
  header: LiveHeader | undefined = undefined;
  request = "";
  conversation: string | undefined = undefined;
  generation = 0;
  response = "";

  canStart(request: string): boolean {
    return !this.active || (!this.closing && request === this.request);
  }

  start(request: string, conversation?: string): void {
    if (this.active && this.request === request) return;
    this.active = true;
    this.reconnecting = false;
    this.closing = false;
    this.header = undefined;
    this.request = request;
    this.conversation = conversation;
    this.generation = 0;
    this.response = "";
  }

  stop(frame: LiveFrameLike): boolean {
    if (!this.matches(frame) || this.closing) return false;
    this.closing = true;
    return true;
  }

  end(): void {
    this.active = false;
    this.reconnecting = false;
    this.closing = false;
    this.header = undefined;
  }

  matches(frame: LiveFrameLike): boolean {
    return (
      this.active &&
      this.header !== undefined &&
      frame.live_session_id === this.header.live_session_id &&
      frame.connection_epoch === this.header.connection_epoch
    );
  }

  receive(frame: LiveFrameLike): LifecycleVerdict {
    if (!this.active) return "ignore";
    const ends = frame.t === "live.closed" || frame.t === "live.error";
    if (this.closing && !ends) return "ignore";
    if (frame.t === "live.ready") return this.receiveReady(frame);
    if (ends) return this.receiveEnd(frame);
    if (!this.matches(frame)) return "ignore";
    if (this.reconnecting && frame.t !== "live.ack" && frame.t !== "live.receipt" && frame.t !== "live.revision") {
      return "ignore";
    }
    if (!this.acceptGeneration(frame)) return "ignore";
    if ((frame.t === "live.interrupt" && frame.reason === "provider_reconnect") || (frame.t === "live.state" && frame.state === "reconnecting")) {
      this.reconnecting = true;
      return "reconnect";
    }
    return "frame";
  }

  private receiveReady(frame: LiveFrameLike): LifecycleVerdict {
    if (frame.request_id !== this.request) return "ignore";
    const sessionId = frame.live_session_id;
    const epoch = frame.connection_epoch;
    if (typeof sessionId !== "string" || typeof epoch !== "number") return "ignore";
    if (this.header && (sessionId !== this.header.live_session_id || epoch <= this.header.connection_epoch)) {
      return "ignore";
    }
    if (this.conversation !== undefined && frame.conversation_id !== this.conversation) {
      this.end();
      return "ownership";
    }
    this.header = { v: 1, live_session_id: sessionId, connection_epoch: epoch };
    this.conversation = typeof frame.conversation_id === "string" ? frame.conversation_id : undefined;
    this.reconnecting = false;
    this.generation = 0;
    this.response = "";
    return "ready";
  }

  private receiveEnd(frame: LiveFrameLike): LifecycleVerdict {
    const hasSession = frame.live_session_id !== undefined;
    const hasEpoch = frame.connection_epoch !== undefined;
    if (hasSession && (!this.header || frame.live_session_id !== this.header.live_session_id)) return "ignore";
    if (hasEpoch && (!this.header || frame.connection_epoch !== this.header.connection_epoch)) return "ignore";
    if (frame.t === "live.error" && (frame.reason === "not_ready" || frame.reason === "stale_session") && this.reconnecting && !this.closing) {
      return "ignore";
    }
    this.end();
    return frame.t === "live.closed" ? "closed" : "error";
  }

  /** Each generation epoch belongs to the first response id seen with it; older ones are ignored. */
  private acceptGeneration(frame: LiveFrameLike): boolean {
    const epoch = frame.generation_epoch;
    const response = frame.response_id;
    if (typeof epoch !== "number" || typeof response !== "string" || response === "") return true;
    if (epoch < this.generation) return false;
    if (epoch === this.generation) return response === this.response;
    this.generation = epoch;
    this.response = response;
    return true;
  }
}
