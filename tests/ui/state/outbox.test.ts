import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import {
  ACK_RETRY_MS,
  MEDIA_ACK_RETRY_MS,
  OFFLINE_FAILURE_MS,
  Outbox,
  permanentSendError,
  type MessageStatusAnswer,
  type OutboxEntry,
} from "../../../ui/state/outbox/outbox";

function text(id: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return { id, role: "user", kind: "text", content: `text ${id}`, createdAt: "", ...extra } as ChatMessage;
}

/** An outbox over a memory storage, a hand clock, a recording send and a scripted status. */
function fixture(options: { failWrites?: Set<number>; status?: (ids: string[]) => MessageStatusAnswer; sendError?: () => unknown } = {}) {
  let now = 1_000_000;
  const stored = new Map<string, string>();
  const writes: string[] = [];
  let writeCount = 0;
  const sent: string[] = [];
  const statusAsked: string[][] = [];
  const outbox = new Outbox({
    now: () => now,
    storage: {
      getItem: async (key) => stored.get(key) ?? null,
      setItem: async (key, value) => {
        writeCount += 1;
        await Promise.resolve();
        if (options.failWrites?.has(writeCount)) throw new Error("disk_full");
        stored.set(key, value);
        writes.push(value);
      },
      removeItem: async (key) => void stored.delete(key),
    },
    status: async (ids) => {
      statusAsked.push(ids);
      return options.status ? options.status(ids) : { accepted: [], unknown: ids };
    },
    send: async (entry, mark) => {
      const error = options.sendError?.();
      if (error) throw error;
      mark();
      sent.push(entry.message.id);
    },
  });
  const entries = (): OutboxEntry[] => outbox.getEntries();
  const statusOf = (id: string) => entries().find((e) => e.message.id === id)?.message.status;
  return {
    outbox,
    stored,
    writes,
    sent,
    statusAsked,
    entries,
    statusOf,
    advance: (ms: number) => {
      now += ms;
    },
    key: "orv.outbox.v1.dev1",
  };
}

