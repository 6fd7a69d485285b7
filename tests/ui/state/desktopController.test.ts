import { describe, expect, it, vi } from "vitest";
import { AgentStore } from "../../../ui/connection/agents/agentStore";
import { validateFrame } from "../../../ui/connection/protocol/frameCodec";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import type { AgentDetail } from "../../../ui/state/agents/agentDetail";
import { DesktopController } from "../../../ui/state/desktopController";
import type { DesktopSnapshot } from "../../../ui/state/desktopSnapshot";
import { LIST_BOUNDS, type BoundedList } from "../../../ui/state/agents/listBounds";
import type { ComposerAttachment } from "../../../ui/state/viewRecords";
import { emptyBootedSnapshot, FakeSocket, passThroughEvent, quietOutbox } from "./poolFakes";
import { connectedSocketOf, poolOf } from "../../../ui/state/controllerInternals";
import type { PlatformPorts } from "../../../ui/connection/platform/platformPorts";
import { KEPT_UNSENT_KEY } from "../../../ui/state/agents/keptUnsent";
import type { WindowShelf } from "../../../ui/state/windowShelf";
import { fakeShelf } from "../../support/fakeShelf";

const NOW = Date.UTC(2026, 0, 2, 3, 4, 5);

async function controllerWith(
  ids: string[],
  options: {
    labels?: Record<string, string>;
    names?: Record<string, string>;
    persistMedia?: () => Promise<null>;
    ports?: PlatformPorts;
    shelf?: WindowShelf;
  } = {},
) {
  const ports = options.ports ?? createMemoryPlatformPorts();
  const store = new AgentStore({ ports });
  for (const deviceId of ids) {
    await store.upsertPairedAgent(
      { deviceId, deviceKey: "A".repeat(43), e2e: true, server: "wss://relay.test/r", agentName: options.names?.[deviceId] ?? `${deviceId}-name` },
      false,
    );
    const label = options.labels?.[deviceId];
    if (label !== undefined) await store.setCustomLabel(deviceId, label);
  }
  if (ids[0]) await store.setActiveAgent(ids[0]);
  const blobs = new Map<string, Blob>();
  const created: FakeSocket[] = [];
  const controller = new DesktopController({
    ports,
    createSocket: (connectionStore) => {
      const socket = new FakeSocket(connectionStore);
      created.push(socket);
      return socket;
    },
    now: () => NOW,
    blobFor: (url) => blobs.get(url),
    pool: { createOutbox: () => quietOutbox(), persistMedia: options.persistMedia ?? (async () => null) },
    ...(options.shelf ? { shelf: options.shelf } : {}),
  });
  const changes = vi.fn();
  controller.subscribe(changes);
  await controller.boot();
  const socket = (id: string) => poolOf(controller).getSocket(id) as FakeSocket;
  const connect = (id: string) => socket(id).emit({ type: "state", state: "connected" });
  return { controller, store, socket, connect, changes, blobs, created, ports };
}

const event = passThroughEvent;

describe("boot and pairing", () => {
  it("boot connects every agent with the device name and emits booted; a failed boot stays unbooted", async () => {
    const { controller, created, changes } = await controllerWith(["a", "b"]);
    expect(created.map((socket) => socket.calls)).toEqual([["connect"], ["connect"]]);
    expect(controller.getSnapshot().booted).toBe(true);
    expect(changes).toHaveBeenCalled();

    const ports = createMemoryPlatformPorts();
    const failing = new DesktopController({ ports, createSocket: (c) => new FakeSocket(c) });
    vi.spyOn(poolOf(failing), "boot").mockRejectedValueOnce(new Error("index_unreadable"));
    await expect(failing.boot()).rejects.toThrow("index_unreadable");
    expect(failing.getSnapshot().booted).toBe(false);
  });

  it("pairs from a target and returns the new agent's summary; errors pass through", async () => {
    const { controller, created, changes } = await controllerWith(["a"]);
    const pairNewAgent = vi.spyOn(poolOf(controller), "pairNewAgent");
    const target = { server: "wss://relay.test/r", ticket: "ABCDEFGH", room: "pair-ABCDEFGH", spk: "K".repeat(43), agentName: "ignored" };
    const pairing = controller.pairTarget(target as never);
    const socket = created.at(-1)!;
    socket.pairWith = async (s) => {
      await s.store.savePaired({ deviceId: "n", deviceKey: "B".repeat(43), e2e: true, server: "wss://relay.test/r" });
      s.state = "connected";
      return { t: "welcome", device_id: "n", agent_name: "Newbie", features: [] };
    };
    changes.mockClear();
    await expect(pairing).resolves.toMatchObject({ id: "n", name: "Newbie", online: true });
    expect(pairNewAgent).toHaveBeenCalledWith("wss://relay.test/r", "ABCDEFGH", "Orv Desktop", "pair-ABCDEFGH", "K".repeat(43));
    expect(changes).toHaveBeenCalled();
    const snapshot = controller.getSnapshot();
    expect(snapshot.agents.map((agent) => agent.id)).toEqual(["a", "n"]);
    expect(snapshot.activeAgentId).toBe("n");
    // the new agent's socket is watched: its answers reach the tables
    socket.emit(event("tasks_result", { req: "r", processes: [], cronjobs: [] }));
    expect(controller.getSnapshot().tasksByAgent).toEqual({ n: [] });

    const refused = controller.pairTarget(target as never);
    created.at(-1)!.pairWith = null;
    await expect(refused).rejects.toThrow("pairing_failed");
  });
});

