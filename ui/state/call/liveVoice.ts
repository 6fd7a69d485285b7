// One live voice call with one agent: opens the audio through its port, asks the agent for a live
// session through its transport, streams the microphone, plays the agent's speech and reports what
// was heard, and keeps the fields the voice screens show. Every failure lands in `state` and `error`.
import { isRecord } from "../../connection/protocol/isRecord";
import { LiveLifecycle } from "../../connection/live/liveLifecycle";
import { systemClock, type Clock, type TimerHandle } from "../../connection/platform/clock";
import {
  INPUT_FORMAT,
  validatePCM,
  type LiveClientFrame,
  type LiveHeader,
  type LiveServerFrame,
  type LiveStartFrame,
  type LiveStateFrame,
  type PcmFrame,
} from "./liveFrames";
import { LivePlayback, type LivePlaybackAudio } from "./livePlayback";
import { pcm16ToBase64 } from "./pcm";

export type LiveVoiceState = "idle" | "connecting" | "ready" | "listening" | "speaking" | "muted" | "reconnecting" | "closing" | "error";

export const LIVE_SETUP_TIMEOUT_MS = 15000;
export const LIVE_TASK_CLEAR_MS = 2500;
export const LIVE_CANCELLED_LIMIT = 128;

export interface LiveAudioDiag {
  engineRunning: boolean;
  tapCallbacks: number;
  sampleRate: number;
  channels: number;
  aecActive: boolean;
}

/** The audio a call runs on: capture at 16 kHz, playback at 24 kHz, route and level reports. */
export interface LiveAudioPort extends LivePlaybackAudio {
  readonly available: boolean;
  /** Opens the audio if needed; answers whether the call may use it. A rejection counts as false. */
  permission(): Promise<boolean>;
  /** Begins (or re-targets) capture; the receiver gets one 16 kHz frame per capture block. */
  startCapture(receiver: (frame: PcmFrame) => void): void;
  stopCapture(): void;
  release(): void;
  onRouteChange?: (event: unknown) => void;
}

/** The agent's connection as the call uses it; `send` throws an error whose message is the refusal code. */
export interface LiveVoiceTransport {
  send(frame: LiveClientFrame): void;
  history(): void;
}

export interface LiveStartOptions {
  current: boolean;
  foreground: boolean;
  features: readonly string[] | undefined;
  request: string;
  conversation?: string;
  locale_hint?: string;
  voice_name?: string;
}

const TASK_STATES = new Set(["task_running", "task_queued", "task_awaiting_approval", "task_done", "task_failed"]);

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : "";
}

/** A "gap" other than false, null, 0 or the empty string reports lost audio. */
function reportsGap(gap: unknown): boolean {
  return gap !== undefined && gap !== false && gap !== null && gap !== 0 && gap !== "";
}

export class LiveVoice {
  state: LiveVoiceState = "idle";
  error = "";
  muted = false;
  partial = "";
  captionText = "";
  captionRole: "user" | "assistant" | null = null;
  startedAtMs: number | null = null;
  route: unknown = null;
  inputLevel = 0;
  txFrames = 0;
  rxFrames = 0;
  audioDiag: LiveAudioDiag | null = null;
  daruvaTaskStatus: string | null = null;
  daruvaTaskDetail: string | null = null;
  activeTasks = 0;
  queuedTasks = 0;
  awaitingApproval = false;
  interrupted = false;
  onChange: (() => void) | undefined = undefined;
  header: LiveHeader | undefined = undefined;
  readonly lifecycle = new LiveLifecycle();
  queuedStart: LiveStartOptions | undefined = undefined;
  pendingStart: LiveStartOptions | undefined = undefined;
  /** Requests given up before their "live.ready", oldest first. */
  readonly cancelled = new Set<string>();
  request = "";
  conversation: string | undefined = undefined;
  seq = 0;
  token = 0;
  foreground = true;
  generation = 0;
  response = "";
  readonly revisions = { user: 0, assistant: 0 };
  serverMuted = false;
  cleanupError = "";
  readonly playback: LivePlayback;
  private setup: TimerHandle | null = null;
  private taskTimer: TimerHandle | null = null;

