import { describe, expect, it, vi } from "vitest";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { MEDIA_LEDGER_KEY_PREFIX, MEDIA_LEDGER_RECORD_PREFIX } from "../../../ui/state/media/mediaQuota";
import { OUTBOX_KEY_PREFIX } from "../../../ui/state/outbox/outbox";
import { poolFixture } from "./poolFakes";

const welcome = (deviceId: string, features: string[] = ["history"]) =>
  ({ type: "welcome", frame: { t: "welcome", device_id: deviceId, agent_name: `${deviceId}-name`, features } }) as SocketEvent;
const history = (key: string, rows: object[] = [], more = false) =>
  ({ type: "history", frame: { t: "history", session_key: key, messages: rows.map((r) => ({ attachments: [], ...r })), has_more: more } }) as SocketEvent;
/** A message as the connection hands it on: through the frame decoder. */
const msg = (frame: Record<string, unknown>) => ({ type: "message", frame: validateFrame({ t: "msg", ...frame }) }) as SocketEvent;
const row = (id: string, text: string, ts: number) => ({ id, role: "assistant", text, ts });

async function booted(ids = ["a", "b"]) {
  const f = await poolFixture(ids);
  await f.pool.boot("Orv Desktop");
  const notified = vi.fn();
  f.pool.subscribe(notified);
  return { ...f, notified, slot: (id: string) => f.pool.getSlot(id)! };
}

describe("boot", () => {
  it("runs once for concurrent callers, resolves at once after success and runs again after a failure", async () => {
    const f = await poolFixture(["a"]);
    const migrate = vi.spyOn(f.store, "migrateLegacyIfNeeded");
    migrate.mockRejectedValueOnce(new Error("store_unreadable"));
    await expect(f.pool.boot("x")).rejects.toThrow("store_unreadable");
    expect(f.pool.slots.size).toBe(0);
    const first = f.pool.boot("x");
    expect(f.pool.boot("x")).toBe(first);
    await first;
    await f.pool.boot("x");
    expect(migrate).toHaveBeenCalledTimes(2);
    expect(f.sockets.map((s) => s.calls)).toEqual([["connect"]]);
    expect(f.pool.activeDeviceId).toBe("a");
  });
});

describe("history and sessions", () => {
  it("takes the first asked-for history, ignores retired and unasked keys, rotates only on a current request", async () => {
    const f = await booted();
    const a = f.slot("a");
    f.sockets[0]!.emit({ type: "state", state: "connected" });
    // nothing asked yet: an unasked history for an unknown session is dropped without notifying
    f.notified.mockClear();
    f.pool.receive(a, history("k1", [row("db-k1-1", "one", 1)]));
    expect(a.state.messages).toEqual([]);
    expect(f.notified).not.toHaveBeenCalled();
    f.pool.receive(a, welcome("a"));
    expect(f.sockets[0]!.calls.slice(-2)).toEqual(["history", "sessions"]);
    f.pool.receive(a, history("k1", [row("db-k1-1", "one", 1)]));
    expect(a.state).toMatchObject({ activeSessionKey: "k1" });
    expect(a.state.messages.map((m) => m.id)).toEqual(["db-k1-1"]);
    // another key without a current request: ignored
    f.pool.receive(a, history("k2", [row("db-k2-1", "two", 2)]));
    expect(a.state.activeSessionKey).toBe("k1");
    // with one: rotation, k1 retired, its rows and cards gone
    a.state.requestedHistory.set("__current__", "current");
    f.pool.receive(a, history("k2", [row("db-k2-1", "two", 2)]));
    expect(a.state.activeSessionKey).toBe("k2");
    expect([...a.state.retiredSessionKeys]).toEqual(["k1"]);
    expect(a.state.messages.map((m) => m.id)).toEqual(["db-k2-1"]);
    f.notified.mockClear();
    f.pool.receive(a, history("k1", [row("db-k1-9", "late", 3)]));
    expect(f.notified).not.toHaveBeenCalled();
  });

  it("a sessions reply naming another active session rotates; naming the current one changes only the list", async () => {
    const f = await booted();
    const a = f.slot("a");
    const sessions = (key: string) => ({ type: "sessions", frame: { t: "sessions", items: [{ session_key: key, active: true }] } }) as SocketEvent;
    f.pool.receive(a, sessions("s1"));
    expect(a.state.activeSessionKey).toBe("s1");
    const epoch = a.state.sessionEpoch;
    f.pool.receive(a, sessions("s1"));
    expect(a.state.sessionEpoch).toBe(epoch);
    f.pool.receive(a, sessions("s2"));
    expect(a.state).toMatchObject({ activeSessionKey: "s2", sessionEpoch: epoch + 1 });
  });
});

