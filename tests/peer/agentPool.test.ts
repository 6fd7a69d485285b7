// The agent pool against fake agents over loopback: real sockets through the relay, memory ports.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { isEndToEnd } from "../../ui/connection/agents/agentIndex";
import { AgentStore } from "../../ui/connection/agents/agentStore";
import { createMemoryPlatformPorts } from "../../ui/connection/platform/memoryPorts";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { REKEY_REQUEST_FEATURE } from "../../ui/connection/protocol/protocolConstants";
import type { PlatformPorts } from "../../ui/connection/platform/platformPorts";
import { AgentPool } from "../../ui/state/agents/agentPool";
import type { AgentSlot } from "../../ui/state/agents/agentSlot";
import { FakeAgent, type PeerDevice } from "./agent";
import { RESET_REPLY } from "./agentConversation";
import { FakeRelay } from "./relay";
import { FAST_TIMINGS, until, wsFactory, type WireLog } from "./harness";
import { addStoredPeer, type StoredPeer } from "./storedPeer";
import { loadScaledMs } from "../support/loadFactor";

type Peer = Pick<StoredPeer, "agent" | "talk" | "device">;

let relay: FakeRelay;
let peers: Peer[];
let ports: PlatformPorts;
let store: AgentStore;
let pools: AgentPool[];
let wire: WireLog;

function makePool(): AgentPool {
  const pool = new AgentPool({
    store,
    createSocket: (connectionStore) =>
      new OrvSocket({
        store: connectionStore,
        ports,
        WebSocket: wsFactory(wire),
        timings: FAST_TIMINGS,
        log: () => undefined,
        rankRelays: async (relays) => relays.map((r) => r.url),
      }),
  });
  pools.push(pool);
  return pool;
}

async function addPeer(name: string, features: string[]): Promise<Peer> {
  const peer = await addStoredPeer(relay, store, name, features, peers.length === 0);
  peers.push(peer);
  return peer;
}

function slotOf(pool: AgentPool, peer: Peer): AgentSlot {
  const slot = pool.getSlot(peer.device.deviceId);
  if (!slot) throw new Error("no slot");
  return slot;
}

async function bootConnected(pool: AgentPool): Promise<void> {
  await pool.boot("Orv Desktop");
  await until(() => [...pool.slots.values()].every((slot) => slot.state.connection === "connected" && slot.state.activeSessionKey !== ""));
}

function stopPool(pool: AgentPool): void {
  for (const slot of pool.slots.values()) slot.socket.close();
}

beforeEach(async () => {
  relay = await FakeRelay.start();
  peers = [];
  pools = [];
  wire = { sent: [] };
  ports = createMemoryPlatformPorts();
  store = new AgentStore({ ports });
});

afterEach(async () => {
  for (const pool of pools) stopPool(pool);
  for (const peer of peers) await peer.agent.stop();
  await relay.stop();
});