  constructor(
    readonly audio: LiveAudioPort,
    readonly transport: LiveVoiceTransport,
    private readonly clock: Clock = systemClock,
  ) {
    this.playback = new LivePlayback(audio, (ack) => {
      if (this.header) this.sendFrame({ t: "live.played", ...this.header, ...ack });
    });
    audio.onRouteChange = (event) => this.routeChanged(event);
  }

  // ---- start ----

  async start(options: LiveStartOptions): Promise<void> {
    if (!this.foreground || this.cleanupError || this.pendingStart) return;
    if (this.lifecycle.closing) return this.startQueued(options);
    if (this.state !== "idle" && this.state !== "error") return;
    if (!this.offered(options)) return this.fail("LIVE_UNAVAILABLE");
    if (!this.audio.available) return this.fail("AUDIO_BLOCKED");
    this.end("restart");
    if (this.cleanupError) return;
    const token = ++this.token;
    this.state = "connecting";
    this.error = "";
    this.foreground = true;
    this.request = options.request;
    this.conversation = options.conversation;
    this.notify();
    const allowed = await this.askPermission();
    if (token !== this.token) return;
    if (!allowed) return this.fail("PERMISSION_DENIED");
    this.lifecycle.start(this.request, this.conversation);
    if (!this.sendFrame(this.startFrame(options))) return;
    if (this.state === "connecting") this.armSetup();
  }

  /** The previous session of this call still closes: the start waits for its end. */
  private async startQueued(options: LiveStartOptions): Promise<void> {
    if (this.queuedStart || !this.offered(options) || !this.audio.available) return;
    const token = this.token;
    const pending: LiveStartOptions = { ...options, features: options.features ? [...options.features] : undefined };
    this.pendingStart = pending;
    const allowed = await this.askPermission();
    if (token !== this.token || this.pendingStart !== pending) return;
    this.pendingStart = undefined;
    if (
      !this.foreground ||
      this.cleanupError ||
      this.queuedStart ||
      !this.offered(pending) ||
      !this.audio.available ||
      options.request !== pending.request ||
      options.conversation !== pending.conversation
    ) {
      return;
    }
    if (!allowed) {
      this.error = "PERMISSION_DENIED";
      this.notify();
      return;
    }
    if (this.lifecycle.closing) {
      this.state = "closing";
      this.queuedStart = pending;
    } else {
      if (this.lifecycle.active || this.state !== "idle") return;
      this.request = pending.request;
      this.conversation = pending.conversation;
      this.error = "";
      this.lifecycle.start(this.request, this.conversation);
      this.state = "connecting";
    }
    try {
      this.transport.send(this.startFrame(pending));
    } catch (error) {
      this.queuedStart = undefined;
      if (this.state === "connecting") this.fail(messageOf(error) || "LIVE_SEND_FAILED");
      else {
        this.error = messageOf(error) || "LIVE_SEND_FAILED";
        this.notify();
      }
      return;
    }
    if (this.state === "connecting") this.armSetup();
    this.notify();
  }

  private offered(options: LiveStartOptions): boolean {
    return options.current && options.foreground && (options.features ?? []).includes("live_v1");
  }

  private async askPermission(): Promise<boolean> {
    try {
      return (await this.audio.permission()) === true;
    } catch {
      return false;
    }
  }

  private startFrame(options: LiveStartOptions): LiveStartFrame {
    const frame: LiveStartFrame = { t: "live.start", v: 1, request_id: options.request, audio_caps: { ...INPUT_FORMAT } };
    if (options.locale_hint) frame.locale_hint = options.locale_hint;
    if (options.voice_name) frame.voice_name = options.voice_name;
    if (options.conversation) frame.requested_conversation_id = options.conversation;
    return frame;
  }