describe("messages, unread and attention", () => {
  it("counts only new agent messages of an inactive agent; cards set attention without unread", async () => {
    const f = await booted();
    const b = f.slot("b");
    f.pool.receive(b, msg({ id: "m1", text: "hi", ts: 10 }));
    f.pool.receive(b, msg({ id: "m1", text: "hi", ts: 10 }));
    f.pool.receive(b, msg({ id: "u1", role: "user", text: "mine", ts: 11 }));
    f.pool.receive(b, { type: "draft", frame: { t: "draft", id: "d1", text: "typing…" } } as SocketEvent);
    expect(b.state).toMatchObject({ unreadCount: 1, pendingAttention: "reply" });
    f.pool.receive(b, { type: "clarify", frame: { t: "clarify", id: "c1", question: "which?", choices: [] } } as SocketEvent);
    f.pool.receive(b, { type: "approval", frame: { t: "approval", id: "p1", description: "run?", choices: [] } } as SocketEvent);
    expect(b.state).toMatchObject({ unreadCount: 1, pendingAttention: "approval" });
    f.pool.receive(b, { type: "confirm_result", frame: { t: "confirm_result", id: "p1", choice: "yes", success: true } });
    expect(b.state.pendingAttention).toBe("clarify");
    f.pool.setActive("b");
    expect(b.state).toMatchObject({ unreadCount: 0, pendingAttention: null });
  });

  it("a message without an id or a finite ts gets a generated id and the receive time", async () => {
    const f = await booted();
    const a = f.slot("a");
    const before = Date.now();
    f.pool.receive(a, msg({ text: "no id" }));
    f.pool.receive(a, msg({ text: "no id either", ts: Number.POSITIVE_INFINITY }));
    const [first, second] = a.state.messages;
    expect(first!.id).toMatch(/^client-/);
    expect(second!.id).not.toBe(first!.id);
    expect(first!.ts).toBeGreaterThanOrEqual(before);
    expect(second!.ts).toBeGreaterThanOrEqual(before);
  });

  it("the user's own message: ack makes it sent; a lost connection while sending makes it failed", async () => {
    const f = await booted();
    const a = f.slot("a");
    const own = (id: string): ChatMessage => ({ id, role: "user", kind: "text", content: id, createdAt: "", ts: Date.now(), status: "sending" });
    f.pool.append("a", own("c1"));
    f.pool.append("a", own("c2"));
    f.pool.receive(a, { type: "ack", frame: { t: "ack", id: "c1" } } as SocketEvent);
    f.pool.receive(a, { type: "state", state: "connecting" });
    expect(a.state.messages.map((m) => m.status)).toEqual(["sent", "failed"]);
  });

  it("the reset message empties the slot only after beginNewSession", async () => {
    const f = await booted();
    const a = f.slot("a");
    a.state.activeSessionKey = "s1";
    f.pool.receive(a, msg({ id: "m1", text: "old", ts: 1 }));
    f.pool.receive(a, msg({ id: "m2", text: "Session reset! hello", ts: 2 }));
    expect(a.state.messages).toHaveLength(2);
    f.pool.beginNewSession("a");
    f.pool.receive(a, msg({ id: "m3", text: "\u2728 session reset\tfresh", ts: 3 }));
    expect(a.state.messages.map((m) => m.id)).toEqual(["m3"]);
    expect(a.state).toMatchObject({ activeSessionKey: "", newSessionPending: false });
    expect(a.state.retiredSessionKeys.has("s1")).toBe(true);
  });

  it("drops media that finish after a session change or after the agent's removal", async () => {
    const f = await booted();
    const a = f.slot("a");
    const b = f.slot("b");
    const media = (id: string): ChatMessage => ({ id, role: "assistant", kind: "voice", content: "", createdAt: "", ts: 1, audioUri: "x" });
    f.pool.receive(a, { type: "voice", frame: { t: "voice", id: "v1" } } as SocketEvent);
    f.pool.receive(b, { type: "voice", frame: { t: "voice", id: "v2" } } as SocketEvent);
    f.pool.receive(a, { type: "voice", frame: { t: "voice", id: "v3" } } as SocketEvent);
    f.pool.rotateSession(a, "other");
    f.media[0]!.resolve(media("v1"));
    await f.pool.removeAgent("b");
    f.media[1]!.resolve(media("v2"));
    f.media[2]!.resolve(media("v3"));
    await new Promise((r) => setTimeout(r, 0));
    expect(a.state.messages).toEqual([]);
    expect(b.state.messages).toEqual([]);
  });
});

