import { describe, expect, it } from "vitest";
import {
  AGENTS_INDEX_KEY,
  MAX_SEEN_SESSIONS,
  agentSecretKey,
  displayAgentLabel,
  isEndToEnd,
  parseAgentsIndex,
  sanitizeKeyId,
} from "../../../ui/connection/agents/agentIndex";
import type { AgentsIndex } from "../../../ui/connection/agents/agentIndex";
import type { AgentStorage, UpsertPairedAgentInput } from "../../../ui/connection/agents/agentStore";
import { AgentStore } from "../../../ui/connection/agents/agentStore";
import { createMemoryKeyValueStore, createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import { MAX_RELAY_ROUTES } from "../../../ui/connection/agents/serverUrls";

function fixture(options: { secret?: AgentStorage } = {}) {
  const meta = createMemoryKeyValueStore();
  const secret = createMemoryKeyValueStore();
  let clock = 1_000;
  const store = new AgentStore({ metaStorage: meta, secretStorage: options.secret ?? secret, now: () => clock });
  return {
    meta,
    secret,
    store,
    tick(ms = 1_000) {
      clock += ms;
    },
    async index(): Promise<AgentsIndex> {
      return JSON.parse((await meta.getItem(AGENTS_INDEX_KEY)) ?? "null");
    },
  };
}

const agent = (deviceId: string, extra: Partial<UpsertPairedAgentInput> = {}): UpsertPairedAgentInput => ({
  deviceId,
  deviceKey: `key-${deviceId}`,
  server: `wss://relay.example/ws?room=dev-${deviceId}`,
  e2e: true,
  ...extra,
});

describe("ids and labels", () => {
  it.each(["__proto__", "constructor", "prototype", "a b", "", "a/b", "ключ", 7, null])("refuses the id %j", (id) => {
    expect(() => sanitizeKeyId(id)).toThrow(new Error("invalid_device_id"));
  });

  it.each(["a", "dev-1.x_Y", "toString"])("accepts the id %j", (id) => {
    expect(sanitizeKeyId(id)).toBe(id);
    expect(agentSecretKey(id)).toBe(`orv.agent.secret.${id}`);
  });

  it.each([
    [{ agentName: "Agent", customLabel: "  Mine " }, "Mine"],
    [{ agentName: " Agent ", customLabel: "   " }, "Agent"],
    [{ agentName: " ", customLabel: null }, "Daruva"],
    [{ agentName: "" }, "Daruva"],
  ])("labels %j as %j", (profile, label) => {
    expect(displayAgentLabel(profile)).toBe(label);
  });

  it("shows store errors as ordinary errors", async () => {
    const { store } = fixture();
    const error = await store.setActiveAgent("nobody").catch((e: unknown) => e);
    expect(String(error)).toBe("Error: unknown_agent");
  });
});

describe("index load and legacy migration", () => {
  it("writes an empty index on the first operation", async () => {
    const f = fixture();
    expect(await f.store.listProfiles()).toEqual([]);
    expect(await f.index()).toEqual({ version: 1, order: [], activeDeviceId: null, profiles: {} });
  });

  const legacyCases: Array<[string, Record<string, string>, Record<string, string>, Record<string, unknown> | null]> = [
    [
      "encrypted agent with routes",
      { "orv.device_id": "d1", "orv.device_key": "K1", "orv.e2e": "1" },
      {
        "orv.server": "wss://relay.example/ws?room=dev-d1",
        "orv.local_server": "ws://192.168.1.5:8790",
        "orv.relays": JSON.stringify([{ url: "wss://r2/ws", server_rtt_ms: 40 }, { server_rtt_ms: 1 }, { url: "wss://r3", server_rtt_ms: null }]),
      },
      {
        e2e: true,
        localServer: "ws://192.168.1.5:8790",
        relays: [
          { url: "wss://r2/ws", server_rtt_ms: 40 },
          { url: "wss://r3", server_rtt_ms: null },
        ],
      },
    ],
    [
      "plain agent, relays not JSON",
      { "orv.device_id": "d1", "orv.device_key": "K1", "orv.e2e": "0" },
      { "orv.server": "ws://10.0.0.2:8790", "orv.relays": "{not json" },
      { e2e: false },
    ],
    [
      "relays an empty list",
      { "orv.device_id": "d1", "orv.device_key": "K1" },
      { "orv.server": "wss://relay.example/ws", "orv.relays": "[]", "orv.local_server": "" },
      { e2e: false, relays: [] },
    ],
    [
      "relays not a list",
      { "orv.device_id": "d1", "orv.device_key": "K1" },
      { "orv.server": "wss://relay.example/ws", "orv.relays": '{"url":"x"}' },
      { e2e: false },
    ],
    ["no server", { "orv.device_id": "d1", "orv.device_key": "K1", "orv.e2e": "1" }, { "orv.server": "  " }, null],
    ["blank key", { "orv.device_id": "d1", "orv.device_key": " ", "orv.e2e": "1" }, { "orv.server": "wss://r" }, null],
    ["empty id", { "orv.device_id": "", "orv.device_key": "K1" }, { "orv.server": "wss://r" }, null],
  ];

  it.each(legacyCases)("%s", async (_name, secrets, metas, expected) => {
    const f = fixture();
    for (const [key, value] of Object.entries(secrets)) await f.secret.setItem(key, value);
    for (const [key, value] of Object.entries(metas)) await f.meta.setItem(key, value);
    const index = await f.store.migrateLegacyIfNeeded();
    expect(await f.index()).toEqual(index);
    if (expected === null) {
      expect(index).toEqual({ version: 1, order: [], activeDeviceId: null, profiles: {} });
      // Nothing migrated: the legacy keys stay where they were.
      expect((await f.secret.getAllKeys()).sort()).toEqual(Object.keys(secrets).sort());
      expect((await f.meta.getAllKeys()).filter((k) => k !== AGENTS_INDEX_KEY).sort()).toEqual(Object.keys(metas).sort());
      return;
    }
    expect(index.order).toEqual(["d1"]);
    expect(index.activeDeviceId).toBe("d1");
    expect(index.profiles.d1).toEqual({
      deviceId: "d1",
      agentName: "Daruva",
      server: metas["orv.server"],
      addedAt: 1_000,
      lastActiveAt: 1_000,
      ...expected,
    });
    expect(await f.secret.getAllKeys()).toEqual(["orv.agent.secret.d1"]);
    expect(await f.secret.getItem("orv.agent.secret.d1")).toBe("K1");
    expect(await f.meta.getAllKeys()).toEqual([AGENTS_INDEX_KEY]);
  });

  it("fails every operation on a legacy id that is not a valid id, and keeps the legacy keys", async () => {
    const f = fixture();
    await f.secret.setItem("orv.device_id", "a b");
    await f.secret.setItem("orv.device_key", "K1");
    await f.meta.setItem("orv.server", "wss://r");
    await expect(f.store.listProfiles()).rejects.toThrow("invalid_device_id");
    await expect(f.store.upsertPairedAgent(agent("d2"))).rejects.toThrow("invalid_device_id");
    expect(await f.meta.getItem(AGENTS_INDEX_KEY)).toBeNull();
    expect(await f.secret.getItem("orv.device_key")).toBe("K1");
  });

  it("finishes an interrupted clean-up, but keeps the legacy keys of an agent not in the index", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await f.secret.setItem("orv.device_id", "other");
    await f.secret.setItem("orv.device_key", "K");
    await f.meta.setItem("orv.server", "wss://r");
    await f.store.listProfiles();
    expect(await f.secret.getItem("orv.device_id")).toBe("other");
    await f.secret.setItem("orv.device_id", "d1");
    await f.store.listProfiles();
    expect(await f.secret.getAllKeys()).toEqual(["orv.agent.secret.d1"]);
    expect(await f.meta.getAllKeys()).toEqual([AGENTS_INDEX_KEY]);
  });
});

