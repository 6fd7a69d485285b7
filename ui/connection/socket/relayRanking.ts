// Ranking of relay alternatives by measured round trip: every relay gets a short-lived probe
// connection at the same time; the ones that answer are ordered by their best sample plus the
// agent's own round trip to the relay.
import { relayProbeUrl, type RelayRoute } from "../agents/serverUrls";
import { systemClock, type Clock } from "../platform/clock";
import type { WebSocketFactory, WebSocketLike } from "../platform/webSocket";

export const RELAY_PROBE_TIMEOUT_MS = 1500;
export const RELAY_PROBE_SAMPLES = 2;
export const DEFAULT_SERVER_RTT_MS = 150;

/**
 * Measures the round trip to a relay on a probe connection: sends "0", then the number of samples
 * so far after every answer, until two answers, the time limit, an error or a close. Resolves
 * with the smallest sample, or null without one; never rejects.
 */
export function probeRelay(url: string, timeoutMs: number, webSocketFactory: WebSocketFactory, clock: Clock = systemClock): Promise<number | null> {
  return new Promise((resolve) => {
    let socket: WebSocketLike;
    try {
      socket = webSocketFactory(relayProbeUrl(url));
    } catch {
      resolve(null);
      return;
    }
    const samples: number[] = [];
    let sentAt: number | null = null;
    let ended = false;

    const end = () => {
      if (ended) return;
      ended = true;
      clock.clearTimeout(timer);
      socket.onopen = null;
      socket.onmessage = null;
      socket.onerror = null;
      socket.onclose = null;
      try {
        socket.close();
      } catch {
        // The probe is over either way.
      }
      resolve(samples.length > 0 ? Math.min(...samples) : null);
    };
    const send = () => {
      sentAt = clock.now();
      try {
        socket.send(String(samples.length));
      } catch {
        end();
      }
    };
    const timer = clock.setTimeout(end, timeoutMs);

    socket.onopen = () => send();
    socket.onmessage = () => {
      // A relay speaks only when spoken to; anything before the first send measures nothing.
      if (sentAt === null) return;
      samples.push(clock.now() - sentAt);
      if (samples.length >= RELAY_PROBE_SAMPLES) end();
      else send();
    };
    socket.onerror = end;
    socket.onclose = end;
  });
}

export interface RankRelaysOptions {
  clock?: Clock;
  /** Where the per-relay line goes; the console by default. */
  log?: (...parts: unknown[]) => void;
}

/** Probes every relay at once and returns the URLs of those that answered, best first. */
export async function rankRelays(relays: readonly RelayRoute[], webSocketFactory: WebSocketFactory, options: RankRelaysOptions = {}): Promise<string[]> {
  if (!Array.isArray(relays)) throw new TypeError("rankRelays: relays must be a list");
  const clock = options.clock ?? systemClock;
  const log = options.log ?? ((...parts: unknown[]) => console.log(...parts));
  const samples = await Promise.all(relays.map((relay) => probeRelay(relay.url, RELAY_PROBE_TIMEOUT_MS, webSocketFactory, clock)));
  const scored: { url: string; score: number }[] = [];
  relays.forEach((relay, index) => {
    const best = samples[index];
    if (best === null || best === undefined) return;
    const server = typeof relay.server_rtt_ms === "number" ? relay.server_rtt_ms : null;
    const score = best + (server ?? DEFAULT_SERVER_RTT_MS);
    log("[Orv] relay probe", relay.url.split("?")[0], JSON.stringify({ phoneRtt: best, server, total: score }));
    scored.push({ url: relay.url, score });
  });
  // Array.prototype.sort is stable: equal scores keep the announced order.
  return scored.sort((a, b) => a.score - b.score).map((entry) => entry.url);
}