describe("media keep the place they arrived in", () => {
  const image = { type: "image", frame: { t: "image", id: "pic", attachment_id: "f-pic", name: "pic.png", data_b64: "iVBORw0KGgo=", size: 8 } } as SocketEvent;
  const document = {
    type: "document",
    frame: { t: "document", id: "doc", name: "report.pdf", mime: "application/pdf", data_b64: "JVBERi0=", ts: 2 },
  } as SocketEvent;
  const stored: Record<string, ChatMessage> = {
    pic: { id: "pic", role: "assistant", kind: "image", content: "", createdAt: "", ts: 2, imageUri: "orv-agents/a/orv-files/f-pic.png" },
    doc: { id: "doc", role: "assistant", kind: "document", content: "", createdAt: "", ts: 2, documentUri: "orv-agents/a/orv-files/doc-report.pdf" },
  };
  /** Each message's id, and for a file's message whether it is loading, stored or failed. */
  const shown = (messages: ChatMessage[]) =>
    messages.map((m) =>
      m.attachments?.some((a) => a.loading) ? `${m.id} loading` : m.imageUri || m.documentUri ? `${m.id} stored` : m.role === "session_meta" ? `${m.id}` : m.id,
    );

  it.each<[string, SocketEvent, (f: Awaited<ReturnType<typeof booted>>) => void, string[]]>([
    ["a picture written after the text that followed it", image, (f) => f.media[0]!.resolve(stored.pic!), ["A", "pic stored", "B"]],
    ["a document written after the text that followed it", document, (f) => f.media[0]!.resolve(stored.doc!), ["A", "doc stored", "B"]],
    ["a document whose write fails: its note", document, (f) => f.media[0]!.reject(new Error("disk_full")), ["A", "storage-failed-doc", "B"]],
    ["a picture that yields no message", image, (f) => f.media[0]!.resolve(null), ["A", "B"]],
  ])("%s stands between the texts around it", async (_name, event, settle, after) => {
    const f = await booted();
    const a = f.slot("a");
    f.pool.receive(a, msg({ id: "A", text: "before", ts: 1 }));
    f.pool.receive(a, event);
    f.pool.receive(a, msg({ id: "B", text: "after", ts: 3 }));
    const id = event.type === "image" ? "pic" : "doc";
    expect(shown(a.state.messages)).toEqual(["A", `${id} loading`, "B"]);
    f.notified.mockClear();
    settle(f);
    await new Promise((r) => setTimeout(r, 0));
    expect(shown(a.state.messages)).toEqual(after);
    expect(f.notified).toHaveBeenCalled();
  });

  it("a file arriving again under a known id holds no second place, and a left session drops the loading one", async () => {
    const f = await booted();
    const a = f.slot("a");
    f.pool.receive(a, image);
    f.media[0]!.resolve(stored.pic!);
    await new Promise((r) => setTimeout(r, 0));
    f.pool.receive(a, image);
    f.pool.receive(a, msg({ id: "B", text: "after", ts: 3 }));
    expect(shown(a.state.messages)).toEqual(["pic stored", "B"]);
    f.media[1]!.resolve(stored.pic!);
    await new Promise((r) => setTimeout(r, 0));
    expect(shown(a.state.messages)).toEqual(["pic stored", "B"]);

    f.pool.receive(a, document);
    expect(shown(a.state.messages)).toEqual(["pic stored", "B", "doc loading"]);
    f.pool.rotateSession(a, "other");
    f.media[2]!.resolve(stored.doc!);
    await new Promise((r) => setTimeout(r, 0));
    expect(shown(a.state.messages)).toEqual(["pic stored", "B"]);
  });
});