describe("snapshot", () => {
  it("with no agents: empty lists and tables, no active agent", async () => {
    const { controller } = await controllerWith([]);
    expect(controller.getSnapshot()).toEqual(emptyBootedSnapshot);
  });

  it.each([
    ["offline whatever the address", false, "wss://relay-se.example/x", "offline"],
    ["a local address", true, "ws://192.168.1.5:8765/ws", "lan"],
    ["relay then se in the host", true, "wss://relay.orv.se/ws", "relay-se"],
    ["relay then se in the query, any case", true, "wss://RELAY.example/ws?room=dev-1&region=SE", "relay-se"],
    ["se before relay only", true, "wss://se.example/relay", "relay-ru"],
    ["relay alone", true, "wss://relay.example/ws", "relay-ru"],
  ])("transport: %s", async (_name, online, server, transport) => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    socket("a").activeServer = server;
    if (online) connect("a");
    else socket("a").emit({ type: "state", state: "connecting" });
    expect(controller.getSnapshot().agents[0]!.transport).toBe(transport);
  });

  it("summaries follow the pool's order, labels, state frame and latency; a fresh object on each call", async () => {
    const { controller, connect, socket } = await controllerWith(["a", "b"], { labels: { b: "  Lab  " } });
    connect("a");
    socket("a").emit({ type: "session_state", frame: { t: "state", model: "m-1", provider: "p-1" } } as SocketEvent);
    poolOf(controller).getSlot("a")!.state.rtt = 42;
    const first = controller.getSnapshot();
    expect(first.agents).toEqual([
      { id: "a", name: "a-name", online: true, unreadCount: 0, pendingApprovals: 0, transport: "relay-ru", latencyMs: 42, model: "m-1", provider: "p-1" },
      { id: "b", name: "Lab", online: false, unreadCount: 0, pendingApprovals: 0, transport: "offline" },
    ]);
    expect(first.activeAgentId).toBe("a");
    const second = controller.getSnapshot();
    expect(second).not.toBe(first);
    expect(second.agents[0]).not.toBe(first.agents[0]);
    expect(second).toEqual(first);
  });

  it("maps roles, times, cards and the user's own status", async () => {
    const { controller, connect, socket } = await controllerWith(["a"]);
    connect("a");
    const slot = poolOf(controller).getSlot("a")!;
    slot.state.activeSessionKey = "s1";
    slot.state.messages = [
      { id: "m1", role: "user", kind: "text", content: "hi", ts: 1000, createdAt: "", status: "sent" },
      { id: "m2", role: "assistant", kind: "text", content: "hey", createdAt: "2026-01-02T03:04:05.000Z", status: "sent" },
      { id: "m3", role: "session_meta", kind: "text", content: "new", ts: 3000, createdAt: "" },
      {
        id: "ap",
        role: "assistant",
        kind: "text",
        content: "rm?",
        ts: 4000,
        createdAt: "",
        actionFrame: { id: "ap", description: "rm?", command: "rm -rf x", choices: [{ label: "Yes", data: "ap:once" }] },
      },
      {
        id: "cl",
        role: "assistant",
        kind: "text",
        content: "which?",
        ts: 5000,
        createdAt: "",
        actionFrame: {
          id: "cl",
          question: "which?",
          choices: [
            { label: "A", data: "cl:a" },
            { label: "B", data: "cl:b" },
          ],
        },
      },
      { id: "draft-1", role: "assistant", kind: "text", content: "typing…", ts: 6000, createdAt: "", draft: true },
    ];
    void socket;
    expect(controller.getSnapshot().messagesByAgent.a).toEqual([
      { id: "m1", agentId: "a", sessionId: "s1", text: "hi", role: "user", createdAt: 1000, status: "sent" },
      { id: "m2", agentId: "a", sessionId: "s1", text: "hey", role: "assistant", createdAt: NOW },
      { id: "m3", agentId: "a", sessionId: "s1", text: "new", role: "system", createdAt: 3000 },
      {
        id: "ap",
        agentId: "a",
        sessionId: "s1",
        text: "rm?",
        role: "assistant",
        createdAt: 4000,
        approval: { id: "ap", title: "rm?", command: "rm -rf x", kind: "approval", status: "pending", createdAt: 4000, decisions: ["allowed_once"] },
      },
      {
        id: "cl",
        agentId: "a",
        sessionId: "s1",
        text: "which?",
        role: "assistant",
        createdAt: 5000,
        clarify: { id: "cl", question: "which?", choices: ["A", "B"], status: "pending" },
      },
      { id: "draft-1", agentId: "a", sessionId: "s1", text: "typing…", role: "assistant", createdAt: 6000 },
    ]);
  });
});

describe("message views", () => {
  it("stay the same objects while the pool keeps a message's record; a changed record or session gives a new one", async () => {
    const { controller, connect } = await controllerWith(["a"]);
    connect("a");
    const slot = poolOf(controller).getSlot("a")!;
    slot.state.activeSessionKey = "s1";
    poolOf(controller).changed(slot);
    const kept = { id: "m1", role: "assistant" as const, kind: "text" as const, content: "hi", ts: 1000, createdAt: "" };
    const changing = { id: "m2", role: "assistant" as const, kind: "text" as const, content: "he", ts: 2000, createdAt: "" };
    slot.state.messages = [kept, changing];
    poolOf(controller).changed(slot);
    const [first1, first2] = controller.getSnapshot().messagesByAgent.a!;
    slot.state.messages = [kept, { ...changing, content: "hello" }];
    poolOf(controller).changed(slot);
    const [second1, second2] = controller.getSnapshot().messagesByAgent.a!;
    expect(second1).toBe(first1);
    expect(second2).not.toBe(first2);
    expect(second2!.text).toBe("hello");
    slot.state.activeSessionKey = "s2";
    poolOf(controller).changed(slot);
    const [third1] = controller.getSnapshot().messagesByAgent.a!;
    expect(third1).not.toBe(first1);
    expect(third1!.sessionId).toBe("s2");
  });

  it("an agent's list stays the same array while its messages do; an incoming message keeps every earlier view", async () => {
    const { controller, connect, socket } = await controllerWith(["a", "b"]);
    connect("a");
    const slot = poolOf(controller).getSlot("a")!;
    const a = (i: number) => ({ id: `m${i}`, role: "assistant" as const, kind: "text" as const, content: `t${i}`, ts: i * 1000, createdAt: "" });
    slot.state.messages = [a(1), a(2), a(3)];
    poolOf(controller).changed(slot);
    const first = controller.getSnapshot().messagesByAgent;
    expect(controller.getSnapshot().messagesByAgent.a).toBe(first.a);
    socket("a").emit({ type: "message", frame: { t: "msg", id: "m4", text: "t4", role: "assistant" } } as SocketEvent);
    const second = controller.getSnapshot().messagesByAgent;
    expect(second.b).toBe(first.b);
    expect(second.a!.map((v) => v.text)).toEqual(["t1", "t2", "t3", "t4"]);
    second.a!.slice(0, 3).forEach((view, i) => expect(view).toBe(first.a![i]));
    const fourRecords = slot.state.messages;
    // two messages between snapshots, then a changed one in the middle: earlier views kept, the rest new
    socket("a").emit({ type: "message", frame: { t: "msg", id: "m5", text: "t5", role: "assistant" } } as SocketEvent);
    socket("a").emit({ type: "message", frame: { t: "msg", id: "m6", text: "t6", role: "assistant" } } as SocketEvent);
    const twice = controller.getSnapshot().messagesByAgent.a!;
    expect(twice.map((v) => v.text)).toEqual(["t1", "t2", "t3", "t4", "t5", "t6"]);
    second.a!.forEach((view, i) => expect(twice[i]).toBe(view));
    slot.state.messages = slot.state.messages.map((m) => (m.id === "m2" ? { ...m, content: "t2!" } : m));
    poolOf(controller).changed(slot);
    const changed = controller.getSnapshot().messagesByAgent.a!;
    expect(changed.map((v) => v.text)).toEqual(["t1", "t2!", "t3", "t4", "t5", "t6"]);
    expect(changed[0]).toBe(twice[0]);
    expect(changed[2]).toBe(twice[2]);
    // moved records keep their views too, at their new places
    slot.state.messages = [...fourRecords].reverse();
    poolOf(controller).changed(slot);
    const third = controller.getSnapshot().messagesByAgent.a!;
    expect(third.map((v) => v.text)).toEqual(["t4", "t3", "t2", "t1"]);
    expect(third[3]).toBe(first.a![0]);
  });
});