describe("agent pool over loopback", () => {
  it("boots two stored agents, applies history and sessions, and carries messages both ways with acks", async () => {
    const a = await addPeer("Alpha", ["history", "outbox_v1"]);
    const b = await addPeer("Beta", ["history"]);
    a.talk.addRow(a.device.deviceId, { role: "assistant", text: "earlier", ts: 1000 });
    const pool = makePool();
    await bootConnected(pool);
    expect(pool.order).toEqual([a.device.deviceId, b.device.deviceId]);
    expect(pool.activeDeviceId).toBe(a.device.deviceId);
    const alpha = slotOf(pool, a);
    await until(() => alpha.state.messages.some((m) => m.content === "earlier"));
    expect(alpha.state.sessions).toEqual([expect.objectContaining({ session_key: "main", active: true })]);

    // desktop → agent, acknowledged
    const id = alpha.socket.sendMessage("hello alpha");
    pool.append(alpha.deviceId, { id, role: "user", kind: "text", content: "hello alpha", createdAt: "", ts: Date.now(), status: "sending" });
    await until(() => alpha.state.messages.find((m) => m.id === id)?.status === "sent");
    expect(a.talk.rows(a.device.deviceId).at(-1)).toMatchObject({ role: "user", client_id: id });

    // agent → inactive desktop slot: unread and attention
    b.talk.say(b.device.deviceId, "news from beta");
    const beta = slotOf(pool, b);
    await until(() => beta.state.messages.some((m) => m.content === "news from beta"));
    expect(beta.state).toMatchObject({ unreadCount: 1, pendingAttention: "reply" });
    expect(pool.setActive(b.device.deviceId)).toBe(true);
    expect(beta.state).toMatchObject({ unreadCount: 0, pendingAttention: null });
    await until(() => b.agent.sessions.some((s) => s.received.some((r) => r.frame.t === "push_read")));
  });

  it("rotates when the agent opens another session, and resets after /new", async () => {
    const a = await addPeer("Alpha", ["history"]);
    const pool = makePool();
    await bootConnected(pool);
    const slot = slotOf(pool, a);
    a.talk.say(a.device.deviceId, "in main");
    await until(() => slot.state.messages.some((m) => m.content === "in main"));

    // the agent moves on: the next sessions reply rotates the slot
    a.talk.switchSession(a.device.deviceId, "side");
    a.talk.addRow(a.device.deviceId, { role: "assistant", text: "in side", ts: Date.now() / 1000 });
    slot.socket.requestSessions(30);
    await until(() => slot.state.activeSessionKey === "side" && slot.state.messages.some((m) => m.content === "in side"));
    expect(slot.state.retiredSessionKeys.has("main")).toBe(true);
    expect(slot.state.messages.some((m) => m.content === "in main")).toBe(false);

    pool.beginNewSession(a.device.deviceId);
    slot.socket.sendText("/new");
    await until(() => slot.state.messages[0]?.content === RESET_REPLY && slot.state.activeSessionKey !== "");
    expect(slot.state.retiredSessionKeys.has("side")).toBe(true);
    expect(slot.state.newSessionPending).toBe(false);
    expect(slot.state.messages.map((m) => m.content)).not.toContain("in side");
  });

  it("puts the page before the oldest row in front of the conversation, once at a time, until the agent has nothing older", async () => {
    const a = await addPeer("Alpha", ["history"]);
    const startS = Date.now() / 1000 - 1000;
    for (let n = 1; n <= 70; n += 1) a.talk.addRow(a.device.deviceId, { role: n % 2 ? "user" : "assistant", text: `строка ${n}`, ts: startS + n });
    const pool = makePool();
    await bootConnected(pool);
    const slot = slotOf(pool, a);
    const texts = () => slot.state.messages.map((m) => m.content);
    await until(() => slot.state.messages.length === 50);
    expect([texts()[0], slot.state.historyMore]).toEqual(["строка 21", true]);

    expect(pool.loadOlderHistory(a.device.deviceId)).toBe(true);
    expect(pool.loadOlderHistory(a.device.deviceId)).toBe(false);
    await until(() => slot.state.messages.length === 70);
    expect(texts()).toEqual(Array.from({ length: 70 }, (_, i) => `строка ${i + 1}`));
    expect(slot.state.historyMore).toBe(false);
    expect(pool.loadOlderHistory(a.device.deviceId)).toBe(false);
    const asked = a.agent.sessions
      .flatMap((s) => s.received)
      .filter((r) => r.frame.t === "history" && r.frame.before_ts !== null && r.frame.before_ts !== undefined);
    expect(asked).toHaveLength(1);
  });

  it("answers an approval card through the callback and its confirmation", async () => {
    const a = await addPeer("Alpha", ["history"]);
    const pool = makePool();
    await bootConnected(pool);
    const slot = slotOf(pool, a);
    a.talk.push(a.device.deviceId, { t: "approval", id: "ap1", description: "rm -rf build", choices: [{ label: "Yes", data: "appr:ap1:yes" }] });
    await until(() => slot.state.pendingAttention === "approval");
    expect(pool.statusByAgent()[0]).toMatchObject({ pendingApprovals: 1 });
    slot.socket.sendCallback("appr:ap1:yes");
    await until(() => slot.state.messages.find((m) => m.id === "ap1")?.slashResult === "yes");
    expect(slot.state.pendingAttention).toBeNull();
    expect(pool.statusByAgent()[0]).toMatchObject({ pendingApprovals: 0 });
  });

  it("stores received voice and document files byte-exact through the file port, also above 8 MiB", { timeout: loadScaledMs(120000) }, async () => {
    const a = await addPeer("Alpha", ["history"]);
    const pool = makePool();
    await bootConnected(pool);
    const slot = slotOf(pool, a);
    const big = new Uint8Array(9 * 1024 * 1024 + 5).map((_, i) => (i * 31) & 0xff);
    const small = new Uint8Array([1, 2, 3, 4, 5]);
    const pieces: number[] = [];
    const write = ports.files.writeChunk.bind(ports.files);
    ports.files.writeChunk = (path, offset, data, truncate) => {
      pieces.push(data.length);
      return write(path, offset, data, truncate);
    };
    a.talk.push(a.device.deviceId, {
      t: "document",
      id: "doc1",
      name: "big.bin",
      mime: "application/octet-stream",
      data_b64: Buffer.from(big).toString("base64"),
    });
    a.talk.push(a.device.deviceId, { t: "voice", id: "v1", mime: "audio/mpeg", data_b64: Buffer.from(small).toString("base64"), duration_ms: 800 });
    // generous limits: a 12 MB sealed frame is slow on a loaded machine
    await until(() => slot.state.messages.some((m) => m.id === "doc1") && slot.state.messages.some((m) => m.id === "v1"), 100000);
    for (const [id, bytes] of [
      ["doc1", big],
      ["v1", small],
    ] as const) {
      const message = slot.state.messages.find((m) => m.id === id)!;
      const path = message.documentUri ?? message.audioUri!;
      expect(path.startsWith(`orv-agents/${a.device.deviceId}/`)).toBe(true);
      const chunk = await ports.files.readChunk(path, 0, bytes.length + 1);
      expect(chunk.totalSize).toBe(bytes.length);
      expect(Buffer.compare(Buffer.from(chunk.dataBase64, "base64"), Buffer.from(bytes))).toBe(0);
    }
    expect(Math.max(...pieces)).toBeLessThanOrEqual(8 * 1024 * 1024);
    expect(pieces.length).toBeGreaterThanOrEqual(3);
  });

  it("pairs a third agent and removes one, falling back to the first remaining agent", async () => {
    const a = await addPeer("Alpha", ["history"]);
    const b = await addPeer("Beta", ["history"]);
    const pool = makePool();
    await bootConnected(pool);
    const third = new FakeAgent({ agentName: "Gamma", features: ["history"] });
    third.enableConversations();
    peers.push({ agent: third, talk: third.conversations!, device: null as unknown as PeerDevice });
    const { ticket, spk } = third.createTicket({ relay: relay.url });
    const slot = await pool.pairNewAgent(relay.url, ticket, "Orv Desktop", `pair-${ticket}`, spk);
    expect(pool.activeDeviceId).toBe(slot.deviceId);
    expect(slot.profile.agentName).toBe("Gamma");
    expect((await store.listProfiles()).map((p) => p.deviceId)).toContain(slot.deviceId);
    await until(() => slot.state.activeSessionKey === "main");

    await pool.removeAgent(slot.deviceId);
    expect(pool.slots.has(slot.deviceId)).toBe(false);
    expect(pool.activeDeviceId).toBe(a.device.deviceId);
    expect((await store.listProfiles()).map((p) => p.deviceId)).toEqual([a.device.deviceId, b.device.deviceId]);
  });
});

