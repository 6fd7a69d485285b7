// `orvSocket` stands for the active agent's connection: every member read, call or write goes to
// the socket that is active at that moment, and its subscriptions follow the active agent. Until a
// resolver is installed (and whenever it names none) the module's standalone socket stands in.
import type { AgentConnection } from "./agentConnection";
import { OrvSocket } from "./orvSocket";
import type { RttListener, SocketListener, Unsubscribe } from "./socketTypes";

export type ActiveSocketResolver = () => AgentConnection | null | undefined;

interface ProxyEntry<L> {
  listener: L;
  target: AgentConnection;
  end: Unsubscribe;
}

/** The module-level connection: no store (legacy single-agent keys), the platform's WebSocket. */
export const standaloneOrvSocket = new OrvSocket();

let resolver: ActiveSocketResolver | null = null;
const eventEntries: ProxyEntry<SocketListener>[] = [];
const rttEntries: ProxyEntry<RttListener>[] = [];

export function activeSocket(): AgentConnection {
  return resolver?.() ?? standaloneOrvSocket;
}

function removeEntry<L>(entries: ProxyEntry<L>[], entry: ProxyEntry<L>): void {
  const index = entries.indexOf(entry);
  if (index >= 0) entries.splice(index, 1);
}

function subscribeEvents(listener: SocketListener): Unsubscribe {
  if (typeof listener !== "function") throw new TypeError("listener must be a function");
  const target = activeSocket();
  const entry: ProxyEntry<SocketListener> = { listener, target, end: target.subscribe(listener) };
  eventEntries.push(entry);
  listener({ type: "cache_timer", snapshot: target.getCacheTimerSnapshot() });
  return () => {
    entry.end();
    removeEntry(eventEntries, entry);
  };
}

function subscribeRtt(listener: RttListener): Unsubscribe {
  if (typeof listener !== "function") throw new TypeError("listener must be a function");
  const target = activeSocket();
  const entry: ProxyEntry<RttListener> = { listener, target, end: target.subscribeRtt(listener) };
  rttEntries.push(entry);
  return () => {
    entry.end();
    removeEntry(rttEntries, entry);
  };
}

/** Moves every proxy subscription to the socket that is active now, in the order they were made. */
export function refreshActiveSocketDelegate(): void {
  const target = activeSocket();
  for (const entry of [...eventEntries]) {
    if (entry.target === target) continue;
    entry.end();
    entry.target = target;
    entry.end = target.subscribe(entry.listener);
    entry.listener({ type: "cache_timer", snapshot: target.getCacheTimerSnapshot() });
  }
  for (const entry of [...rttEntries]) {
    if (entry.target === target) continue;
    entry.end();
    entry.target = target;
    entry.end = target.subscribeRtt(entry.listener);
  }
}

export function registerActiveSocketDelegate(next: ActiveSocketResolver): void {
  if (typeof next !== "function") throw new TypeError("resolver must be a function");
  resolver = next;
  refreshActiveSocketDelegate();
}

/** Members are looked up on the active socket at every read; operations again at every call. */
export const orvSocket: OrvSocket = new Proxy(Object.create(null) as OrvSocket, {
  get(_shell, member) {
    if (member === "subscribe") return subscribeEvents;
    if (member === "subscribeRtt") return subscribeRtt;
    const target = activeSocket();
    const value: unknown = Reflect.get(target, member, target);
    if (typeof value !== "function") return value;
    if (!resolver) return (value as (...args: unknown[]) => unknown).bind(standaloneOrvSocket);
    return (...args: unknown[]) => {
      const now = activeSocket();
      const operation = Reflect.get(now, member, now) as (...args: unknown[]) => unknown;
      return operation.apply(now, args);
    };
  },
  set(_shell, member, value) {
    const target = activeSocket();
    return Reflect.set(target, member, value, target);
  },
  has(_shell, member) {
    return member in activeSocket();
  },
});