describe("the store", () => {
  it("hands out the same state while nothing changed, and a new record only for the agent that changed", async () => {
    const { controller, connect, socket } = await controllerWith(["a", "b"]);
    connect("a");
    connect("b");
    const first = controller.store.getState();
    expect(controller.store.getState()).toBe(first);
    socket("b").emit({ type: "message", frame: { t: "msg", id: "b1", text: "hi", role: "assistant" } } as SocketEvent);
    const second = controller.store.getState();
    expect(second).not.toBe(first);
    expect(second.records.get("a")).toBe(first.records.get("a"));
    expect(second.records.get("b")).not.toBe(first.records.get("b"));
    expect(second.records.get("b")!.summary.unreadCount).toBe(1);
    expect(second.agents[0]).toBe(first.agents[0]);
    // a change nothing on screen shows (the typing flag it already had) still keeps the summary
    socket("a").emit({ type: "typing", frame: { t: "typing", on: false } } as SocketEvent);
    expect(controller.store.getState().records.get("a")!.summary).toBe(first.records.get("a")!.summary);
  });
});

describe("what the store hands out", () => {
  /** Freezes every object and array reachable from `value` (a map's entries too). */
  function deepFreeze(value: unknown, seen = new Set<unknown>()): void {
    if (typeof value !== "object" || value === null || seen.has(value)) return;
    seen.add(value);
    if (value instanceof Map) for (const [key, entry] of value) [key, entry].forEach((part) => deepFreeze(part, seen));
    else for (const member of Object.values(value)) deepFreeze(member, seen);
    Object.freeze(value);
  }

  it("never changes afterwards: frozen records and message arrays outlast a burst of every kind of change", async () => {
    const { controller, connect, socket } = await controllerWith(["a", "b"]);
    connect("a");
    connect("b");
    const held: { state: unknown; copy: unknown }[] = [];
    // a read of the store, as a drawing makes one: the state and the agents' arrays it was made from are frozen
    const draw = () => {
      const state = controller.store.getState();
      const arrays = ["a", "b"].map((id) => poolOf(controller).getSlot(id)!.state.messages);
      held.push({ state: [state, arrays], copy: structuredClone([state, arrays]) });
      deepFreeze([state, arrays]);
    };
    const msg = (id: string, members: Record<string, unknown> = {}) =>
      ({ type: "message", frame: validateFrame({ t: "msg", id, text: `ответ ${id}`, role: "assistant", ...members }) }) as SocketEvent;
    draw();
    for (let i = 0; i < 60; i += 1) {
      socket("a").emit(msg(`m${i}`, { ts: 1_700_000_000 + i }));
      if (i % 4 === 0) socket("b").emit(msg(`b${i}`));
      if (i % 5 === 0) socket("a").emit(event("typing", { on: i % 10 === 0 }));
      if (i % 6 === 0) socket("a").emit(msg(`m${i}`, { text: "исправлено" }));
      if (i % 7 === 0) socket("a").emit(msg(`d${i}`, { draft_id: i }));
      if (i % 9 === 0) {
        socket("a").emit(event("approval", { id: `ap${i}`, description: "d", choices: [{ label: "Once", data: `ap${i}:once` }] }));
        controller.respondApproval("a", `ap${i}`, "allowed_once");
      }
      if (i % 11 === 0) await controller.sendMessage({ agentId: "a", text: `вопрос ${i}` });
      // drawings now and then: some appends grow an array no one holds, others follow a drawing
      if (i % 3 === 0) draw();
    }
    draw();
    for (const { state, copy } of held) expect(state).toEqual(copy);
    expect(controller.getSnapshot().messagesByAgent.a!.filter((m) => m.id.startsWith("m"))).toHaveLength(60);
  });
});

describe("agent details", () => {
  const message = (id: string, text: string) => ({ type: "message", frame: { t: "msg", id, text, role: "assistant" } }) as SocketEvent;

  it.each([
    ["typing", event("typing", { on: true }), (d: AgentDetail) => d.typing, true],
    [
      "the session list",
      event("sessions", { items: [{ session_key: "s1", title: "Первый" }] }),
      (d: AgentDetail) => d.sessions.map((s) => s.title),
      ["Первый"],
    ],
    [
      "the session state",
      { type: "session_state", frame: { t: "state", model: "m1", reasoning: "high" } } as unknown as SocketEvent,
      (d: AgentDetail) => [d.model, d.reasoning],
      ["m1", "high"],
    ],
    [
      "the welcome",
      { type: "welcome", frame: validateFrame({ t: "welcome", device_id: "a", features: ["archive_list_v1", 7] }) } as SocketEvent,
      (d: AgentDetail) => d.features,
      ["archive_list_v1"],
    ],
  ])("stay the same object until the agent's own fields change: %s", async (_name, change, read, expected) => {
    const { controller, connect, socket } = await controllerWith(["a", "b"]);
    connect("a");
    connect("b");
    const first = controller.getSnapshot().detailsByAgent;
    // another agent's message and a snapshot without any change keep both details
    socket("b").emit(message("b1", "hi"));
    const second = controller.getSnapshot().detailsByAgent;
    expect(second.a).toBe(first.a);
    expect(controller.getSnapshot().detailsByAgent.b).toBe(second.b);
    socket("a").emit(change);
    const third = controller.getSnapshot().detailsByAgent;
    expect(third.a).not.toBe(first.a);
    expect(read(third.a!)).toEqual(expected);
    expect(third.b).toBe(second.b);
  });
});

