// Ties an `Outbox` to one agent's connection: what the socket reports drives the queue
// (`outboxReceive`, called by the agent's receive step), and the queue sends through the socket.
// The pool makes one per slot and releases it with the slot; the active agent's is its slot's.
import { runBackgroundTask } from "../../connection/transfers/archiveTransfers";
import { welcomeFeatures, type WireAttachment } from "../../connection/protocol/frames";
import type { AgentConnection } from "../../connection/agentConnection";
import type { SocketEvent } from "../../connection/socketTypes";
import { readFileAsBase64 } from "../../connection/transfers/uploads";
import { INLINE_LIMIT, Outbox, type OutboxEntry, type OutboxStorage } from "./outbox";

const REJECTING_CODES = new Set(["bad_message", "bad_attachment", "owner_required", "forbidden"]);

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

/**
 * The outbox of one agent's slot, sending through the socket, over the socket's key-value port
 * unless another storage is given, opened at once. It hears the socket only through the agent's
 * receive step (`outboxReceive`).
 */
export function createDeviceOutbox(deviceId: string, socket: AgentConnection, storage: OutboxStorage = socket.ports.kv): Outbox {
  const outbox = new Outbox({
    storage,
    now: () => socket.clock.now(),
    status: async (ids) => {
      const { accepted, unknown } = await socket.requestMessageStatus(ids);
      return { accepted, unknown };
    },
    send: (entry, mark) => runBackgroundTask("orv-upload", () => sendEntry(socket, entry, mark)),
  });
  outbox.open(deviceId).catch(warn("open"));
  return outbox;
}

export function disposeDeviceOutbox(outbox: Outbox): void {
  outbox.disconnect();
}