  private armSetup(): void {
    this.clearSetup();
    const timer: TimerHandle = this.clock.setTimeout(() => {
      if (this.setup !== timer) return;
      this.setup = null;
      this.end("setup_timeout");
      this.fail("LIVE_SETUP_TIMEOUT");
    }, LIVE_SETUP_TIMEOUT_MS);
    this.setup = timer;
  }

  private clearSetup(): void {
    if (this.setup !== null) this.clock.clearTimeout(this.setup);
    this.setup = null;
  }

  // ---- inbound frames ----

  receive(frame: LiveServerFrame): void {
    if (frame.t === "live.ready" && this.cancelled.has(frame.request_id)) {
      try {
        this.transport.send({
          t: "live.stop",
          v: 1,
          live_session_id: frame.live_session_id,
          connection_epoch: frame.connection_epoch,
          request_id: `${frame.request_id}-cancel`,
          reason: "cancelled_setup",
        });
      } catch {
        // the connection is gone or refuses: the agent's session ends with it
      }
      return;
    }
    if (this.lifecycle.closing) return this.receiveWhileClosing(frame);
    if (this.state === "idle" || this.state === "error") return;
    const verdict = this.lifecycle.receive(frame);
    if (verdict === "ignore") return;
    if (verdict === "ownership") {
      this.end("wrong_conversation");
      return this.fail("LIVE_OWNERSHIP");
    }
    if (frame.t === "live.error") {
      this.header = undefined;
      this.end("server_error");
      return this.fail(frame.reason);
    }
    if (frame.t === "live.closed") {
      this.header = undefined;
      return this.end(frame.reason);
    }
    try {
      if (frame.t === "live.ready") {
        this.ready(frame.live_session_id, frame.connection_epoch, frame.conversation_id);
        return;
      }
      this.takeGeneration(frame);
      this.apply(frame);
    } catch (error) {
      this.end("audio_failure");
      return this.fail(messageOf(error) || "AUDIO_ERROR");
    }
    this.notify();
  }

  private receiveWhileClosing(frame: LiveServerFrame): void {
    const verdict = this.lifecycle.receive(frame);
    if (verdict !== "closed" && verdict !== "error") return;
    const queued = this.queuedStart;
    this.queuedStart = undefined;
    this.lifecycle.end();
    this.state = "idle";
    if (verdict === "error") return this.fail(typeof frame.reason === "string" ? frame.reason : "LIVE_CLOSE_FAILED");
    if (this.cleanupError) this.state = "error";
    else if (queued) {
      this.request = queued.request;
      this.conversation = queued.conversation;
      this.error = "";
      this.lifecycle.start(this.request, this.conversation);
      this.state = "connecting";
      this.armSetup();
    }
    this.notify();
  }

  private ready(sessionId: string, epoch: number, conversation: string): void {
    this.txFrames = 0;
    this.rxFrames = 0;
    const hadHeader = this.header !== undefined;
    if (this.startedAtMs === null) this.startedAtMs = this.clock.now();
    this.clearSetup();
    this.audio.stopCapture();
    this.playback.reset();
    this.header = { v: 1, live_session_id: sessionId, connection_epoch: epoch };
    this.conversation = conversation;
    this.seq = 0;
    this.generation = 0;
    this.response = "";
    this.partial = "";
    this.revisions.user = 0;
    this.revisions.assistant = 0;
    this.state = "ready";
    if ((hadHeader || this.muted !== this.serverMuted) && !this.sendMute()) return;
    if (this.muted) this.state = "muted";
    else this.startCapture();
    this.notify();
  }

  private takeGeneration(frame: LiveServerFrame): void {
    const epoch = frame.generation_epoch;
    const response = frame.response_id;
    if (typeof epoch !== "number" || typeof response !== "string" || response === "" || epoch <= this.generation) return;
    this.generation = epoch;
    this.response = response;
    this.revisions.user = 0;
    this.revisions.assistant = 0;
  }

