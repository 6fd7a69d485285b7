// The main window's one live voice call: starting and ending it, the window-level flags around it,
// and the `VoiceCallView` the call pill and overlay draw.
//
// The window wires it in four places: the header's call button and the tray's "orv://live-voice"
// event call `toggle`; lock now and the window going away call `end`; the pill and overlay read
// `view(now)` and call the session through the props built from it. `DesktopApp` passes the
// dependencies below (lock state, online check, the pool's live-call ownership, the alert strip,
// the settings' voice mode and hot key, the agent's welcome features and name).
//
// Two kinds of redraw: `deps.redraw` redraws the window and runs only when the window's own flags
// change (a call made or ended, overlay, hold-to-talk, the call-active flag); the call components
// subscribe with `subscribe` and alone redraw on the session's changes (levels every 20 ms) and on
// the once-a-second tick that runs the duration while a call exists.
import type { Clock, TimerHandle } from "../../connection/platform/clock";
import type { LiveVoiceCall } from "./liveVoiceCall";
import type { LiveVoiceMode } from "../settings/desktopSettings";
import type { LiveVoiceState } from "./liveVoice";

export interface VoiceCallView {
  status: "idle" | "connecting" | "listening" | "speaking" | "muted" | "error";
  mode: LiveVoiceMode;
  agentId: string | null;
  agentName: string | null;
  muted: boolean;
  pttActive: boolean;
  pttHotkey: string;
  inputRms: number;
  outputRms: number;
  aecEnabled: boolean;
  durationSec: number;
  error?: string;
}

export const OFFLINE_CALL_ALERT = "Для звонка подключите агента";

export interface CallControlDeps {
  locked(): boolean;
  activeAgentId(): string | null;
  isOnline(agentId: string): boolean;
  acquireLiveVoice(agentId: string): boolean;
  releaseLiveVoice(agentId: string): void;
  showAlert(text: string): void;
  features(agentId: string): readonly string[] | undefined;
  agentName(agentId: string): string | null;
  mode(): LiveVoiceMode;
  pttHotkey(): string;
  randomUUID(): string;
  /** Builds the call (`createLiveVoiceCall` with the window's dependencies). */
  createCall(agentId: string, onChange: () => void, captureGate: () => boolean): LiveVoiceCall;
  /** Asks the window to redraw. */
  redraw(): void;
  clock: Clock;
}

export const CALL_TICK_MS = 1000;

const INACTIVE: ReadonlySet<LiveVoiceState> = new Set<LiveVoiceState>(["idle", "error", "closing"]);

export class CallControl {
  call: LiveVoiceCall | null = null;
  overlayOpen = false;
  pttHeld = false;
  changes = 0;
  private readonly listeners = new Set<() => void>();
  private tick: TimerHandle | null = null;
  private wasActive = false;

  constructor(private readonly deps: CallControlDeps) {}

  /** The call components' redraw; returns its unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** A call exists and its session is neither idle, failed nor closing. */
  get active(): boolean {
    return this.call !== null && !INACTIVE.has(this.call.voice.state);
  }

  toggle(): void {
    const deps = this.deps;
    if (deps.locked()) return;
    if (this.call) {
      this.setOverlay(true);
      return;
    }
    const agentId = deps.activeAgentId();
    if (agentId === null || !deps.isOnline(agentId)) {
      deps.showAlert(OFFLINE_CALL_ALERT);
      return;
    }
    if (!deps.acquireLiveVoice(agentId)) return;
    let call: LiveVoiceCall;
    try {
      call = deps.createCall(
        agentId,
        () => this.sessionChanged(),
        () => deps.mode() === "hands-free" || this.pttHeld,
      );
    } catch (error) {
      // nothing was made: the ownership goes back and the reason shows in the alert strip
      deps.releaseLiveVoice(agentId);
      deps.showAlert(error instanceof Error && error.message ? error.message : String(error));
      return;
    }
    this.call = call;
    this.overlayOpen = true;
    this.tick = deps.clock.setInterval(() => this.emit(), CALL_TICK_MS);
    void call.voice.start({ current: true, foreground: true, features: deps.features(agentId), request: deps.randomUUID() });
    this.windowChanged();
  }

  end(): void {
    const call = this.call;
    if (call) call.stop();
    if (this.tick !== null) this.deps.clock.clearInterval(this.tick);
    this.tick = null;
    this.call = null;
    this.pttHeld = false;
    this.overlayOpen = false;
    this.windowChanged();
  }

  setOverlay(open: boolean): void {
    this.overlayOpen = open;
    this.windowChanged();
  }

  setPtt(active: boolean): void {
    this.pttHeld = active;
    this.windowChanged();
  }

  private sessionChanged(): void {
    this.changes += 1;
    if (this.active !== this.wasActive) this.windowChanged();
    else this.emit();
  }

  private windowChanged(): void {
    this.wasActive = this.active;
    this.deps.redraw();
    this.emit();
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener();
  }

  toggleMute(): void {
    const voice = this.call?.voice;
    if (voice) voice.mute(!voice.muted);
  }

  bargeIn(): void {
    this.call?.voice.interrupt();
  }

  view(nowMs: number): VoiceCallView {
    const deps = this.deps;
    const call = this.call;
    const base = { mode: deps.mode(), pttActive: this.pttHeld, pttHotkey: deps.pttHotkey(), outputRms: 0 };
    if (!call) {
      return { ...base, status: "idle", agentId: null, agentName: null, muted: false, inputRms: 0, aecEnabled: false, durationSec: 0 };
    }
    const voice = call.voice;
    const state = voice.state;
    const status: VoiceCallView["status"] = state === "error" || state === "muted" || state === "speaking" || state === "listening" ? state : "connecting";
    return {
      ...base,
      status,
      agentId: call.id,
      agentName: deps.agentName(call.id),
      muted: voice.muted,
      inputRms: voice.inputLevel,
      aecEnabled: voice.audioDiag?.aecActive === true,
      durationSec: voice.startedAtMs === null ? 0 : Math.max(0, Math.floor((nowMs - voice.startedAtMs) / 1000)),
      error: voice.error,
    };
  }
}
