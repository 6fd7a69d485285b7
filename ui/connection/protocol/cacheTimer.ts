// The countdown of the agent's prompt cache, derived from its "state" and "typing" frames.

export interface CacheTimerInfo {
  provider: string;
  ttl_sec: number;
  last_activity_ts: number;
  expires_at: number;
  server_now: number;
  exact: boolean;
}

export interface CacheTimerSnapshot {
  timer: CacheTimerInfo;
  provider: string;
  /** Local time in seconds minus the agent's clock, taken when the frame was read. */
  clockOffsetSec: number;
  typing: boolean;
}

const LOCAL_PROVIDERS = ["ollama", "vllm", "local", "llama", "lmstudio"];

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The countdown a state frame announces, or null when it announces none the user can rely on. */
export function receiveCacheTimer(frame: Record<string, unknown>, nowMs: number): CacheTimerSnapshot | null {
  const raw = frame.cache_timer;
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return null;
  const timer = raw as Record<string, unknown>;
  const provider = frame.provider;
  if (typeof provider !== "string" || provider === "") return null;
  if (timer.provider !== provider) return null;
  const lower = provider.toLowerCase();
  if (LOCAL_PROVIDERS.some((name) => lower.includes(name))) return null;
  const { ttl_sec, last_activity_ts, expires_at, server_now, exact } = timer;
  if (!finite(ttl_sec) || !finite(last_activity_ts) || !finite(expires_at) || !finite(server_now) || !finite(nowMs)) {
    return null;
  }
  if (ttl_sec <= 0 || typeof exact !== "boolean") return null;
  return {
    timer: { ...(timer as unknown as CacheTimerInfo) },
    provider,
    clockOffsetSec: nowMs / 1000 - server_now,
    typing: false,
  };
}

/** When typing ends, the countdown restarts from the full time to live on the agent's clock. */
export function updateCacheTyping(snapshot: CacheTimerSnapshot | null, typing: boolean, nowMs: number): CacheTimerSnapshot | null {
  if (snapshot === null) return null;
  let timer = snapshot.timer;
  if (snapshot.typing && !typing) {
    timer = { ...timer, expires_at: nowMs / 1000 - snapshot.clockOffsetSec + timer.ttl_sec };
  }
  return { ...snapshot, timer, typing };
}