  private apply(frame: LiveServerFrame): void {
    switch (frame.t) {
      case "live.audio":
        this.rxFrames += 1;
        if (this.interrupted) this.playback.interrupt(frame);
        else if (this.playback.receive(frame) && !this.muted) this.state = "speaking";
        return;
      case "live.interrupt":
        this.playback.interrupt(frame);
        if (frame.reason === "provider_reconnect") this.fence();
        else this.state = this.muted ? "muted" : "listening";
        return;
      case "live.state":
        this.applyState(frame);
        return;
      case "live.transcript": {
        if (frame.revision <= this.revisions[frame.role]) return;
        this.revisions[frame.role] = frame.revision;
        this.partial = `[${frame.status} \u00b7 ${frame.correlation}] ${frame.text}`;
        this.captionText = frame.text;
        this.captionRole = frame.role;
        return;
      }
      case "live.revision":
        this.partial = `[observation \u00b7 revision ${frame.revision} \u00b7 ${frame.disposition} \u00b7 ${frame.input_status} \u00b7 ${frame.correlation}]`;
        return;
      case "live.ack":
      case "live.receipt":
        this.transport.history();
        return;
      case "live.ready":
      case "live.closed":
      case "live.error":
        return;
      default: {
        const unreachable: never = frame;
        throw new Error(`Unknown live frame: ${String((unreachable as { t?: unknown }).t)}`);
      }
    }
  }

  private applyState(frame: LiveStateFrame): void {
    if (TASK_STATES.has(frame.state)) this.applyTask(frame);
    if (frame.state === "reconnecting") this.fence();
    if (frame.state === "generation_complete" && frame.generation_epoch !== undefined && frame.response_id !== undefined) {
      this.playback.complete({ generation_epoch: frame.generation_epoch, response_id: frame.response_id });
    }
    if (frame.state === "turn_complete") this.state = this.muted ? "muted" : "listening";
    if (reportsGap(frame.gap)) this.error = "LIVE_GAP";
  }

  private applyTask(frame: LiveStateFrame): void {
    const finished = frame.state === "task_done" || frame.state === "task_failed";
    this.clearTaskTimer();
    this.daruvaTaskStatus = null;
    if (frame.active_tasks !== undefined) this.activeTasks = frame.active_tasks;
    else if (finished) this.activeTasks = 0;
    else if (frame.state === "task_running") this.activeTasks = 1;
    if (frame.queued_tasks !== undefined) this.queuedTasks = frame.queued_tasks;
    else if (frame.active_tasks === undefined && (finished || frame.state === "task_running")) this.queuedTasks = 0;
    this.awaitingApproval = frame.awaiting_approval === true || frame.state === "task_awaiting_approval";
    this.daruvaTaskStatus = frame.state;
    this.daruvaTaskDetail = frame.detail ?? null;
    if (!finished) return;
    if (this.activeTasks + this.queuedTasks > 0) {
      this.daruvaTaskStatus = this.awaitingApproval ? "task_awaiting_approval" : "task_running";
      return;
    }
    const timer: TimerHandle = this.clock.setTimeout(() => {
      if (this.taskTimer !== timer) return;
      this.taskTimer = null;
      this.daruvaTaskStatus = null;
      this.daruvaTaskDetail = null;
      this.awaitingApproval = false;
      this.notify();
    }, LIVE_TASK_CLEAR_MS);
    this.taskTimer = timer;
  }

  private clearTaskTimer(): void {
    if (this.taskTimer !== null) this.clock.clearTimeout(this.taskTimer);
    this.taskTimer = null;
  }

  /** The agent reconnects to its provider: nothing captured or queued goes on until its next ready. */
  private fence(): void {
    this.token += 1;
    this.audio.stopCapture();
    this.playback.flush();
    this.state = "reconnecting";
  }

  // ---- capture, mute, barge-in ----

