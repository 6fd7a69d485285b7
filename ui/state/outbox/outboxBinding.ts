// Ties an `Outbox` to one agent's connection: what the socket reports drives the queue
// (`outboxReceive`, called by the agent's receive step), and the queue sends through the socket.
// Also the per-slot outboxes the pool makes and releases, the outbox of the active agent (a resolver
// the pool installs, a proxy and its listeners) and the standalone one, which listens by itself.
import { standaloneOrvSocket } from "../../connection/activeSocket";
import { runBackgroundTask } from "../../connection/transfers/archiveTransfers";
import { welcomeFeatures, type WireAttachment } from "../../connection/protocol/frames";
import type { AgentConnection } from "../../connection/agentConnection";
import type { SocketEvent, Unsubscribe } from "../../connection/socketTypes";
import { readFileAsBase64 } from "../../connection/transfers/uploads";
import { INLINE_LIMIT, Outbox, type OutboxEntry, type OutboxStorage } from "./outbox";

export type OutboxListener = (entries: readonly OutboxEntry[]) => void;

const REJECTING_CODES = new Set(["bad_message", "bad_attachment", "owner_required", "forbidden"]);

// The listeners of each outbox made here, which the active outbox's followers move between.
const listenersOf = new WeakMap<Outbox, Set<OutboxListener>>();

function warn(what: string): (error: unknown) => void {
  return (error) => console.warn(`outbox: ${what} failed`, error);
}

/** Sends one entry: its voice file and small files inline, larger files uploaded first. */
async function sendEntry(socket: AgentConnection, entry: OutboxEntry, mark: () => void): Promise<void> {
  const m = entry.message;
  const inline: WireAttachment[] = [];
  const uploadIds: string[] = [];
  if (m.kind === "voice" && m.audioUri) {
    inline.push({
      name: `voice-${m.id}.m4a`,
      mime: "audio/mp4",
      kind: "voice",
      duration_ms: m.durationMs ?? 0,
      data_b64: await readFileAsBase64(socket.files, m.audioUri),
    });
  }
  for (const file of entry.files) {
    if (file.size < INLINE_LIMIT) {
      inline.push({ name: file.name, mime: file.mime, data_b64: await readFileAsBase64(socket.files, file.uri) });
    } else {
      uploadIds.push(await socket.uploadLargeFile(file.uri, file.name, file.mime, file.size));
    }
  }
  if (socket.getState() !== "connected") throw new Error("not_connected");
  mark();
  socket.sendMessage(m.content, inline, uploadIds, m.replyTo, m.id);
}

/** What one event of the agent's connection does to its outbox; `deviceId` is the agent's, when known. */
export function outboxReceive(outbox: Outbox, event: SocketEvent, deviceId: string | undefined): void {
  switch (event.type) {
    case "welcome": {
      const id = event.frame.device_id;
      if (id === undefined || (deviceId !== undefined && id !== deviceId)) return;
      const idempotent = welcomeFeatures(event.frame).includes("outbox_v1");
      outbox
        .open(id)
        .then(() => outbox.connect(idempotent))
        .catch(warn("connect"));
      return;
    }
    case "background_capability":
      if (event.frame.available === true) outbox.flush(true).catch(warn("flush"));
      return;
    case "state":
      if (event.state !== "connected") outbox.disconnect();
      return;
    case "ack":
      outbox.ack(event.frame.id).catch(warn("ack"));
      return;
    case "error": {
      const code = event.frame.code;
      if (typeof code !== "string" || !REJECTING_CODES.has(code)) return;
      const named = typeof event.frame.id === "string" ? event.frame.id : undefined;
      const id = named ?? outbox.getEntries().find((entry) => entry.message.status === "sending" && entry.attempted)?.message.id;
      const rejected = id === undefined ? Promise.resolve() : outbox.reject(id);
      rejected.then(() => outbox.flush()).catch(warn("reject"));
      return;
    }
    default:
      return;
  }
}