describe("corrupt stored index", () => {
  const valid = (over: Record<string, unknown> = {}, profile: Record<string, unknown> = {}) =>
    JSON.stringify({
      version: 1,
      order: ["d1"],
      activeDeviceId: "d1",
      profiles: { d1: { deviceId: "d1", agentName: "A", server: "wss://r", e2e: true, addedAt: 1, lastActiveAt: 2, ...profile } },
      ...over,
    });
  const eleven = Array.from({ length: 11 }, (_, i) => `d${i}`);

  it.each([
    ["not JSON", "{oops", "JSON"],
    ["empty text", "", "JSON"],
    ["JSON null", "null", "invalid_agent_index"],
    ["version 2", valid({ version: 2 }), "invalid_agent_index"],
    ["order not a list", valid({ order: "d1" }), "invalid_agent_index"],
    ["eleven agents", valid({ order: eleven }), "invalid_agent_index"],
    ["duplicate ids", valid({ order: ["d1", "d1"] }), "invalid_agent_index"],
    ["profiles a list", valid({ profiles: [] }), "invalid_agent_index"],
    ["bad id in order", valid({ order: ["a b"], activeDeviceId: "a b" }), "invalid_device_id"],
    ["profile missing", valid({ order: ["d1", "d2"] }), "invalid_agent_index"],
    ["profile of an inherited name", valid({ order: ["toString"], activeDeviceId: "toString", profiles: {} }), "invalid_agent_index"],
    ["deviceId differs", valid({}, { deviceId: "d2" }), "invalid_agent_index"],
    ["blank server", valid({}, { server: " " }), "invalid_agent_index"],
    ["e2e not boolean", valid({}, { e2e: "yes" }), "invalid_agent_index"],
    ["agentName missing", valid({}, { agentName: undefined }), "invalid_agent_index"],
    ["addedAt not finite", valid({}, { addedAt: "1" }), "invalid_agent_index"],
    ["extra profile", valid({ profiles: { d1: JSON.parse(valid()).profiles.d1, d2: {} } }), "invalid_agent_index"],
    ["active not listed", valid({ activeDeviceId: "d9" }), "invalid_agent_index"],
    ["active missing", valid({ activeDeviceId: undefined }), "invalid_agent_index"],
    ["no active with agents", valid({ activeDeviceId: null }), "invalid_agent_index"],
  ])("%s: every operation fails and the text is never replaced", async (_name, text, message) => {
    const f = fixture();
    await f.meta.setItem(AGENTS_INDEX_KEY, text);
    const operations = [
      () => f.store.migrateLegacyIfNeeded(),
      () => f.store.listProfiles(),
      () => f.store.getStoredConnection("d1"),
      () => f.store.upsertPairedAgent(agent("d3")),
      () => f.store.updateAgentWelcomeMeta("d1", { agentName: "B" }),
      () => f.store.updateAgentKey("d1", "K"),
      () => f.store.setActiveAgent("d1"),
      () => f.store.removeAgent("d1"),
      () => f.store.rememberSeenWords("d1", "s1", { text: "t", ts: 1 }),
    ];
    for (const operation of operations) await expect(operation()).rejects.toThrow(message);
    expect(await f.meta.getItem(AGENTS_INDEX_KEY)).toBe(text);
    expect(await f.secret.getAllKeys()).toEqual([]);
  });

  it("accepts other profile fields as stored", async () => {
    const f = fixture();
    await f.meta.setItem(AGENTS_INDEX_KEY, valid({}, { customLabel: null, localServer: "ws://127.0.0.1:8790" }));
    expect((await f.store.listProfiles())[0]).toMatchObject({ customLabel: null, localServer: "ws://127.0.0.1:8790" });
  });
});