describe("a voice message keeps the place it arrived in", () => {
  const voice = { type: "voice", frame: { t: "voice", id: "v", data_b64: "AAAA", ts: 40 } } as SocketEvent;
  const storedVoice = (ts: number): ChatMessage => ({
    id: "v",
    role: "assistant",
    kind: "voice",
    content: "",
    createdAt: "",
    ts,
    audioUri: "orv-agents/a/orv-files/v.m4a",
  });
  /** Each message's id, with what it shows of the voice message: loading, or its player. */
  const shown = (messages: ChatMessage[]) =>
    messages.map((m) => (m.attachments?.some((a) => a.loading) ? `${m.id} loading` : m.audioUri ? `${m.id} voice` : m.id));

  it.each<[string, [string, number][], number, string[]]>([
    [
      "next to no text of its time it stands alone in its place",
      [
        ["A", 1],
        ["C", 100],
      ],
      40_000,
      ["A", "v voice", "C"],
    ],
    [
      "written after a burst of texts it folds with the one right after it, not the burst's last",
      [
        ["A", 39],
        ["B", 41],
        ["A4", 41],
        ["B4", 41],
      ],
      40_000,
      ["A", "B voice", "A4", "B4"],
    ],
    [
      "with the text after it too far, it folds with the one before",
      [
        ["A", 39],
        ["C", 100],
      ],
      40_000,
      ["A voice", "C"],
    ],
  ])("%s", async (_name, texts, writtenTs, after) => {
    const f = await booted();
    const a = f.slot("a");
    const [first, ...rest] = texts;
    f.pool.receive(a, msg({ id: first![0], text: `text ${first![0]}`, ts: first![1] }));
    f.pool.receive(a, voice);
    for (const [id, ts] of rest) f.pool.receive(a, msg({ id, text: `text ${id}`, ts }));
    expect(shown(a.state.messages)).toEqual([first![0], "v loading", ...rest.map(([id]) => id)]);
    f.media[0]!.resolve(storedVoice(writtenTs));
    await new Promise((r) => setTimeout(r, 0));
    expect(shown(a.state.messages)).toEqual(after);
  });

  it("a failed write leaves its note in the voice message's place", async () => {
    const f = await booted();
    const a = f.slot("a");
    f.pool.receive(a, msg({ id: "A", text: "before", ts: 1 }));
    f.pool.receive(a, voice);
    f.pool.receive(a, msg({ id: "B", text: "after", ts: 100 }));
    f.media[0]!.reject(new Error("disk_full"));
    await new Promise((r) => setTimeout(r, 0));
    expect(a.state.messages.map((m) => m.id)).toEqual(["A", "storage-failed-v", "B"]);
  });
});

describe("welcome and live voice", () => {
  it("a welcome of another device changes nothing and notifies nobody", async () => {
    const f = await booted();
    const a = f.slot("a");
    f.notified.mockClear();
    f.pool.receive(a, welcome("b"));
    expect(a.state.welcome).toBeNull();
    expect(f.notified).not.toHaveBeenCalled();
  });

  it.each([
    ["a cache timer", { type: "cache_timer", snapshot: null }, false],
    ["a call's audio frame", { type: "live", frame: { t: "live.audio", seq: 1 } }, false],
    ["the wrong-conversation call error (asks for history)", { type: "live", frame: { t: "live.error", reason: "wrong_conversation" } }, false],
    ["a pass-through answer", { type: "archive_list_result", frame: { t: "archive_list_result", items: [] } }, false],
    ["a table's answer", { type: "tasks_result", frame: { t: "tasks_result", processes: [], cronjobs: [] } }, true],
    ["a callback ack", { type: "callback_ack", frame: { t: "cb_ack", id: "x" } }, false],
    ["typing", { type: "typing", frame: { t: "typing", on: true } }, true],
    ["a message", { type: "message", frame: { t: "msg", id: "m1", text: "hi" } }, true],
  ])("%s notifies: %s", async (_name, event, notifies) => {
    const f = await booted();
    f.notified.mockClear();
    f.pool.receive(f.slot("a"), event as SocketEvent);
    expect(f.notified).toHaveBeenCalledTimes(notifies ? 1 : 0);
  });

  it("a new voice message of the active agent reaches the live-voice listeners unless it was queued", async () => {
    const f = await booted();
    const a = f.slot("a");
    const heard: string[] = [];
    f.pool.subscribeLiveVoice((_, m) => heard.push(m.id));
    const voice = (id: string, queued: boolean) => ({ type: "voice", frame: { t: "voice", id, queued } }) as SocketEvent;
    const media = (id: string): ChatMessage => ({ id, role: "assistant", kind: "voice", content: "", createdAt: "", ts: 1, audioUri: `${id}.mp3` });
    f.pool.receive(a, voice("v1", false));
    f.pool.receive(a, voice("v2", true));
    f.media[0]!.resolve(media("v1"));
    f.media[1]!.resolve(media("v2"));
    await new Promise((r) => setTimeout(r, 0));
    expect(a.state.messages.map((m) => m.id)).toEqual(["v1", "v2"]);
    expect(heard).toEqual(["v1"]);
  });
});