describe("agent answers", () => {
  it("fill the tables of their agent only, each answer replacing the last and emitting", async () => {
    const { controller, socket } = await controllerWith(["a", "b"]);
    socket("a").emit(event("tasks_result", { req: "r", processes: [{ id: "p", label: "srv", pid: 7, uptime_sec: 9 }], cronjobs: [] }));
    socket("b").emit(event("devices_list_result", { items: [{ device_id: "d", name: "Phone", current: 1, last_seen: 2 }] }));
    socket("a").emit(event("picker", { kind: "model", id: "pk", providers: [] }));
    socket("a").emit(event("picker", { kind: "voice", id: "pv" }));
    socket("a").emit(event("typing", { active: true }) as SocketEvent);
    const snapshot = controller.getSnapshot();
    expect(snapshot.tasksByAgent).toEqual({ a: [{ id: "p", name: "srv", kind: "process", status: "running", pid: 7, uptimeSec: 9 }] });
    expect(snapshot.devicesByAgent).toEqual({ b: [{ deviceId: "d", name: "Phone", isCurrent: true, platform: "unknown", lastSeenAt: 2000, pairedAt: 0 }] });
    expect(snapshot.pickersByAgent).toEqual({ a: { t: "picker", kind: "model", id: "pk", providers: [] } });
    socket("a").emit(event("tasks_result", { req: "r", processes: [], cronjobs: [] }));
    socket("b").emit(event("tasks_result", { req: "r", processes: [], cronjobs: [] }));
    expect(controller.getSnapshot().tasksByAgent).toEqual({ a: [], b: [] });
    // a snapshot already handed out keeps what it showed
    expect(snapshot.tasksByAgent).toEqual({ a: [{ id: "p", name: "srv", kind: "process", status: "running", pid: 7, uptimeSec: 9 }] });
  });

  it("keep their last value while the agent is offline; removal drops them and the socket subscription", async () => {
    const { controller, socket, connect, changes } = await controllerWith(["a", "b"]);
    connect("a");
    socket("a").emit(event("channels_result", { channels: [] }));
    socket("a").emit(event("devices_list_result", { items: [] }));
    socket("a").emit({ type: "state", state: "disconnected" });
    expect(controller.getSnapshot().channelsByAgent.a).toEqual({ approvalMode: "chat", accounts: [] });
    const removed = socket("a");
    await controller.removeAgent("a");
    expect(removed.listenerCount).toBe(0);
    const snapshot = controller.getSnapshot();
    expect(snapshot.agents.map((agent) => agent.id)).toEqual(["b"]);
    expect(snapshot.channelsByAgent).toEqual({});
    expect(snapshot.devicesByAgent).toEqual({});
    changes.mockClear();
    removed.emit(event("tasks_result", { req: "r", processes: [], cronjobs: [] }));
    expect(changes).not.toHaveBeenCalled();
    expect(controller.getSnapshot().tasksByAgent).toEqual({});
  });
});

describe("requests", () => {
  it.each([
    ["refreshTasks", (c: DesktopController) => c.refreshTasks("a"), "tasks_list"],
    ["requestChannels", (c: DesktopController) => c.requestChannels("a"), "channels_list"],
    ["setChannelApprovalMode", (c: DesktopController) => c.setChannelApprovalMode("a", "voice"), "channel_approval_mode_set:voice"],
    ["refreshDevices", (c: DesktopController) => c.refreshDevices("a"), "devices_list"],
    ["revokeDevice", (c: DesktopController) => c.revokeDevice("a", "d-9"), "device_revoke:d-9"],
    ["openSession", (c: DesktopController) => c.openSession("a", "s-1"), "session_open"],
    ["newSession", (c: DesktopController) => c.newSession("a"), "msg"],
    ["stopReply", (c: DesktopController) => c.stopReply("a"), "msg"],
    ["requestModels", (c: DesktopController) => c.requestModels("a"), "msg"],
    ["selectModel", (c: DesktopController) => c.selectModel("a", { id: "m", provider: "p" }), "msg"],
    ["setFavoriteModels", (c: DesktopController) => c.setFavoriteModels("a", [{ id: "m", provider: "p" }]), "favorites_set"],
    ["setReasoning", (c: DesktopController) => c.setReasoning("a", "high"), "msg"],
    ["saveMailChannel", (c: DesktopController) => c.saveMailChannel("a", { email: "u@example.org" }), "channel_mail_save"],
    ["testMailChannel", (c: DesktopController) => c.testMailChannel("a", "ch-1"), "channel_mail_test"],
    ["removeChannel", (c: DesktopController) => c.removeChannel("a", "ch-1"), "channel_remove"],
    ["startTelegramLogin", (c: DesktopController) => c.startTelegramLogin("a"), "channel_tg_qr_start"],
    ["pollTelegramLogin", (c: DesktopController) => c.pollTelegramLogin("a", "tg-1"), "channel_tg_qr_poll"],
    ["verifyTelegramLogin", (c: DesktopController) => c.verifyTelegramLogin("a", "tg-1", "pw"), "channel_tg_verify"],
    ["startWhatsAppPairing", (c: DesktopController) => c.startWhatsAppPairing("a", "+100"), "channel_wa_start"],
  ])("%s goes to the connected agent and fails with the Russian text otherwise", async (_name, call, sent) => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    expect(() => call(controller)).toThrow("Агент не подключён");
    expect(socket("a").calls).not.toContain(sent);
    connect("a");
    call(controller);
    expect(socket("a").calls.at(-1)).toBe(sent);
  });

  it.each([
    ["requestArchivePage", (c: DesktopController) => c.requestArchivePage("a", null), "archive_list"],
    ["downloadArchivedFile", (c: DesktopController) => c.downloadArchivedFile("a", "f-1"), "file"],
  ])("%s rejects with the Russian text while the agent is not connected", async (_name, call, sent) => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    await expect(call(controller)).rejects.toThrow("Агент не подключён");
    expect(socket("a").calls).not.toContain(sent);
    connect("a");
    await call(controller).catch(() => undefined);
    expect(socket("a").calls.at(-1)).toBe(sent);
  });

  it('a model is chosen with the "/model" command until the agent\'s model picker is stored, then through it', async () => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    connect("a");
    const text = vi.spyOn(socket("a"), "sendText");
    const pick = vi.spyOn(socket("a"), "sendPick");
    controller.selectModel("a", { id: "llama", provider: "local" });
    socket("a").emit(event("picker", { kind: "model", id: "pk", providers: [] }));
    controller.selectModel("a", { id: "gpt", provider: "openai" });
    expect([text.mock.calls, pick.mock.calls]).toEqual([[["/model llama"]], [["pk", "gpt", "openai"]]]);
  });

  it("an unknown agent is not connected", async () => {
    const { controller } = await controllerWith(["a"]);
    expect(() => connectedSocketOf(controller, "zz")).toThrow("Агент не подключён");
  });
});

