// The quick-launcher window's side of the channel: the agent list the main window announces, and each
// request handed to the main window, settled once by its answer or by a silence of 30 s (a receipt
// from the main window, sent while a slow send runs, restarts that wait).
import type { Clock, TimerHandle } from "../../connection/platform/clock";
import type { LauncherChannel, QuickLauncherRequest } from "./launcherMessages";
import type { AgentSummary } from "../viewRecords";

export const LAUNCHER_ANSWER_TIMEOUT_MS = 30_000;
export const NO_MAIN_WINDOW_ERROR = "Нет подтверждения главного окна";

export interface LauncherSessionDeps {
  channel: LauncherChannel;
  clock: Clock;
  randomUUID(): string;
}

export interface LauncherSnapshot {
  agents: AgentSummary[];
  /** The failure of the last request; empty after a success. */
  error: string;
}

export class QuickLauncherSession {
  private snapshot: LauncherSnapshot = { agents: [], error: "" };
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: LauncherSessionDeps) {}

  getSnapshot(): LauncherSnapshot {
    return this.snapshot;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Follows the main window's agent list and asks for it once; answers the stop. */
  start(): () => void {
    const unsubscribe = this.deps.channel.subscribe((message) => {
      if ("type" in message && message.type === "agents") this.update({ agents: message.agents });
    });
    this.deps.channel.post({ type: "list" });
    return unsubscribe;
  }

  /** Hands one request to the main window; fails with the text the alert shows. */
  submit(payload: QuickLauncherRequest): Promise<void> {
    const { channel, clock } = this.deps;
    const req = this.deps.randomUUID();
    return new Promise<void>((resolve, reject) => {
      let timer: TimerHandle = null;
      let settled = false;
      let unsubscribe = () => {};
      const settle = (error: string | undefined) => {
        if (settled) return;
        settled = true;
        clock.clearTimeout(timer);
        unsubscribe();
        this.update({ error: error ?? "" });
        if (error === undefined) resolve();
        else reject(new Error(error));
      };
      const arm = () => {
        clock.clearTimeout(timer);
        timer = clock.setTimeout(() => settle(NO_MAIN_WINDOW_ERROR), LAUNCHER_ANSWER_TIMEOUT_MS);
      };
      unsubscribe = channel.subscribe((message) => {
        if ("type" in message || message.req !== req || settled) return;
        if ("accepted" in message) arm();
        else settle(message.error);
      });
      arm();
      channel.post({ type: "send", req, payload });
    });
  }

  private update(change: Partial<LauncherSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