describe("the last words seen in sessions", () => {
  const stored = (seenWords?: unknown) =>
    JSON.stringify({
      version: 1,
      order: ["d1"],
      activeDeviceId: "d1",
      profiles: {
        d1: { deviceId: "d1", agentName: "A", server: "wss://r", e2e: true, addedAt: 1, lastActiveAt: 2, ...(seenWords === undefined ? {} : { seenWords }) },
      },
    });
  const words = (text: string, ts: number) => ({ text, ts });

  it("reads an index written before sessions kept their words, and keeps them from then on", async () => {
    const f = fixture();
    await f.meta.setItem(AGENTS_INDEX_KEY, stored());
    expect((await f.store.listProfiles())[0]?.seenWords).toBeUndefined();
    await f.store.rememberSeenWords("d1", "s1", words("Готово: отчёт в папке", 5_000));
    await f.store.rememberSeenWords("d1", "s2", words("Привет", 6_000));
    const index = await f.index();
    expect(index.profiles.d1).toEqual({
      deviceId: "d1",
      agentName: "A",
      server: "wss://r",
      e2e: true,
      addedAt: 1,
      lastActiveAt: 2,
      seenWords: { s2: words("Привет", 6_000), s1: words("Готово: отчёт в папке", 5_000) },
    });
    // what was written reads again, by this store and by a fresh one
    expect(parseAgentsIndex(JSON.stringify(index)).profiles.d1?.seenWords).toEqual(index.profiles.d1?.seenWords);
    const again = new AgentStore({ metaStorage: f.meta, secretStorage: f.secret });
    expect((await again.listProfiles())[0]?.seenWords?.s1).toEqual(words("Готово: отчёт в папке", 5_000));
  });

  const newest = Object.fromEntries(Array.from({ length: MAX_SEEN_SESSIONS + 5 }, (_, i) => [`s${i}`, words(`w${i}`, i)]));
  it.each([
    ["a list", [words("a", 1)], undefined],
    ["a text", "s1", undefined],
    ["no entries", {}, undefined],
    ["well-formed entries", { s1: words("a", 1), s2: words("", 2) }, { s1: words("a", 1), s2: words("", 2) }],
    [
      "bad entries among good ones",
      { s1: words("a", 1), s2: { text: 7, ts: 1 }, s4: words("c", Number.NaN), s5: null, "": words("d", 1), s6: words("x".repeat(161), 1) },
      { s1: words("a", 1) },
    ],
    // words the agent gave no time for keep their text, after the timed ones
    ["words without a time", { s3: { text: "b" }, s1: words("a", 1) }, { s1: words("a", 1), s3: { text: "b" } }],
    ["extra members of an entry", { s1: { text: "a", ts: 1, more: true } }, { s1: words("a", 1) }],
    ["too many sessions", newest, Object.fromEntries(Object.entries(newest).slice(5))],
  ])("a stored field holding %s reads as the well-formed, newest entries, and the index stays readable", async (_name, field, expected) => {
    const f = fixture();
    await f.meta.setItem(AGENTS_INDEX_KEY, stored(field));
    const [profile] = await f.store.listProfiles();
    expect(profile?.seenWords).toEqual(expected);
    expect(profile?.agentName).toBe("A");
  });

  it('keeps a session key named "__proto__" as a plain key', async () => {
    const f = fixture();
    await f.meta.setItem(AGENTS_INDEX_KEY, stored());
    await f.store.rememberSeenWords("d1", "__proto__", words("a", 1));
    const seen = (await f.store.listProfiles())[0]?.seenWords;
    expect(Object.hasOwn(seen ?? {}, "__proto__")).toBe(true);
    expect(Object.getPrototypeOf(seen)).toBe(Object.prototype);
    expect(JSON.parse((await f.meta.getItem(AGENTS_INDEX_KEY)) ?? "").profiles.d1.seenWords).toEqual(JSON.parse('{"__proto__":{"text":"a","ts":1}}'));
  });

  it("keeps the start of long words, writes nothing for words it has, and keeps only the newest sessions", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await f.store.rememberSeenWords("d1", "s1", words("й".repeat(500), 10));
    expect((await f.index()).profiles.d1?.seenWords?.s1?.text).toBe("й".repeat(160));
    const text = await f.meta.getItem(AGENTS_INDEX_KEY);
    let writes = 0;
    const counted = new AgentStore({
      metaStorage: { ...f.meta, setItem: async (key, value) => ((writes += 1), f.meta.setItem(key, value)) },
      secretStorage: f.secret,
    });
    await counted.rememberSeenWords("d1", "s1", words("й".repeat(300), 10));
    expect(writes).toBe(0);
    expect(await f.meta.getItem(AGENTS_INDEX_KEY)).toBe(text);
    for (let i = 0; i < MAX_SEEN_SESSIONS; i += 1) await f.store.rememberSeenWords("d1", `n${i}`, words("новее", 100 + i));
    const kept = (await f.index()).profiles.d1?.seenWords ?? {};
    expect(Object.keys(kept)).toHaveLength(MAX_SEEN_SESSIONS);
    expect(Object.hasOwn(kept, "s1")).toBe(false);
  });

  it("refuses words of an unknown agent, an empty session key or words without a time", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await expect(f.store.rememberSeenWords("d9", "s1", words("a", 1))).rejects.toThrow("unknown_agent");
    await expect(f.store.rememberSeenWords("d1", "", words("a", 1))).rejects.toThrow(TypeError);
    await expect(f.store.rememberSeenWords("d1", "s1", words("a", Number.NaN))).rejects.toThrow(TypeError);
    expect((await f.index()).profiles.d1?.seenWords).toBeUndefined();
  });
});