describe("a pairing without the agent's key", () => {
  it.each([
    ["an agent that offers a rekey is asked for one at once, so the key sent in the clear is replaced", true],
    ["an agent that offers none stays on the plain pairing connection", false],
  ])("%s", async (_case, offers) => {
    const agent = new FakeAgent({ agentName: "Delta", features: offers ? ["history", REKEY_REQUEST_FEATURE] : ["history"] });
    peers.push({ agent, talk: null as unknown as Peer["talk"], device: null as unknown as PeerDevice });
    const handedOver = new Map<string, Buffer>();
    agent.onPaired = (device) => handedOver.set(device.deviceId, Buffer.from(device.deviceKey));
    const pool = makePool();
    await pool.boot("Orv Desktop");
    const { ticket } = agent.createTicket({ relay: relay.url });
    const slot = await pool.pairNewAgent(relay.url, ticket, "Orv Desktop", `pair-${ticket}`);
    const clearKey = handedOver.get(slot.deviceId)!;
    if (offers) {
      await until(() => !agent.deviceKeyOf(slot.deviceId)!.equals(clearKey));
      const sealedSession = agent.sessions.at(-1)!;
      expect(sealedSession.received[0]?.frame).toMatchObject({ t: "hello", upgrade_e2e: true });
      expect(sealedSession.received.find((entry) => entry.frame.t === "rekey_request")?.sealed).toBe(true);
      expect((await store.listProfiles()).find((p) => p.deviceId === slot.deviceId)?.e2e).toBe(true);
      await until(() => isEndToEnd(slot.profile));
      // both ends use the new key: a message still goes through sealed
      await until(() => slot.state.connection === "connected");
      slot.socket.sendText("after the rekey");
      await until(() => sealedSession.framesOf("msg").length === 1);
      expect(sealedSession.violations).toEqual([]);
    } else {
      expect(agent.sessions).toHaveLength(1);
      expect(agent.deviceKeyOf(slot.deviceId)!.equals(clearKey)).toBe(true);
      expect(agent.sessions[0]!.framesOf("rekey_request")).toEqual([]);
      expect(isEndToEnd(slot.profile)).toBe(false);
      // the next connection is sealed with the handed-over key: still not end to end, until a rekey
      slot.socket.close();
      void slot.socket.connect("Orv Desktop");
      await until(() => agent.sessions.length === 2 && slot.state.connection === "connected");
      expect(slot.profile).toMatchObject({ e2e: true, keyHandedOver: true });
      await agent.sessions[1]!.rekey();
      await until(() => isEndToEnd(slot.profile));
    }
  });
});