  private startCapture(): void {
    if (!this.header || this.muted) return;
    const token = this.token;
    try {
      this.audio.startCapture((frame) => this.captured(token, frame));
    } catch {
      this.end("audio_capture_failed");
      this.fail("AUDIO_CAPTURE_FAILED");
      return;
    }
    this.state = "listening";
  }

  private captured(token: number, frame: PcmFrame): void {
    const header = this.header;
    if (token !== this.token || !header || this.muted || this.interrupted) return;
    if (this.state !== "listening" && this.state !== "speaking") return;
    let out: LiveClientFrame;
    try {
      validatePCM(frame, INPUT_FORMAT.sample_rate);
      out = {
        t: "live.audio",
        ...header,
        ...INPUT_FORMAT,
        seq: this.seq,
        capture_samples: frame.samples.length,
        data_b64: pcm16ToBase64(frame.samples),
      };
    } catch {
      this.end("capture_format");
      this.fail("PCM_FORMAT");
      return;
    }
    this.seq += 1;
    if (!this.sendFrame(out)) return;
    this.txFrames += 1;
    if (this.txFrames === 1 || this.txFrames % 10 === 0) this.notify();
  }

  mute(muted: boolean): void {
    this.muted = muted;
    if (muted) {
      this.inputLevel = 0;
      this.audio.stopCapture();
    }
    if (this.header && this.state !== "reconnecting" && this.state !== "error" && this.sendMute()) {
      if (muted) this.state = "muted";
      else this.startCapture();
    }
    this.notify();
  }

  private sendMute(): boolean {
    const header = this.header;
    if (!header) return false;
    const sent = this.sendFrame({ t: "live.mute", ...header, request_id: `${this.request}-mute-${this.clock.now()}`, muted: this.muted });
    if (sent) this.serverMuted = this.muted;
    return sent;
  }

  interrupt(): void {
    const generation = this.playback.current();
    this.playback.flush();
    if (!generation || !this.header || this.state === "reconnecting") return;
    this.sendFrame({ t: "live.interrupt", ...this.header, ...generation, reason: "local_speech" });
  }

  private routeChanged(event: unknown): void {
    const record = isRecord(event) ? event : undefined;
    switch (record?.type) {
      case "level": {
        const rms = typeof record.rms === "number" && Number.isFinite(record.rms) ? record.rms : 0;
        this.inputLevel = Math.min(1, Math.max(0, rms * 8));
        if (typeof record.tapCallbacks === "number") {
          this.audioDiag = {
            engineRunning: record.engineRunning === true,
            tapCallbacks: record.tapCallbacks,
            sampleRate: typeof record.sampleRate === "number" ? record.sampleRate : 0,
            channels: typeof record.channels === "number" ? record.channels : 0,
            aecActive: record.aecActive !== false,
          };
        }
        break;
      }
      case "route":
        this.route = record;
        break;
      case "interruption":
        this.interrupted = record.phase === "began";
        if (this.interrupted) this.interrupt();
        break;
      default: {
        const reason = record?.reason;
        this.end("route_change");
        this.fail(typeof reason === "string" && reason !== "" ? reason : "AUDIO_ROUTE_CHANGED");
        return;
      }
    }
    this.notify();
  }

  // ---- application and connection ----

  appState(state: string): void {
    this.foreground = state === "active" || state === "inactive";
    if (this.foreground || this.header) return;
    if ((this.state !== "idle" && this.state !== "error" && this.state !== "closing") || this.pendingStart) this.end("background");
  }

  disconnected(): void {
    this.clearDisplay();
    this.pendingStart = undefined;
    this.queuedStart = undefined;
    this.header = undefined;
    this.lifecycle.end();
    if (this.state === "idle") return this.notify();
    this.end("disconnected");
    this.error = this.cleanupError ? `LIVE_GAP; ${this.cleanupError}` : "LIVE_GAP";
    this.notify();
  }