describe("pairing and updates", () => {
  it("stores a new agent with its key and makes it active", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1", { localServer: "ws://10.0.0.5:8790", relays: [{ url: "wss://r2", server_rtt_ms: null }], agentName: "Home" }));
    expect(await f.index()).toEqual({
      version: 1,
      order: ["d1"],
      activeDeviceId: "d1",
      profiles: {
        d1: {
          deviceId: "d1",
          agentName: "Home",
          server: "wss://relay.example/ws?room=dev-d1",
          e2e: true,
          localServer: "ws://10.0.0.5:8790",
          relays: [{ url: "wss://r2", server_rtt_ms: null }],
          addedAt: 1_000,
          lastActiveAt: 1_000,
        },
      },
    });
    expect(await f.store.getStoredConnection("d1")).toEqual({
      deviceId: "d1",
      deviceKey: "key-d1",
      e2e: true,
      server: "wss://relay.example/ws?room=dev-d1",
      localServer: "ws://10.0.0.5:8790",
      relays: [{ url: "wss://r2", server_rtt_ms: null }],
    });
  });

  it("keeps addedAt, the label and the name when an agent pairs again, and drops routes the pairing left out", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1", { localServer: "ws://10.0.0.5:8790", agentName: "Home" }));
    await f.store.setCustomLabel("d1", "  Office  ");
    f.tick();
    await f.store.upsertPairedAgent(agent("d1", { deviceKey: "new", e2e: false }));
    const profile = (await f.index()).profiles.d1!;
    expect(profile).toEqual({
      deviceId: "d1",
      agentName: "Home",
      customLabel: "Office",
      server: "wss://relay.example/ws?room=dev-d1",
      e2e: false,
      keyHandedOver: true,
      addedAt: 1_000,
      lastActiveAt: 2_000,
    });
    expect(await f.secret.getItem("orv.agent.secret.d1")).toBe("new");
  });

  it.each([
    ["makeActive true", true, "d1", "d2"],
    ["makeActive false keeps the active agent", false, "d1", "d1"],
  ])("%s", async (_name, makeActive, first, expected) => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent(first));
    await f.store.upsertPairedAgent(agent("d2"), makeActive);
    expect(await f.store.getActiveDeviceId()).toBe(expected);
    expect((await f.index()).order).toEqual(["d1", "d2"]);
  });

  it("makes a new agent active when none is, even with makeActive false", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"), false);
    expect(await f.store.getActiveDeviceId()).toBe("d1");
  });

  it("holds at most ten agents, and an agent of the ten may pair again", async () => {
    const f = fixture();
    for (let i = 0; i < 10; i += 1) await f.store.upsertPairedAgent(agent(`d${i}`));
    const before = await f.meta.getItem(AGENTS_INDEX_KEY);
    await expect(f.store.upsertPairedAgent(agent("d10"))).rejects.toThrow("max_agents_reached");
    expect(await f.meta.getItem(AGENTS_INDEX_KEY)).toBe(before);
    expect(await f.secret.getItem("orv.agent.secret.d10")).toBeNull();
    await f.store.upsertPairedAgent(agent("d3", { deviceKey: "again" }));
    expect((await f.index()).order).toHaveLength(10);
  });

  it.each([
    ["a bad id", () => agent("a b"), "invalid_device_id"],
    ["the id __proto__", () => agent("__proto__"), "invalid_device_id"],
    ["a blank server", () => agent("d1", { server: "  " }), "invalid_server"],
    ["no server", () => ({ ...agent("d1"), server: undefined as unknown as string }), "invalid_server"],
    ["a blank key", () => agent("d1", { deviceKey: " " }), "invalid_device_key"],
    ["a key that is not text", () => agent("d1", { deviceKey: 5 as unknown as string }), "invalid_device_key"],
    ["an e2e flag that is not boolean", () => agent("d1", { e2e: "1" as unknown as boolean }), "input.e2e must be a boolean"],
    ["relays that are not routes", () => agent("d1", { relays: [{ url: 1 }] as unknown as [] }), "input.relays must be a list of relay routes"],
  ])("refuses a pairing with %s and writes nothing", async (_name, input, message) => {
    const f = fixture();
    await expect(f.store.upsertPairedAgent(input())).rejects.toThrow(message);
    expect(await f.store.listProfiles()).toEqual([]);
    expect(await f.secret.getAllKeys()).toEqual([]);
  });

  it("fails with secret_readback_failed before the index changes when the secret store drops writes", async () => {
    const dropping = createMemoryKeyValueStore();
    const f = fixture({ secret: { ...dropping, setItem: async () => {} } });
    await expect(f.store.upsertPairedAgent(agent("d1"))).rejects.toThrow("secret_readback_failed");
    expect(await f.index()).toEqual({ version: 1, order: [], activeDeviceId: null, profiles: {} });
  });

  it("passes a failing secret store's error through unchanged", async () => {
    const failing = {
      ...createMemoryKeyValueStore(),
      setItem: async () => {
        throw new Error("vault authentication failed");
      },
    };
    const f = fixture({ secret: failing });
    await expect(f.store.upsertPairedAgent(agent("d1"))).rejects.toThrow(new Error("vault authentication failed"));
  });

  it.each([
    ["removes the local URL and stores an empty relay list", { localServer: null, relays: [] }, { relays: [] }, "Home"],
    ["keeps the name when it is null", { agentName: null }, { localServer: "ws://10.0.0.5:8790", relays: [{ url: "wss://r2", server_rtt_ms: 5 }] }, "Home"],
    [
      "replaces name, server and relays",
      { agentName: "New", server: "wss://r9?room=dev-d1", relays: [{ url: "wss://r3", server_rtt_ms: null }] },
      { server: "wss://r9?room=dev-d1", localServer: "ws://10.0.0.5:8790", relays: [{ url: "wss://r3", server_rtt_ms: null }] },
      "New",
    ],
    ["removes relays given as null", { relays: null }, { localServer: "ws://10.0.0.5:8790" }, "Home"],
  ])("welcome meta %s", async (_name, meta, routes, name) => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1", { agentName: "Home", localServer: "ws://10.0.0.5:8790", relays: [{ url: "wss://r2", server_rtt_ms: 5 }] }));
    f.tick();
    await f.store.updateAgentWelcomeMeta("d1", meta);
    const profile = (await f.index()).profiles.d1!;
    expect(profile).toEqual({
      deviceId: "d1",
      agentName: name,
      server: "wss://relay.example/ws?room=dev-d1",
      e2e: true,
      addedAt: 1_000,
      lastActiveAt: 1_000,
      ...routes,
    });
  });

  it("rewrites the index unchanged for an empty welcome meta", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    const before = await f.meta.getItem(AGENTS_INDEX_KEY);
    let writes = 0;
    const counting = new AgentStore({
      metaStorage: {
        ...f.meta,
        setItem: async (k, v) => {
          writes += 1;
          await f.meta.setItem(k, v);
        },
      },
      secretStorage: f.secret,
    });
    await counting.updateAgentWelcomeMeta("d1", {});
    expect(writes).toBe(1);
    expect(await f.meta.getItem(AGENTS_INDEX_KEY)).toBe(before);
  });

  it("refuses a welcome server that would leave the index unreadable", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await expect(f.store.updateAgentWelcomeMeta("d1", { server: " " })).rejects.toThrow("invalid_server");
    expect(await f.store.listProfiles()).toHaveLength(1);
  });

  it.each([
    ["updateAgentWelcomeMeta", (s: AgentStore) => s.updateAgentWelcomeMeta("d9", {})],
    ["updateAgentKey", (s: AgentStore) => s.updateAgentKey("d9", "k")],
    ["setActiveAgent", (s: AgentStore) => s.setActiveAgent("d9")],
    ["setCustomLabel", (s: AgentStore) => s.setCustomLabel("d9", "x")],
    ["setActiveAgent of an inherited name", (s: AgentStore) => s.setActiveAgent("toString")],
    ["updateAgentKey of an inherited name", (s: AgentStore) => s.updateAgentKey("hasOwnProperty", "k")],
  ])("%s of an unknown agent fails with unknown_agent", async (_name, operation) => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await expect(operation(f.store)).rejects.toThrow(new Error("unknown_agent"));
  });

  it("updates a key with a read-back check and turns encryption on", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1", { e2e: false }));
    await f.store.updateAgentKey("d1", "rekeyed");
    expect(await f.store.getStoredConnection("d1")).toMatchObject({ deviceKey: "rekeyed", e2e: true });
    await expect(f.store.updateAgentKey("d1", "")).rejects.toThrow("invalid_device_key");
  });

  it("a key handed over in the clear keeps the agent off end to end until a rekey replaces it", async () => {
    const f = fixture();
    const protection = async () => {
      const profile = (await f.store.listProfiles())[0]!;
      return { e2e: profile.e2e, endToEnd: isEndToEnd(profile) };
    };
    await f.store.upsertPairedAgent(agent("d1", { e2e: false }));
    expect(await protection()).toEqual({ e2e: false, endToEnd: false });
    // the first sealed session marks the record with the same key: sealed, but not end to end
    await f.store.updateAgentKey("d1", "key-d1");
    expect(await protection()).toEqual({ e2e: true, endToEnd: false });
    await f.store.updateAgentKey("d1", "rekeyed");
    expect(await protection()).toEqual({ e2e: true, endToEnd: true });
    // a plain pairing again hands a key over again; a pairing with the agent's key clears the mark
    await f.store.upsertPairedAgent(agent("d1", { e2e: false }));
    expect(await protection()).toEqual({ e2e: false, endToEnd: false });
    await f.store.upsertPairedAgent(agent("d1"));
    expect(await protection()).toEqual({ e2e: true, endToEnd: true });
  });

  it("activates an agent and stamps it", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await f.store.upsertPairedAgent(agent("d2"));
    f.tick(5);
    await f.store.setActiveAgent("d1");
    const index = await f.index();
    expect(index.activeDeviceId).toBe("d1");
    expect(index.profiles.d1!.lastActiveAt).toBe(1_005);
  });

  it("clears a label given blank or not at all", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    await f.store.setCustomLabel("d1", "  ");
    expect((await f.index()).profiles.d1!.customLabel).toBeNull();
    await f.store.setCustomLabel("d1", "X");
    await f.store.setCustomLabel("d1");
    expect((await f.index()).profiles.d1!.customLabel).toBeNull();
  });

  it.each([
    [["d3", "d1", "d2"], null],
    [["d1", "d2"], "invalid_agent_order"],
    [["d1", "d1", "d2"], "invalid_agent_order"],
    [["d1", "d2", "d4"], "invalid_agent_order"],
  ])("reorders to %j", async (ids, error) => {
    const f = fixture();
    for (const id of ["d1", "d2", "d3"]) await f.store.upsertPairedAgent(agent(id));
    const result = f.store.reorderAgents(ids);
    if (error) await expect(result).rejects.toThrow(error);
    else await result;
    expect((await f.index()).order).toEqual(error ? ["d1", "d2", "d3"] : ids);
  });
});