describe("the outbox across a restart", () => {
  it("entries queued offline reach an outbox_v1 agent exactly once, through status reconciliation without acks", async () => {
    const a = await addPeer("Alpha", ["history", "outbox_v1"]);
    a.talk.withholdAllAcks = true;
    const first = makePool();
    await first.boot("Orv Desktop");
    const outbox = slotOf(first, a).outbox;
    // queued before the connection is up (as while offline)
    await until(() => outbox.deviceId === a.device.deviceId);
    await outbox.enqueue({ id: "q1", role: "user", kind: "text", content: "queued one", createdAt: "" });
    await until(() => a.talk.received.some((f) => f.id === "q1"));
    expect(outbox.getEntries().map((e) => e.message.id)).toEqual(["q1"]);
    stopPool(first);
    await new Promise((r) => setTimeout(r, 50));

    // a new pool over the same storage, as after a reload
    const second = makePool();
    await bootConnected(second);
    const again = slotOf(second, a).outbox;
    await until(() => again.getEntries().length === 0);
    const userRows = a.talk.rows(a.device.deviceId).filter((r) => r.client_id === "q1");
    expect(userRows).toHaveLength(1);
    const statusAsks = a.agent.sessions.flatMap((s) => s.received).filter((r) => r.frame.t === "msg_status");
    expect(statusAsks.at(-1)?.frame.ids).toEqual(["q1"]);
  });

  it("on an agent without outbox_v1 the message is sent once and fails after its window, never resent", async () => {
    const a = await addPeer("Alpha", ["history"]);
    a.talk.withholdAllAcks = true;
    const first = makePool();
    await first.boot("Orv Desktop");
    const outbox = slotOf(first, a).outbox;
    await until(() => outbox.deviceId === a.device.deviceId);
    await outbox.enqueue({ id: "q2", role: "user", kind: "text", content: "once only", createdAt: "" });
    await until(() => a.talk.received.some((f) => f.id === "q2"));
    stopPool(first);
    await new Promise((r) => setTimeout(r, 50));

    const second = makePool();
    await bootConnected(second);
    const again = slotOf(second, a).outbox;
    await until(() => again.getEntries()[0]?.message.id === "q2");
    expect(again.getEntries()[0]!.message.status).toBe("sending");
    // past the window the next pass fails it instead of sending it again
    const stored = again.getEntries()[0]!;
    const realNow = Date.now;
    Date.now = () => (stored.lastAttempt ?? 0) + 15000;
    try {
      await again.flush();
    } finally {
      Date.now = realNow;
    }
    expect(again.getEntries()[0]!.message.status).toBe("failed");
    expect(a.talk.received.filter((f) => f.id === "q2")).toHaveLength(1);
  });
});