describe("card answers", () => {
  const choices = [
    { label: "Once", data: "ap:once" },
    { label: "Deny", data: "ap:deny" },
    { label: "Always-ish", data: "ap:always-not" },
  ];
  const NOT_OFFERED = "Агент не предлагает такого ответа";

  it.each([
    ["allowed_once", (c: DesktopController) => c.respondApproval("a", "ap", "allowed_once"), "ap:once"],
    ["denied", (c: DesktopController) => c.respondApproval("a", "ap", "denied"), "ap:deny"],
    ["allowed_always (not offered)", (c: DesktopController) => c.respondApproval("a", "ap", "allowed_always"), NOT_OFFERED],
    ["an unknown decision", (c: DesktopController) => c.respondApproval("a", "ap", "maybe" as "denied"), NOT_OFFERED],
    ["an unknown card", (c: DesktopController) => c.respondApproval("a", "missing", "denied"), NOT_OFFERED],
    ["a clarification's label", (c: DesktopController) => c.answerClarify("a", "cl", "B"), "cl:b"],
    ["a label the clarification lacks", (c: DesktopController) => c.answerClarify("a", "cl", "C"), NOT_OFFERED],
  ])("%s: sends the choice's data or throws why nothing went out", async (_name, answer, outcome) => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    connect("a");
    socket("a").emit(event("approval", { id: "ap", description: "d", choices }));
    socket("a").emit(
      event("clarify", {
        id: "cl",
        question: "q?",
        choices: [
          { label: "A", data: "cl:a" },
          { label: "B", data: "cl:b" },
        ],
      }),
    );
    if (outcome === NOT_OFFERED) expect(() => answer(controller)).toThrow(NOT_OFFERED);
    else answer(controller);
    expect(socket("a").callbacks).toEqual(outcome === NOT_OFFERED ? [] : [outcome]);
  });

  it("a matching choice of a disconnected agent fails with the Russian text", async () => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    connect("a");
    socket("a").emit(event("approval", { id: "ap", description: "d", choices }));
    socket("a").emit({ type: "state", state: "disconnected" });
    expect(() => controller.respondApproval("a", "ap", "denied")).toThrow("Агент не подключён");
  });

  const confirm = (id: string, choice: string, success: boolean): SocketEvent => ({
    type: "confirm_result",
    frame: { t: "confirm_result", id, choice, success },
  });
  const approvalOf = (c: DesktopController) => c.getSnapshot().messagesByAgent.a?.find((m) => m.approval)?.approval;
  const clarifyOf = (c: DesktopController) => c.getSnapshot().messagesByAgent.a?.find((m) => m.clarify)?.clarify;

  it("a request takes one decision: the card shows it at once, and a second is refused whatever it is", async () => {
    const { controller, socket, connect } = await controllerWith(["a", "b"]);
    connect("a");
    socket("a").emit(event("approval", { id: "ap", description: "d", choices }));
    controller.respondApproval("a", "ap", "allowed_once");
    expect(approvalOf(controller)?.status).toBe("allowed_once");
    expect(controller.getSnapshot().agents[0]?.pendingApprovals).toBe(0);
    for (const decision of ["allowed_once", "denied"] as const) {
      expect(() => controller.respondApproval("a", "ap", decision)).toThrow("На этот запрос уже дан ответ");
    }
    // another agent and back, the agent's confirmation, and the request sent again: still one answer
    controller.setActiveAgent("b");
    controller.setActiveAgent("a");
    socket("a").emit(confirm("ap", "once", true));
    socket("a").emit(event("approval", { id: "ap", description: "d", choices }));
    expect(
      controller
        .getSnapshot()
        .messagesByAgent.a?.filter((m) => m.approval)
        .map((m) => m.approval?.status),
    ).toEqual(["allowed_once"]);
    expect(() => controller.respondApproval("a", "ap", "denied")).toThrow("На этот запрос уже дан ответ");
    expect(socket("a").callbacks).toEqual(["ap:once"]);
  });

  it.each([
    ["a confirmation by the choice's last part", "deny", "denied"],
    ["a confirmation by the choice's whole data", "ap:once", "allowed_once"],
    ["a confirmation by the choice's label", "Deny", "denied"],
    ["a confirmation that names no choice", "ok", "allowed_once"],
  ])("an approval answered elsewhere shows %s as the agent confirmed it", async (_name, choice, status) => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    connect("a");
    socket("a").emit(event("approval", { id: "ap", description: "d", choices }));
    socket("a").emit(confirm("ap", choice, true));
    expect(approvalOf(controller)?.status).toBe(status);
    expect(() => controller.respondApproval("a", "ap", "allowed_once")).toThrow("На этот запрос уже дан ответ");
    expect(socket("a").callbacks).toEqual([]);
  });

  it("a clarification shows the chosen label; an answer the agent refuses opens the card again", async () => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    connect("a");
    const clarify = {
      id: "cl",
      question: "q?",
      choices: [
        { label: "A", data: "cl:a" },
        { label: "B", data: "cl:b" },
      ],
    };
    socket("a").emit(event("clarify", clarify));
    controller.answerClarify("a", "cl", "B");
    expect(clarifyOf(controller)).toMatchObject({ status: "answered", selected: "B" });
    socket("a").emit(confirm("cl", "b", false));
    expect(clarifyOf(controller)?.status).toBe("pending");
    expect(clarifyOf(controller)?.selected).toBeUndefined();
    controller.answerClarify("a", "cl", "A");
    socket("a").emit(confirm("cl", "a", true));
    expect(clarifyOf(controller)).toMatchObject({ status: "answered", selected: "A" });
    expect(socket("a").callbacks).toEqual(["cl:b", "cl:a"]);
  });

  it("the snapshot's approval lists only the decisions the request offers", async () => {
    const { controller, socket, connect } = await controllerWith(["a"]);
    connect("a");
    socket("a").emit(event("approval", { id: "ap", description: "d", choices }));
    expect(controller.getSnapshot().messagesByAgent.a?.at(-1)?.approval?.decisions).toEqual(["allowed_once", "denied"]);
  });
});