describe("stored connections and removal", () => {
  it("yields null without a profile or without its key", async () => {
    const f = fixture();
    await f.store.upsertPairedAgent(agent("d1"));
    expect(await f.store.getStoredConnection("d2")).toBeNull();
    expect(await f.store.getStoredConnection("toString")).toBeNull();
    await f.secret.removeItem("orv.agent.secret.d1");
    expect(await f.store.getStoredConnection("d1")).toBeNull();
    await expect(f.store.getStoredConnection("a b")).rejects.toThrow("invalid_device_id");
  });

  it.each([
    ["the active agent activates the first remaining one", ["d1", "d2", "d3"], "d1", "d1", "d2"],
    ["another agent keeps the active one", ["d1", "d2", "d3"], "d3", "d1", "d3"],
    ["the last agent leaves none active", ["d1"], "d1", "d1", null],
    ["an unknown agent changes nothing", ["d1"], "d1", "d9", "d1"],
  ])("removing %s", async (_name, ids, active, removed, expected) => {
    const f = fixture();
    for (const id of ids) await f.store.upsertPairedAgent(agent(id));
    await f.store.setActiveAgent(active);
    await f.store.removeAgent(removed);
    const index = await f.index();
    expect(index.activeDeviceId).toBe(expected);
    expect(index.order).toEqual(ids.filter((id) => id !== removed));
    expect(Object.keys(index.profiles)).toEqual(index.order);
    expect(await f.secret.getItem(`orv.agent.secret.${removed}`)).toBeNull();
  });

  it("reports a key that could not be deleted, and a second removal deletes it", async () => {
    const secret = createMemoryKeyValueStore();
    let deleting = false;
    const f = fixture({
      secret: {
        ...secret,
        removeItem: async (key) => {
          if (deleting) await secret.removeItem(key);
        },
      },
    });
    await f.store.upsertPairedAgent(agent("d1"));
    await expect(f.store.removeAgent("d1")).rejects.toThrow("secret_delete_failed");
    expect((await f.index()).order).toEqual([]);
    deleting = true;
    await f.store.removeAgent("d1");
    expect(await secret.getItem("orv.agent.secret.d1")).toBeNull();
  });

  it("passes a failing key deletion through", async () => {
    const secret = createMemoryKeyValueStore();
    const f = fixture({
      secret: {
        ...secret,
        removeItem: async () => {
          throw new Error("invalid vault");
        },
      },
    });
    await f.store.upsertPairedAgent(agent("d1"));
    await expect(f.store.removeAgent("d1")).rejects.toThrow(new Error("invalid vault"));
  });

  it("builds the share payload of encrypted agents with keys", async () => {
    const f = fixture();
    expect(await f.store.buildIosSharePayload("ru")).toBeNull();
    await f.store.upsertPairedAgent(agent("d1", { agentName: "One" }));
    await f.store.upsertPairedAgent(agent("d2", { e2e: false }));
    await f.store.upsertPairedAgent(agent("d3"));
    await f.store.setCustomLabel("d3", "Three");
    await f.store.setActiveAgent("d1");
    const payload = await f.store.buildIosSharePayload("ru");
    expect(payload).toMatchObject({ deviceId: "d1", deviceKey: "key-d1", agentName: "One", lang: "ru", activeDeviceId: "d1" });
    expect(payload!.agents.map((a) => [a.deviceId, a.agentName])).toEqual([
      ["d1", "One"],
      ["d3", "Three"],
    ]);
    await f.secret.removeItem("orv.agent.secret.d1");
    expect(await f.store.buildIosSharePayload("ru")).toBeNull();
  });
});