describe("a connection dropped right after a message", () => {
  it("the queued message is reconciled after the reconnect, stored once, and the agent's replay arrives queued", async () => {
    const a = await addPeer("Alpha", ["history", "outbox_v1"]);
    const pool = makePool();
    await bootConnected(pool);
    const slot = slotOf(pool, a);
    a.talk.withholdAllAcks = true;
    a.talk.dropAfterNextMessage = true;
    const away = a.talk.addRow(a.device.deviceId, { role: "assistant", text: "while you were away", ts: Date.now() / 1000 });
    a.talk.replayAfterReconnect(a.device.deviceId, [{ t: "msg", id: away.id, role: "assistant", text: away.text, ts: away.ts }]);
    const sessionsBefore = a.agent.sessions.length;
    await slot.outbox.enqueue({ id: "drop1", role: "user", kind: "text", content: "then the line drops", createdAt: "" });
    await until(() => a.agent.sessions.length > sessionsBefore && slot.state.connection === "connected");
    await until(() => slot.outbox.getEntries().length === 0);
    await until(() => slot.state.messages.some((m) => m.id === away.id));
    expect(slot.state.messages.filter((m) => m.content === away.text)).toHaveLength(1);
    expect(a.talk.rows(a.device.deviceId).filter((r) => r.client_id === "drop1")).toHaveLength(1);
  });

  it("typing, a draft and its final message reach the slot in order", async () => {
    const a = await addPeer("Alpha", ["history"]);
    const pool = makePool();
    await bootConnected(pool);
    const slot = slotOf(pool, a);
    a.talk.push(a.device.deviceId, { t: "typing", on: true, status: "thinking" });
    await until(() => slot.state.typing);
    expect(slot.state.typingStatus).toBe("thinking");
    a.talk.push(a.device.deviceId, { t: "draft", id: "7", text: "partial" });
    a.talk.push(a.device.deviceId, { t: "draft", id: "7", text: "partial answer" });
    await until(() => slot.state.messages.some((m) => m.id === "draft-7" && m.content === "partial answer"));
    expect(slot.state.messages.filter((m) => m.id === "draft-7")).toHaveLength(1);
    a.talk.say(a.device.deviceId, "final answer", { draft_id: "7" });
    await until(() => slot.state.messages.some((m) => m.content === "final answer"));
    expect(slot.state.messages.some((m) => m.id === "draft-7")).toBe(false);
    expect(slot.state.typing).toBe(false);
  });
});