describe("sendMessage", () => {
  const MiB16 = 16 * 1024 * 1024;
  const attachment = (fields: Partial<ComposerAttachment>): ComposerAttachment => ({
    id: "x",
    name: "f.bin",
    mime: "application/x-test",
    sizeBytes: 3,
    kind: "file",
    ...fields,
  });

  async function connected() {
    const f = await controllerWith(["a"]);
    f.connect("a");
    return { ...f, s: f.socket("a") };
  }

  it("sends the text and appends a 'sending' echo at the end, even behind a streaming draft", async () => {
    const { controller, s } = await connected();
    s.emit(event("draft", { id: 5, text: "thinking" }));
    await controller.sendMessage({ agentId: "a", text: "  hello  " });
    expect(s.messages).toEqual([{ text: "  hello  ", attachments: [], uploadIds: [] }]);
    const messages = controller.getSnapshot().messagesByAgent.a!;
    expect(messages.at(-1)).toEqual({ id: "generated-1", agentId: "a", sessionId: "", text: "  hello  ", role: "user", createdAt: NOW, status: "sending" });
    expect(poolOf(controller).getSlot("a")!.state.messages.at(-1)).toMatchObject({ createdAt: new Date(NOW).toISOString(), kind: "text" });
    s.emit(event("ack", { id: "generated-1" }));
    expect(controller.getSnapshot().messagesByAgent.a!.at(-1)!.status).toBe("sent");
  });

  it.each<[string, Partial<ComposerAttachment>, { name?: string; mime?: string; data_b64: string }]>([
    ["a file object of exactly 16 MiB", { file: new File([new Uint8Array(MiB16)], "big") }, { data_b64: Buffer.alloc(MiB16).toString("base64") }],
    ["a base64 'data:' address as local path", { localPath: "data:image/png;base64,AAEC" }, { data_b64: "AAEC" }],
    ["an unpadded base64 'data:' address with a line break", { previewUrl: "data:;base64,AAECAw\n" }, { data_b64: "AAECAw==" }],
    [
      "a percent-encoded 'data:' address",
      { previewUrl: "data:text/plain,a%20b%FF\u00e9" },
      { data_b64: Buffer.from([0x61, 0x20, 0x62, 0xff, 0xc3, 0xa9]).toString("base64") },
    ],
    [
      "the page's own 'blob:' address, the attachment's mime kept",
      { previewUrl: "blob:page/1", localPath: "blob:page/other" },
      { mime: "application/x-test", data_b64: "AQID" },
    ],
  ])("inlines %s", async (_name, fields, wire) => {
    const { controller, s, blobs } = await connected();
    blobs.set("blob:page/1", new Blob([new Uint8Array([1, 2, 3])], { type: "image/png" }));
    await controller.sendMessage({ agentId: "a", text: "", attachments: [attachment(fields)] });
    expect(s.uploads).toEqual([]);
    expect(s.messages[0]!.attachments).toEqual([{ name: "f.bin", mime: "application/x-test", ...wire }]);
  });

  it("uploads host paths one after another, in order, beside inline ones", async () => {
    const { controller, s } = await connected();
    const pending: ((id: string) => void)[] = [];
    s.uploadAnswer = () => new Promise((resolve) => pending.push(resolve));
    const sending = controller.sendMessage({
      agentId: "a",
      text: "two",
      attachments: [
        attachment({ localPath: "/home/u/a.mp4", sizeBytes: 900, previewUrl: "blob:ignored" }),
        attachment({ previewUrl: "data:,x" }),
        attachment({ localPath: "/home/u/b.mp4", name: "b" }),
      ],
    });
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(s.uploads.map((u) => u.path)).toEqual(["/home/u/a.mp4"]);
    pending[0]!("up-1");
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1]!("up-2");
    await sending;
    expect(s.uploads).toEqual([
      { path: "/home/u/a.mp4", name: "f.bin", mime: "application/x-test", size: 900 },
      { path: "/home/u/b.mp4", name: "b", mime: "application/x-test", size: 3 },
    ]);
    expect(s.messages).toEqual([{ text: "two", attachments: [{ name: "f.bin", mime: "application/x-test", data_b64: "eA==" }], uploadIds: ["up-1", "up-2"] }]);
  });

  it.each<[string, Partial<ComposerAttachment>, string]>([
    ["a file object one byte over 16 MiB", { file: new File([new Uint8Array(MiB16 + 1)], "big") }, "Вложение больше 16 МиБ: используйте нативный выбор файла"],
    ["no source at all", {}, "Файл недоступен"],
    ["a preview that is a web address", { previewUrl: "https://x.test/a.png" }, "Файл недоступен"],
    ["a 'blob:' address the page did not make", { previewUrl: "blob:elsewhere/9" }, "Файл недоступен"],
    ["a malformed 'data:' address", { previewUrl: "data:;base64,@@@" }, "Файл недоступен"],
    ["a failing upload", { localPath: "/home/u/fails" }, "upload_timeout"],
  ])("%s: fails, nothing after it is read or uploaded, nothing sent or appended", async (_name, fields, message) => {
    const { controller, s } = await connected();
    s.uploadAnswer = async (path) => {
      if (path === "/home/u/fails") throw new Error("upload_timeout");
      return `up-${path}`;
    };
    const before = controller.getSnapshot().messagesByAgent.a;
    const sending = controller.sendMessage({
      agentId: "a",
      text: "t",
      attachments: [attachment({ localPath: "/home/u/first" }), attachment(fields), attachment({ localPath: "/home/u/after" })],
    });
    await expect(sending).rejects.toThrow(message);
    expect(s.uploads.map((u) => u.path)).toEqual(["/home/u/first", ...(fields.localPath ? [fields.localPath] : [])]);
    expect(s.messages).toEqual([]);
    expect(controller.getSnapshot().messagesByAgent.a).toEqual(before);
  });

  it("the echo keeps what was sent: inline bytes as a data address, uploads as their host path", async () => {
    const { controller, s } = await connected();
    await controller.sendMessage({
      agentId: "a",
      text: "",
      attachments: [
        attachment({ previewUrl: "data:image/png;base64,AQID", name: "p.png", mime: "image/png", kind: "image" }),
        attachment({ localPath: "/home/u/v.mp4", sizeBytes: 900 }),
      ],
    });
    expect(s.messages).toHaveLength(1);
    expect(controller.getSnapshot().messagesByAgent.a!.at(-1)!.attachments).toEqual([
      { id: "generated-1:0", kind: "image", name: "p.png", mime: "image/png", sizeBytes: 3, previewUrl: "data:image/png;base64,AQID" },
      { id: "generated-1:1", kind: "file", name: "f.bin", mime: "application/x-test", sizeBytes: 900, localPath: "/home/u/v.mp4" },
    ]);
  });

  it("a disconnected agent fails at once; the connection's own errors pass through", async () => {
    const { controller, s, connect } = await controllerWith(["a"]).then((f) => ({ ...f, s: f.socket("a") }));
    await expect(controller.sendMessage({ agentId: "a", text: "x" })).rejects.toThrow("Агент не подключён");
    connect("a");
    s.sendMessage = () => {
      throw new Error("LIVE_BULK_PAUSED");
    };
    await expect(controller.sendMessage({ agentId: "a", text: "x" })).rejects.toThrow("LIVE_BULK_PAUSED");
    expect(controller.getSnapshot().messagesByAgent.a).toEqual([]);
  });
});