describe("pairing, removal and the live call", () => {
  it("refuses an 11th agent before connecting and a second pairing while one runs", async () => {
    const ids = Array.from({ length: 10 }, (_, i) => `agent${i}`);
    const full = await booted(ids);
    await expect(full.pool.pairNewAgent("wss://r", "ABCDEFGH", "d")).rejects.toThrow("max_agents_reached");
    expect(full.sockets).toHaveLength(10);

    const f = await booted(["a"]);
    let release: () => void = () => undefined;
    const running = f.pool.pairNewAgent("wss://r", "ABCDEFGH", "d");
    f.sockets[1]!.pairWith = () =>
      new Promise((_, reject) => {
        release = () => reject(new Error("bad_ticket"));
      });
    await expect(f.pool.pairNewAgent("wss://r", "ABCDEFGH", "d")).rejects.toThrow("pairing_in_progress");
    release();
    await expect(running).rejects.toThrow();
  });

  it("an agent already paired is refused and its temporary connection forgotten; the existing slot stays", async () => {
    const f = await booted(["a"]);
    const pairing = f.pool.pairNewAgent("wss://r", "ABCDEFGH", "d");
    const socket = f.sockets[1]!;
    socket.pairWith = async (s) => {
      await s.store.savePaired({ deviceId: "a", deviceKey: "B".repeat(43), e2e: true, server: "wss://r" });
      return { t: "welcome", device_id: "a", features: [] };
    };
    await expect(pairing).rejects.toThrow("agent_already_paired");
    expect(socket.calls).toContain("forget");
    expect(f.pool.getSlot("a")).toBeDefined();
    expect((await f.store.getStoredConnection("a"))?.deviceKey).toBe("A".repeat(43));
  });

  it("a pairing that fails after the agent was saved closes its connection without forgetting it", async () => {
    const f = await booted(["a"]);
    vi.spyOn(f.store, "listProfiles").mockRejectedValueOnce(new Error("index_unreadable"));
    const pairing = f.pool.pairNewAgent("wss://r", "ABCDEFGH", "d");
    const socket = f.sockets[1]!;
    socket.pairWith = async (s) => {
      await s.store.savePaired({ deviceId: "n", deviceKey: "B".repeat(43), e2e: true, server: "wss://r" });
      return { t: "welcome", device_id: "n", agent_name: "New", features: [] };
    };
    await expect(pairing).rejects.toThrow("index_unreadable");
    expect(socket.calls).toContain("close");
    expect(socket.calls).not.toContain("forget");
    expect(await f.store.getStoredConnection("n")).not.toBeNull();
  });

  it("removing the active agent makes the first remaining one active; removing the last leaves none", async () => {
    const f = await booted(["a", "b"]);
    f.slot("b").state.unreadCount = 3;
    await f.pool.removeAgent("a");
    expect(f.pool.activeDeviceId).toBe("b");
    expect(f.slot("b").state.unreadCount).toBe(0);
    expect(f.sockets[1]!.calls).toContain("push_read");
    await f.pool.removeAgent("b");
    expect(f.pool.activeDeviceId).toBeNull();
  });

  it("removing an agent takes its files' ledger and its send queue out of the page's storage", async () => {
    const f = await poolFixture(["a", "b"], { outbox: "bound", media: "stored" });
    await f.pool.boot("Orv Desktop");
    const kv = f.sockets[0]!.ports.kv;
    const frame = { t: "document", id: "doc", name: "doc.pdf", mime: "application/pdf", data_b64: "AAAA" };
    f.pool.receive(f.pool.getSlot("a")!, { type: "document", frame } as SocketEvent);
    await vi.waitFor(() => f.pool.getSlot("a")!.outbox.enqueue({ id: "m1", role: "user", kind: "text", content: "hi", ts: 1, createdAt: "" }));
    await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + "a", JSON.stringify([["earlier", 5]]));
    await kv.setItem("unrelated", "kept");
    await vi.waitFor(async () => expect((await kv.getAllKeys()).some((key) => key.startsWith(MEDIA_LEDGER_RECORD_PREFIX))).toBe(true));
    expect(await kv.getItem(OUTBOX_KEY_PREFIX + "a")).not.toBeNull();

    await f.pool.removeAgent("a");
    expect(await kv.getAllKeys()).toEqual(["unrelated"]);
  });

  it("one live-call owner at a time, excluded by a voice recording", async () => {
    const f = await booted(["a", "b"]);
    expect(f.pool.acquireLiveVoice("a")).toBe(true);
    expect(f.pool.acquireLiveVoice("b")).toBe(false);
    expect(f.pool.acquireVoiceRecording("b")).toBe(false);
    expect(f.pool.statusByAgent().map((s) => s.liveCall)).toEqual([true, false]);
    f.pool.releaseLiveVoice("b");
    expect(f.pool.liveOwnerDeviceId).toBe("a");
    await f.pool.removeAgent("a");
    expect(f.pool.acquireLiveVoice("b")).toBe(true);
    f.pool.releaseLiveVoice("b");
    expect(f.pool.acquireVoiceRecording("b")).toBe(true);
    expect(f.pool.setActive("b")).toBe(false);
  });
});