describe("outbox entry states", () => {
  it("enqueue before any open fails with outbox_not_ready", async () => {
    const f = fixture();
    await expect(f.outbox.enqueue(text("a"))).rejects.toThrow("outbox_not_ready");
  });

  it.each([
    { name: "text", message: text("a"), files: [], windowMs: ACK_RETRY_MS },
    { name: "voice", message: text("a", { kind: "voice" }), files: [], windowMs: MEDIA_ACK_RETRY_MS },
    { name: "file", message: text("a"), files: [{ uri: "/f", name: "f", mime: "text/plain", size: 3 }], windowMs: MEDIA_ACK_RETRY_MS },
  ])("non-idempotent $name entry: sent once, failed only after its window, then the next goes", async ({ message, files, windowMs }) => {
    const f = fixture();
    await f.outbox.open("dev1");
    await f.outbox.connect(false);
    await f.outbox.enqueue(message, files);
    await f.outbox.enqueue(text("b"));
    expect(f.sent).toEqual(["a"]);
    f.advance(windowMs - 1);
    await f.outbox.flush(true);
    expect(f.sent).toEqual(["a"]);
    expect(f.statusOf("a")).toBe("sending");
    f.advance(1);
    await f.outbox.flush();
    expect(f.statusOf("a")).toBe("failed");
    expect(f.sent).toEqual(["a", "b"]);
  });

  it("idempotent server: a forced pass reconciles, drops accepted ids and resends the first unknown at once", async () => {
    const f = fixture({ status: (ids) => ({ accepted: ids.filter((id) => id === "a"), unknown: ids.filter((id) => id !== "a") }) });
    await f.outbox.open("dev1");
    await f.outbox.enqueue(text("a"));
    await f.outbox.enqueue(text("b"));
    await f.outbox.connect(true);
    expect(f.statusAsked[0]).toEqual(["a", "b"]);
    expect(f.entries().map((e) => e.message.id)).toEqual(["b"]);
    expect(f.sent).toEqual(["b"]);
    // unforced pass inside the window: nothing; after it: the same id again
    await f.outbox.flush();
    expect(f.sent).toEqual(["b"]);
    f.advance(ACK_RETRY_MS);
    await f.outbox.flush();
    expect(f.sent).toEqual(["b", "b"]);
  });

  it.each([
    { waitedMs: OFFLINE_FAILURE_MS, status: "sending" },
    { waitedMs: OFFLINE_FAILURE_MS + 1, status: "failed" },
  ])("offline for $waitedMs ms: $status at the next connect", async ({ waitedMs, status }) => {
    const f = fixture();
    await f.outbox.open("dev1");
    await f.outbox.enqueue(text("a"));
    f.advance(waitedMs);
    await f.outbox.connect(false);
    expect(f.statusOf("a")).toBe(status);
    expect(f.sent).toEqual(status === "sending" ? ["a"] : []);
  });

  it("ack of a queued id reports it sent once then removes it; an unknown id changes nothing", async () => {
    const f = fixture();
    await f.outbox.open("dev1");
    await f.outbox.connect(false);
    await f.outbox.enqueue(text("a"));
    const writesBefore = f.writes.length;
    await f.outbox.ack("zzz");
    expect(f.writes.length).toBe(writesBefore);
    await f.outbox.ack("a");
    expect(f.entries()).toEqual([]);
    expect(JSON.parse(f.stored.get(f.key)!)).toEqual([]);
  });

  it("a permanent send failure fails the entry with its message; others leave it sending", async () => {
    let error: unknown = new Error("upload_failed");
    const f = fixture({ sendError: () => error });
    const file = [{ uri: "/big", name: "big", mime: "application/pdf", size: 400000 }];
    await f.outbox.open("dev1");
    await f.outbox.connect(false);
    await f.outbox.enqueue(text("a"), file);
    expect(f.statusOf("a")).toBe("sending");
    expect(f.entries()[0]!.attempted).toBe(false);
    error = permanentSendError("");
    await f.outbox.flush(true);
    expect(f.entries()[0]!.message).toMatchObject({ status: "failed", deliveryError: "media_failed" });
  });

  it("retry while offline stamps offlineSince and sends nothing until connect", async () => {
    const f = fixture();
    await f.outbox.open("dev1");
    await f.outbox.enqueue(text("a"));
    f.advance(OFFLINE_FAILURE_MS + 1);
    await f.outbox.expire();
    expect(f.statusOf("a")).toBe("failed");
    await f.outbox.retry("a");
    expect(f.entries()[0]).toMatchObject({ attempted: false, offlineSince: 1_000_000 + OFFLINE_FAILURE_MS + 1 });
    expect(f.sent).toEqual([]);
    await f.outbox.connect(false);
    expect(f.sent).toEqual(["a"]);
  });

  it.each([
    { stored: '{"a":1}', error: "invalid_outbox" },
    { stored: "not json", error: "JSON" },
  ])("an unreadable stored value fails the open and the next save replaces it", async ({ stored, error }) => {
    const f = fixture();
    f.stored.set(f.key, stored);
    await expect(f.outbox.open("dev1")).rejects.toThrow(error);
    expect(f.outbox.deviceId).toBe("dev1");
    await f.outbox.enqueue(text("a"));
    expect(JSON.parse(f.stored.get(f.key)!)).toHaveLength(1);
  });

  it("saves land in call order even when one of them fails", async () => {
    const f = fixture({ failWrites: new Set([2]) });
    await f.outbox.open("dev1");
    const first = f.outbox.enqueue(text("a"));
    const second = f.outbox.remove("a");
    const third = f.outbox.enqueue(text("c"));
    await Promise.allSettled([first, second, third]);
    expect(f.writes.map((w) => (JSON.parse(w) as OutboxEntry[]).map((e) => e.message.id))).toEqual([["a"], ["c"]]);
  });

  it("an old pass stops at the epoch: a disconnect during the status request changes nothing", async () => {
    let release: (answer: MessageStatusAnswer) => void = () => undefined;
    const f = fixture();
    const outbox = new Outbox({
      storage: {
        getItem: async () => JSON.stringify([{ message: text("a", { status: "sending" }), files: [], attempted: true, lastAttempt: 0, offlineSince: null }]),
        setItem: async () => undefined,
        removeItem: async () => undefined,
      },
      status: () =>
        new Promise((resolve) => {
          release = resolve;
        }),
      send: async () => {
        f.sent.push("sent");
      },
    });
    await outbox.open("dev1");
    const connecting = outbox.connect(true);
    await new Promise((r) => setTimeout(r, 0));
    outbox.disconnect();
    release({ accepted: ["a"], unknown: [] });
    await connecting;
    expect(outbox.getEntries()[0]!.message.status).toBe("sending");
    expect(f.sent).toEqual([]);
  });

  it("enqueue of an id already queued starts no pass", async () => {
    const f = fixture();
    await f.outbox.open("dev1");
    await f.outbox.connect(true);
    await f.outbox.enqueue(text("a"));
    const asked = f.statusAsked.length;
    await f.outbox.enqueue(text("a"));
    expect(f.statusAsked.length).toBe(asked);
    expect(f.sent).toEqual(["a"]);
  });
});