  // ---- end ----

  end(reason = "user"): void {
    this.clearDisplay();
    this.pendingStart = undefined;
    if (this.cleanupError && !this.header) {
      this.token += 1;
      this.queuedStart = undefined;
      this.clearSetup();
      if (this.cleanUp(reason === "user")) {
        this.error = "";
        this.state = this.lifecycle.closing ? "closing" : "idle";
      } else {
        this.state = "error";
      }
      return this.notify();
    }
    if (this.lifecycle.closing) {
      this.token += 1;
      if (this.queuedStart) {
        this.queuedStart = undefined;
        const header = this.lifecycle.header;
        if (header) {
          this.sendFrame({ t: "live.stop", ...header, request_id: `${this.request}-cancel-restart`, reason: "cancel_pending_start" });
        }
      }
      return;
    }
    if (this.state === "connecting" && !this.header && this.request) this.remember(this.request);
    const header = this.header;
    this.header = undefined;
    this.token += 1;
    this.clearSetup();
    this.state = "closing";
    if (header) this.lifecycle.stop({ t: "live.stop", ...header });
    else this.lifecycle.end();
    const cleaned = this.cleanUp(reason === "user");
    this.partial = "";
    this.serverMuted = false;
    this.daruvaTaskStatus = null;
    this.daruvaTaskDetail = null;
    this.interrupted = false;
    this.state = !cleaned ? "error" : header ? "closing" : "idle";
    this.notify();
    if (!header) return;
    try {
      this.transport.send({ t: "live.stop", ...header, request_id: `${this.request}-stop`, reason });
    } catch (error) {
      this.fail(messageOf(error) || "LIVE_STOP_FAILED");
    }
  }

  private remember(request: string): void {
    this.cancelled.delete(request);
    this.cancelled.add(request);
    while (this.cancelled.size > LIVE_CANCELLED_LIMIT) {
      const oldest = this.cancelled.values().next().value as string;
      this.cancelled.delete(oldest);
    }
  }

  /** Stops capture, resets playback and releases the port, each tried even when one before threw. */
  private cleanUp(force: boolean): boolean {
    if (this.cleanupError && !force) return false;
    const steps = [() => this.audio.stopCapture(), () => this.playback.reset(), () => this.audio.release()];
    let failure: { error: unknown } | undefined;
    for (const step of steps) {
      try {
        step();
      } catch (error) {
        failure ??= { error };
      }
    }
    if (failure) {
      this.cleanupError = messageOf(failure.error) || "AUDIO_CLEANUP_FAILED";
      this.state = "error";
      this.error = this.cleanupError;
      return false;
    }
    this.cleanupError = "";
    return true;
  }

  private fail(code: string): void {
    this.clearDisplay();
    this.pendingStart = undefined;
    this.queuedStart = undefined;
    this.header = undefined;
    this.token += 1;
    this.lifecycle.end();
    this.clearSetup();
    this.cleanUp(false);
    this.state = "error";
    this.error = this.cleanupError ? `${code}; ${this.cleanupError}` : code;
    this.notify();
  }

  private clearDisplay(): void {
    this.clearTaskTimer();
    this.daruvaTaskStatus = null;
    this.daruvaTaskDetail = null;
    this.activeTasks = 0;
    this.queuedTasks = 0;
    this.awaitingApproval = false;
    this.captionText = "";
    this.captionRole = null;
    this.startedAtMs = null;
    this.interrupted = false;
    this.inputLevel = 0;
    this.txFrames = 0;
    this.rxFrames = 0;
    this.audioDiag = null;
  }

  /** Sends one frame; a refusal fails the call with its code. */
  private sendFrame(frame: LiveClientFrame): boolean {
    try {
      this.transport.send(frame);
      return true;
    } catch (error) {
      this.fail(messageOf(error) || "LIVE_SEND_FAILED");
      return false;
    }
  }

  private notify(): void {
    this.onChange?.();
  }
}