describe("readers of a slot", () => {
  it("get it as a reading: the same slot, whose type refuses assignments and edits in place", async () => {
    const f = await booted();
    const reading = f.pool.readSlot("a")!;
    expect(reading).toBe(f.slot("a"));
    expect(f.pool.readSlot("missing")).toBeUndefined();
    // never run: the compiler refuses each of these changes to a reading
    const refused = [
      // @ts-expect-error a field of the state
      () => (reading.state.unreadCount = 1),
      // @ts-expect-error the messages, in place
      () => reading.state.messages.push(reading.state.messages[0]!),
      // @ts-expect-error a set of the state
      () => reading.state.approvalIds.add("x"),
      // @ts-expect-error the tables
      () => (reading.tables = f.slot("b").tables),
    ];
    expect(refused).toHaveLength(4);
  });

  it("hold nothing through a reading that changes the agent, at any depth", async () => {
    const f = await booted();
    const reading = f.pool.readSlot("a")!;
    // never run: the compiler refuses each of these
    const refused = [
      // @ts-expect-error a message's field
      () => (reading.state.messages[0]!.content = "changed"),
      // @ts-expect-error a message's attachments, in place
      () => reading.state.messages[0]!.attachments?.push({ kind: "image", archived: false, name: "x", mime: "image/png", size: 1 }),
      // @ts-expect-error a card's choices
      () => reading.state.messages[0]!.kind === "text" && reading.state.messages[0]!.actionFrame?.choices.pop(),
      // @ts-expect-error a list of the tables, in place
      () => reading.tables.tasks?.splice(0),
      // @ts-expect-error the profile's field
      () => (reading.profile.agentName = "x"),
      // @ts-expect-error the agent's connection
      () => reading.socket.sendText("/stop"),
      // @ts-expect-error the agent's outbox
      () => reading.outbox.clearFailed(),
      // @ts-expect-error the message log's appends
      () => reading.messageLog.appended(reading.state.messages, reading.state.messages[0]!),
    ];
    expect(refused).toHaveLength(8);
  });
});

describe("listener order", () => {
  it("each event reaches the outbox, then the pool, then a later listener", async () => {
    const f = await poolFixture(["a"], { outbox: "bound" });
    await f.pool.boot("x");
    const slot = f.pool.getSlot("a")!;
    const socket = f.sockets[0]!;
    const seen: string[] = [];
    f.pool.subscribe(() => seen.push(`pool:${slot.state.connection}:${slot.outbox.isOnline}`));
    socket.subscribe((event) => {
      if (event.type === "state") seen.push(`controller:${slot.state.connection}`);
    });
    seen.length = 0;
    (slot.outbox as unknown as { online: boolean }).online = true;
    socket.emit({ type: "state", state: "connecting" });
    expect(seen).toEqual(["pool:connecting:false", "controller:connecting"]);
  });

  it("each agent's connection has one listener, whose step takes an event to the outbox, the conversation and the tables", async () => {
    const f = await booted(["a", "b"]);
    expect(f.sockets.map((socket) => socket.listenerCount)).toEqual([1, 1]);
    const [a, b] = [f.slot("a"), f.slot("b")];
    const versions = [a.version, b.version];
    f.sockets[0]!.emit({ type: "tasks_result", frame: { t: "tasks_result", req: "r", processes: [], cronjobs: [] } } as SocketEvent);
    f.sockets[0]!.emit(msg({ id: "m1", text: "hi", ts: 10 }));
    expect([a.tables.tasks, a.state.messages.map((m) => m.id)]).toEqual([[], ["m1"]]);
    // each change counts in its own agent's version only
    expect([a.version - versions[0]!, b.version - versions[1]!]).toEqual([2, 0]);
    expect(f.notified).toHaveBeenCalledTimes(2);
  });
});