describe("the operation queue", () => {
  it("runs operations in the order issued, and one failure stops none of the later ones", async () => {
    const f = fixture();
    const results = await Promise.allSettled([
      f.store.upsertPairedAgent(agent("d1")),
      f.store.upsertPairedAgent(agent("d2"), false),
      f.store.setActiveAgent("d9"),
      f.store.removeAgent("d1"),
      f.store.listProfiles(),
    ]);
    expect(results.map((r) => r.status)).toEqual(["fulfilled", "fulfilled", "rejected", "fulfilled", "fulfilled"]);
    const last = results[4] as PromiseFulfilledResult<Array<{ deviceId: string }>>;
    expect(last.value.map((p) => p.deviceId)).toEqual(["d2"]);
    expect(await f.store.getActiveDeviceId()).toBe("d2");
  });

  it("never interleaves the storage steps of two operations", async () => {
    const log: string[] = [];
    const meta = createMemoryKeyValueStore();
    const slow: AgentStorage = {
      getItem: async (k) => {
        log.push(`get ${k}`);
        await new Promise((r) => setTimeout(r, 1));
        return meta.getItem(k);
      },
      setItem: async (k, v) => {
        log.push(`set ${k}`);
        await meta.setItem(k, v);
      },
      removeItem: (k) => meta.removeItem(k),
    };
    const store = new AgentStore({ metaStorage: slow, secretStorage: createMemoryKeyValueStore() });
    await Promise.all([store.upsertPairedAgent(agent("d1")), store.upsertPairedAgent(agent("d2"))]);
    const indexSteps = log.filter((line) => line.endsWith(AGENTS_INDEX_KEY));
    // The first operation reads, creates the empty index and writes the pairing; only then does the second read.
    expect(indexSteps).toEqual([
      `get ${AGENTS_INDEX_KEY}`,
      `set ${AGENTS_INDEX_KEY}`,
      `set ${AGENTS_INDEX_KEY}`,
      `get ${AGENTS_INDEX_KEY}`,
      `set ${AGENTS_INDEX_KEY}`,
    ]);
    expect(JSON.parse((await meta.getItem(AGENTS_INDEX_KEY))!).order).toEqual(["d1", "d2"]);
  });
});