describe("retryMessage", () => {
  async function failedSend(attachments: ComposerAttachment[] = []) {
    const f = await controllerWith(["a"]);
    f.connect("a");
    const s = f.socket("a");
    await f.controller.sendMessage({ agentId: "a", text: "не потеряй", attachments });
    s.emit({ type: "state", state: "error" } as SocketEvent);
    return { ...f, s, statusOf: () => f.controller.getSnapshot().messagesByAgent.a!.find((m) => m.id === "generated-1")?.status };
  }

  it("a message the link lost shows failed; offline a retry fails and it stays failed", async () => {
    const { controller, s, statusOf } = await failedSend();
    expect(statusOf()).toBe("failed");
    await expect(controller.retryMessage("a", "generated-1")).rejects.toThrow("Агент не подключён");
    expect(statusOf()).toBe("failed");
    expect(s.sent).toEqual(["generated-1"]);
  });

  it("once online, sends the same text and attachments under the same id, shows sending, then sent at the ack", async () => {
    const { controller, s, connect, statusOf } = await failedSend([
      { id: "x", name: "p.png", mime: "image/png", sizeBytes: 3, kind: "image", previewUrl: "data:image/png;base64,AQID" },
      { id: "y", name: "v.mp4", mime: "video/mp4", sizeBytes: 900, kind: "file", localPath: "/home/u/v.mp4" },
    ]);
    connect("a");
    await controller.retryMessage("a", "generated-1");
    expect(s.sent).toEqual(["generated-1", "generated-1"]);
    expect(s.messages[1]).toEqual(s.messages[0]);
    expect(s.uploads.map((u) => u.path)).toEqual(["/home/u/v.mp4", "/home/u/v.mp4"]);
    expect(statusOf()).toBe("sending");
    // a second press while it is on its way sends nothing more
    await controller.retryMessage("a", "generated-1");
    expect(s.sent).toHaveLength(2);
    s.emit(event("ack", { id: "generated-1" }));
    expect(statusOf()).toBe("sent");
  });

  it("sends nothing for an unknown id, an agent's message or a message not failed", async () => {
    const f = await controllerWith(["a"]);
    f.connect("a");
    const s = f.socket("a");
    s.emit({ type: "message", frame: { t: "msg", id: "m1", role: "assistant", text: "hi", ts: 1 } } as unknown as SocketEvent);
    expect(f.controller.getSnapshot().messagesByAgent.a!.map((m) => m.id)).toEqual(["m1"]);
    await f.controller.sendMessage({ agentId: "a", text: "x" });
    for (const id of ["nope", "m1", "generated-1"]) await f.controller.retryMessage("a", id);
    expect(s.sent).toEqual(["generated-1"]);
  });
});

describe("messages no agent acknowledged, across a page loaded again", () => {
  it("show once more as not delivered, go out again under their own id, and leave the shelf at the ack", async () => {
    const shelf = fakeShelf();
    const first = await controllerWith(["a"], { shelf });
    first.connect("a");
    await first.controller.sendMessage({ agentId: "a", text: "дошло" });
    await first.controller.sendMessage({
      agentId: "a",
      text: "не дошло",
      attachments: [{ id: "y", name: "v.mp4", mime: "video/mp4", sizeBytes: 900, kind: "file", localPath: "/home/u/v.mp4" }],
    });
    first.socket("a").emit(event("ack", { id: "generated-1" }));
    expect(Object.values(JSON.parse(shelf.items.get(KEPT_UNSENT_KEY)!)).flat()).toMatchObject([{ id: "generated-2", content: "не дошло" }]);

    // the page dies; the window's next page boots over the same store and the same session storage
    const again = await controllerWith(["a"], { shelf, ports: first.ports });
    const shown = () => again.controller.getSnapshot().messagesByAgent.a ?? [];
    expect(shown().map((m) => [m.id, m.text, m.status])).toEqual([["generated-2", "не дошло", "failed"]]);
    again.connect("a");
    const s = again.socket("a");
    await again.controller.retryMessage("a", "generated-2");
    expect(s.sent).toEqual(["generated-2"]);
    expect(s.messages).toEqual([{ text: "не дошло", attachments: [], uploadIds: ["upload-/home/u/v.mp4"] }]);
    expect(s.uploads.map((u) => u.path)).toEqual(["/home/u/v.mp4"]);
    expect(shelf.items.has(KEPT_UNSENT_KEY)).toBe(true);
    s.emit(event("ack", { id: "generated-2" }));
    expect(shown().map((m) => m.status)).toEqual(["sent"]);
    expect(shelf.items.has(KEPT_UNSENT_KEY)).toBe(false);
  });

  it("of an agent no longer paired are not shown, and the shelf lets them go", async () => {
    const shelf = fakeShelf({ [KEPT_UNSENT_KEY]: JSON.stringify({ gone: [{ id: "m1", content: "x", createdAt: "" }] }) });
    const { controller } = await controllerWith(["a"], { shelf });
    expect(controller.getSnapshot().messagesByAgent.gone).toBeUndefined();
    controller.setActiveAgent("a");
    expect(shelf.items.has(KEPT_UNSENT_KEY)).toBe(false);
  });
});