/** An outbox sending through the socket; `outboxReceive` feeds it the socket's events. */
function outboxSendingThrough(socket: AgentConnection, storage: OutboxStorage, now?: () => number): Outbox {
  const listeners = new Set<OutboxListener>();
  const outbox = new Outbox({
    storage,
    now,
    changed: (entries) => {
      for (const listener of [...listeners]) listener(entries);
    },
    status: async (ids) => {
      const { accepted, unknown } = await socket.requestMessageStatus(ids);
      return { accepted, unknown };
    },
    send: (entry, mark) => runBackgroundTask("orv-upload", () => sendEntry(socket, entry, mark)),
  });
  listenersOf.set(outbox, listeners);
  return outbox;
}

/**
 * The outbox of one agent's slot, over the socket's key-value port unless another storage is given,
 * opened at once. It hears the socket only through the agent's receive step (`outboxReceive`).
 */
export function createDeviceOutbox(deviceId: string, socket: AgentConnection, storage: OutboxStorage = socket.ports.kv): Outbox {
  const outbox = outboxSendingThrough(socket, storage, () => socket.clock.now());
  outbox.open(deviceId).catch(warn("open"));
  return outbox;
}

export function disposeDeviceOutbox(outbox: Outbox): void {
  listenersOf.get(outbox)?.clear();
  listenersOf.delete(outbox);
  outbox.disconnect();
}

// ---- the active agent's outbox ----

export type SlotOutboxResolver = (deviceId: string) => Outbox | null | undefined;

let slotResolver: SlotOutboxResolver | null = null;
const activeListeners = new Map<OutboxListener, Outbox>();

/** Stands in while no pool names an active outbox; opens only when the standalone socket is welcomed. */
export const standaloneOutbox: Outbox = outboxSendingThrough(standaloneOrvSocket, {
  getItem: (key) => standaloneOrvSocket.ports.kv.getItem(key),
  setItem: (key, value) => standaloneOrvSocket.ports.kv.setItem(key, value),
});
standaloneOrvSocket.subscribe((event) => outboxReceive(standaloneOutbox, event, undefined));

export function activeOutbox(): Outbox {
  return slotResolver?.("") ?? standaloneOutbox;
}

export function slotOutbox(deviceId: string): Outbox | null {
  return slotResolver?.(deviceId) ?? null;
}

export function registerSlotOutboxResolver(resolver: SlotOutboxResolver): void {
  if (typeof resolver !== "function") throw new TypeError("resolver must be a function");
  slotResolver = resolver;
  refreshActiveOutboxDelegate();
}

function listenerSetOf(outbox: Outbox): Set<OutboxListener> | undefined {
  return listenersOf.get(outbox);
}

/** Moves every active-outbox listener to the outbox that is active now and tells it that queue. */
export function refreshActiveOutboxDelegate(): void {
  const current = activeOutbox();
  for (const [listener, outbox] of [...activeListeners]) {
    if (outbox === current) continue;
    listenerSetOf(outbox)?.delete(listener);
    listenerSetOf(current)?.add(listener);
    activeListeners.set(listener, current);
    listener(current.getEntries());
  }
}

/** Follows the active agent's outbox; called with its entries after every change. */
export function subscribeActiveOutbox(listener: OutboxListener): Unsubscribe {
  if (typeof listener !== "function") throw new TypeError("listener must be a function");
  const current = activeOutbox();
  listenerSetOf(current)?.add(listener);
  activeListeners.set(listener, current);
  return () => {
    const outbox = activeListeners.get(listener);
    if (outbox) listenerSetOf(outbox)?.delete(listener);
    activeListeners.delete(listener);
  };
}

/** Every member read and call goes to the active outbox at the moment of use. */
export const activeOutboxProxy: Outbox = new Proxy(Object.create(null) as Outbox, {
  get(_shell, member) {
    const target = activeOutbox();
    const value: unknown = Reflect.get(target, member, target);
    if (typeof value !== "function") return value;
    return (...args: unknown[]) => {
      const now = activeOutbox();
      return (Reflect.get(now, member, now) as (...a: unknown[]) => unknown).apply(now, args);
    };
  },
  has(_shell, member) {
    return member in activeOutbox();
  },
});