describe("the default storages", () => {
  it("go through the ports record the store is given, and only that one", async () => {
    const first = createMemoryPlatformPorts();
    const second = createMemoryPlatformPorts();
    await new AgentStore({ ports: first }).upsertPairedAgent(agent("d1"));
    await new AgentStore({ ports: second }).upsertPairedAgent(agent("d2"));
    expect(JSON.parse((await second.kv.getItem(AGENTS_INDEX_KEY))!).order).toEqual(["d2"]);
    expect(await second.secureStore.getItem("orv.agent.secret.d2")).toBe("key-d2");
    expect(JSON.parse((await first.kv.getItem(AGENTS_INDEX_KEY))!).order).toEqual(["d1"]);
  });

  it("refuse a record that lacks a member", () => {
    expect(() => new AgentStore({ ports: { ...createMemoryPlatformPorts(), audio: undefined } as never })).toThrow("ports.audio must be an object");
  });
});

describe("relays of an index written before they were bounded", () => {
  it("the stored connection hands out only the usable relays, at most the bound", async () => {
    const f = fixture();
    const stored = [
      { url: "ftp://junk.example/", server_rtt_ms: null },
      { url: `wss://long.example/ws?pad=${"p".repeat(2000)}`, server_rtt_ms: null },
      ...Array.from({ length: 40 }, (_, i) => ({ url: `wss://r${i}.example/ws?room=dev-d1`, server_rtt_ms: i })),
    ];
    await f.store.upsertPairedAgent(agent("d1", { relays: stored }));
    expect((await f.index()).profiles.d1?.relays).toHaveLength(stored.length);
    const relays = (await f.store.getStoredConnection("d1"))?.relays;
    expect(relays).toEqual(stored.slice(2, 2 + MAX_RELAY_ROUTES));
  });
});