describe("received files", () => {
  it("a file that cannot be stored is told to the user as a system line", async () => {
    const { controller, connect } = await controllerWith(["a"], { persistMedia: () => Promise.reject(new Error("write_failed")) });
    connect("a");
    (poolOf(controller).getSocket("a") as FakeSocket).emit(event("document", { id: "d1", name: "plan.pdf", data_b64: "AA" }));
    await vi.waitFor(() =>
      expect(controller.getSnapshot().messagesByAgent.a?.at(-1)).toMatchObject({
        id: "storage-failed-d1",
        role: "system",
        text: "Не удалось сохранить «plan.pdf» от агента: write_failed",
      }),
    );
  });
});

describe("names from agents", () => {
  it("the agent's and its devices' names are shown without reordering or hidden characters", async () => {
    const { controller, socket, connect } = await controllerWith(["z"], { names: { z: "\u202Egnp.exe\u200B" } });
    expect(controller.getSnapshot().agents[0]!.name).toBe("gnp.exe");
    connect("z");
    socket("z").emit(event("devices_list_result", { items: [{ device_id: "p", name: "Phone\u202E\u2066" }] }));
    expect(controller.getSnapshot().devicesByAgent.z?.map((device) => device.name)).toEqual(["Phone"]);
  });
});

describe("lists past their bounds", () => {
  const many = (count: number, row: (i: number) => Record<string, unknown>) => Array.from({ length: count }, (_, i) => row(i));
  const over = 3;

  it.each<[string, SocketEvent, (s: DesktopSnapshot) => number, BoundedList]>([
    [
      "models, across providers",
      event("picker", {
        kind: "model",
        providers: [
          { slug: "a", models: many(LIST_BOUNDS.models - 1, (i) => ({ id: `a${i}` })) },
          { slug: "b", models: many(over + 1, (i) => ({ id: `b${i}` })) },
          { slug: "c", models: [{ id: "c0" }] },
        ],
      }),
      (s) => s.pickersByAgent.a!.providers.reduce((sum, provider) => sum + provider.models.length, 0),
      "models",
    ],
    [
      "tasks, processes before cron jobs",
      event("tasks_result", {
        req: "r",
        processes: many(LIST_BOUNDS.tasks - 1, (i) => ({ id: `p${i}`, label: "p", pid: i + 1, uptime_sec: 1 })),
        cronjobs: many(over + 1, (i) => ({ id: `c${i}`, name: "c", schedule: "@daily", enabled: true })),
      }),
      (s) => s.tasksByAgent.a!.length,
      "tasks",
    ],
    [
      "devices",
      event("devices_list_result", { items: many(LIST_BOUNDS.devices + over, (i) => ({ device_id: `d${i}` })) }),
      (s) => s.devicesByAgent.a!.length,
      "devices",
    ],
    [
      "channels",
      event("channels_result", { channels: many(LIST_BOUNDS.channels + over, (i) => ({ id: `m${i}`, kind: "mail" })) }),
      (s) => s.channelsByAgent.a!.accounts.length,
      "channels",
    ],
  ])("%s: the bound is kept and the rest counted, until a shorter list", async (_name, long, kept, list) => {
    const { controller, connect, socket } = await controllerWith(["a"]);
    connect("a");
    socket("a").emit(long);
    const snapshot = controller.getSnapshot();
    expect([kept(snapshot), snapshot.leftOutByAgent.a]).toEqual([LIST_BOUNDS[list], { [list]: over + (list === "models" ? 1 : 0) }]);
    // the empty list of the same kind takes the count back
    const empty: Record<BoundedList, SocketEvent | undefined> = {
      models: event("picker", { kind: "model", providers: [] }),
      tasks: event("tasks_result", { req: "r", processes: [], cronjobs: [] }),
      devices: event("devices_list_result", { items: [] }),
      channels: event("channels_result", { channels: [] }),
      sessions: undefined,
      files: undefined,
    };
    socket("a").emit(empty[list]!);
    expect(controller.getSnapshot().leftOutByAgent.a).toEqual({});
  });

  it("keeps this device and the active session when they come past the bound", async () => {
    const { controller, connect, socket } = await controllerWith(["a"]);
    connect("a");
    const devices = many(LIST_BOUNDS.devices + over, (i) => ({ device_id: `d${i}`, current: i === LIST_BOUNDS.devices + 1 }));
    socket("a").emit(event("devices_list_result", { items: devices }));
    const sessions = many(LIST_BOUNDS.sessions + over, (i) => ({ session_key: `s${i}`, title: `t${i}`, active: i === LIST_BOUNDS.sessions + 2 }));
    socket("a").emit(event("sessions", { items: sessions }));
    const snapshot = controller.getSnapshot();
    expect(snapshot.devicesByAgent.a!.at(-1)).toMatchObject({ deviceId: `d${LIST_BOUNDS.devices + 1}`, isCurrent: true });
    const detail = snapshot.detailsByAgent.a!;
    expect([detail.sessions.length, detail.sessions.at(-1)?.id, detail.sessionsLeftOut, detail.activeSessionKey]).toEqual([
      LIST_BOUNDS.sessions,
      `s${LIST_BOUNDS.sessions + 2}`,
      over,
      `s${LIST_BOUNDS.sessions + 2}`,
    ]);
  });
});
