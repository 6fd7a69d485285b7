// The paired agents: one index document in the metadata storage and one device key per agent in the
// secret storage. Operations run one after another on one queue and each reads the index afresh:
// storage is the only copy, and a stored index that fails validation is never replaced.
import {
  AGENTS_INDEX_KEY,
  DEFAULT_AGENT_NAME,
  LEGACY_DEVICE_ID_KEY,
  LEGACY_DEVICE_KEY_KEY,
  LEGACY_E2E_KEY,
  LEGACY_LOCAL_SERVER_KEY,
  LEGACY_RELAYS_KEY,
  LEGACY_SERVER_KEY,
  MAX_SEEN_WORDS_CHARS,
  MAX_WARM_AGENTS,
  agentSecretKey,
  displayAgentLabel,
  emptyAgentsIndex,
  isNonBlank,
  parseAgentsIndex,
  profileOf,
  readSeenWords,
  seenWordsOf,
  sanitizeKeyId,
  storeError,
} from "./agentIndex";
import type { AgentProfile, AgentsIndex, SeenWordsRecord, StoredConnection } from "./agentIndex";
import { createMemoryPlatformPorts } from "../platform/memoryPorts";
import { requirePlatformPorts, type PlatformPorts } from "../platform/platformPorts";
import type { RelayRoute } from "./serverUrls";
import { isRelayRoute, usableRelayRoutes } from "./serverUrls";

export type { AgentConnectionStore, AgentProfile, AgentsIndex, PairedAgentRecord, StoredConnection } from "./agentIndex";
export { AGENTS_INDEX_KEY, MAX_WARM_AGENTS, agentSecretKey, displayAgentLabel, sanitizeKeyId } from "./agentIndex";

export interface AgentStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

export interface AgentStoreOptions {
  /** The record whose `kv` and `secureStore` back the storages not given; fresh memory ports by default. */
  ports?: PlatformPorts;
  metaStorage?: AgentStorage;
  secretStorage?: AgentStorage;
  /** Milliseconds since the epoch. */
  now?: () => number;
}

export interface UpsertPairedAgentInput {
  deviceId: string;
  deviceKey: string;
  server: string;
  e2e: boolean;
  localServer?: string | null;
  relays?: RelayRoute[] | null;
  agentName?: string | null;
}

export interface AgentWelcomeMeta {
  agentName?: string | null;
  server?: string | null;
  localServer?: string | null;
  relays?: RelayRoute[] | null;
}

export interface IosSharePayload extends StoredConnection {
  agentName: string;
  lang: string;
  activeDeviceId: string;
  agents: Array<StoredConnection & { agentName: string }>;
}

/** Storage adapters over a ports record: metadata over `kv`, secrets over `secureStore`. */
export function agentStorageFromPorts(ports: Pick<PlatformPorts, "kv" | "secureStore">): { metaStorage: AgentStorage; secretStorage: AgentStorage } {
  const { kv, secureStore } = ports;
  return {
    metaStorage: {
      getItem: (key) => kv.getItem(key),
      setItem: (key, value) => kv.setItem(key, value),
      removeItem: (key) => kv.removeItem(key),
    },
    secretStorage: {
      getItem: (key) => secureStore.getItem(key),
      setItem: (key, value) => secureStore.setItem(key, value),
      removeItem: (key) => secureStore.deleteItem(key),
    },
  };
}

const fail = (code: string): never => {
  throw storeError(code);
};

function checkRelays(relays: unknown, name: string): asserts relays is RelayRoute[] | null | undefined {
  if (relays !== undefined && relays !== null && !(Array.isArray(relays) && relays.every(isRelayRoute))) {
    throw new TypeError(`${name} must be a list of relay routes`);
  }
}

function checkOptionalText(value: unknown, name: string): asserts value is string | null | undefined {
  if (value !== undefined && value !== null && typeof value !== "string") throw new TypeError(`${name} must be a string`);
}

/** Legacy relay list: a JSON list keeps its well-formed entries (possibly none); anything else gives none. */
function legacyRelays(text: string | null): RelayRoute[] | undefined {
  if (text === null) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isRelayRoute) : undefined;
  } catch {
    return undefined;
  }
}

export class AgentStore {
  private queue: Promise<unknown> = Promise.resolve();
  private readonly metaStorage: AgentStorage;
  private readonly secretStorage: AgentStorage;
  private readonly now: () => number;

  constructor(options: AgentStoreOptions = {}) {
    const defaults = agentStorageFromPorts(options.ports ? requirePlatformPorts(options.ports) : createMemoryPlatformPorts());
    this.metaStorage = options.metaStorage ?? defaults.metaStorage;
    this.secretStorage = options.secretStorage ?? defaults.secretStorage;
    this.now = options.now ?? Date.now;
  }

  /** Runs an operation once every earlier one has settled; a failure never stops later ones. */
  private serial<T>(operation: () => Promise<T>): Promise<T> {
    const run = this.queue.then(operation);
    this.queue = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  private async save(index: AgentsIndex): Promise<void> {
    await this.metaStorage.setItem(AGENTS_INDEX_KEY, JSON.stringify(index));
  }

  private async cleanupLegacy(): Promise<void> {
    for (const key of [LEGACY_SERVER_KEY, LEGACY_LOCAL_SERVER_KEY, LEGACY_RELAYS_KEY]) await this.metaStorage.removeItem(key);
    for (const key of [LEGACY_DEVICE_KEY_KEY, LEGACY_E2E_KEY, LEGACY_DEVICE_ID_KEY]) await this.secretStorage.removeItem(key);
  }

  private async verifiedSecret(deviceId: string, deviceKey: unknown): Promise<void> {
    if (!isNonBlank(deviceKey)) fail("invalid_device_key");
    const name = agentSecretKey(deviceId);
    await this.secretStorage.setItem(name, deviceKey as string);
    if ((await this.secretStorage.getItem(name)) !== deviceKey) fail("secret_readback_failed");
  }

  /** The index load step that begins every operation: validate, or create it once (migrating). */
  private async load(): Promise<AgentsIndex> {
    const text = await this.metaStorage.getItem(AGENTS_INDEX_KEY);
    if (text !== null) {
      const index = parseAgentsIndex(text);
      const legacyId = await this.secretStorage.getItem(LEGACY_DEVICE_ID_KEY);
      if (legacyId && index.order.includes(legacyId) && (await this.secretStorage.getItem(agentSecretKey(legacyId))) !== null) {
        await this.cleanupLegacy();
      }
      return index;
    }
    const [deviceId, deviceKey, e2e, server, localServer, relays] = await Promise.all([
      this.secretStorage.getItem(LEGACY_DEVICE_ID_KEY),
      this.secretStorage.getItem(LEGACY_DEVICE_KEY_KEY),
      this.secretStorage.getItem(LEGACY_E2E_KEY),
      this.metaStorage.getItem(LEGACY_SERVER_KEY),
      this.metaStorage.getItem(LEGACY_LOCAL_SERVER_KEY),
      this.metaStorage.getItem(LEGACY_RELAYS_KEY),
    ]);
    if (!deviceId || !isNonBlank(deviceKey) || !isNonBlank(server)) {
      const index = emptyAgentsIndex();
      await this.save(index);
      return index;
    }
    sanitizeKeyId(deviceId);
    const routes = legacyRelays(relays);
    await this.verifiedSecret(deviceId, deviceKey);
    const now = this.now();
    const profile: AgentProfile = {
      deviceId,
      agentName: DEFAULT_AGENT_NAME,
      server,
      ...(localServer ? { localServer } : {}),
      ...(routes ? { relays: routes } : {}),
      e2e: e2e === "1",
      addedAt: now,
      lastActiveAt: now,
    };
    const index: AgentsIndex = { version: 1, order: [deviceId], activeDeviceId: deviceId, profiles: { [deviceId]: profile } };
    await this.save(index);
    await this.cleanupLegacy();
    return index;
  }

  private async existing(deviceId: string): Promise<{ index: AgentsIndex; profile: AgentProfile }> {
    const index = await this.load();
    const profile = profileOf(index, deviceId);
    return profile ? { index, profile } : fail("unknown_agent");
  }

  private async connectionOf(profile: AgentProfile): Promise<StoredConnection | null> {
    const deviceKey = await this.secretStorage.getItem(agentSecretKey(profile.deviceId));
    if (!isNonBlank(deviceKey)) return null;
    return {
      deviceId: profile.deviceId,
      deviceKey,
      e2e: profile.e2e,
      server: profile.server,
      ...(typeof profile.localServer === "string" ? { localServer: profile.localServer } : {}),
      // an index written before the relay list was bounded may hold any number of them
      ...(Array.isArray(profile.relays) ? { relays: usableRelayRoutes(profile.relays) } : {}),
    };
  }

  migrateLegacyIfNeeded(): Promise<AgentsIndex> {
    return this.serial(() => this.load());
  }

  listProfiles(): Promise<AgentProfile[]> {
    return this.serial(async () => {
      const index = await this.load();
      return index.order.map((id) => index.profiles[id]!);
    });
  }

  getActiveDeviceId(): Promise<string | null> {
    return this.serial(async () => (await this.load()).activeDeviceId);
  }

  getStoredConnection(deviceId: string): Promise<StoredConnection | null> {
    return this.serial(async () => {
      sanitizeKeyId(deviceId);
      const profile = profileOf(await this.load(), deviceId);
      return profile ? this.connectionOf(profile) : null;
    });
  }

  upsertPairedAgent(input: UpsertPairedAgentInput, makeActive = true): Promise<void> {
    return this.serial(async () => {
      if (input === null || typeof input !== "object") throw new TypeError("input must be an object");
      const deviceId = sanitizeKeyId(input.deviceId);
      if (!isNonBlank(input.server)) fail("invalid_server");
      if (typeof input.e2e !== "boolean") throw new TypeError("input.e2e must be a boolean");
      checkOptionalText(input.localServer, "input.localServer");
      checkOptionalText(input.agentName, "input.agentName");
      checkRelays(input.relays, "input.relays");
      const index = await this.load();
      const existing = profileOf(index, deviceId);
      if (!existing && index.order.length >= MAX_WARM_AGENTS) fail("max_agents_reached");
      await this.verifiedSecret(deviceId, input.deviceKey);
      const now = this.now();
      const profile: AgentProfile = {
        ...existing,
        deviceId,
        agentName: typeof input.agentName === "string" ? input.agentName : (existing?.agentName ?? DEFAULT_AGENT_NAME),
        server: input.server,
        e2e: input.e2e,
        addedAt: existing?.addedAt ?? now,
        lastActiveAt: now,
      };
      delete profile.localServer;
      delete profile.relays;
      // A pairing that is not end to end got its key from the agent's paired frame.
      if (input.e2e) delete profile.keyHandedOver;
      else profile.keyHandedOver = true;
      if (input.localServer) profile.localServer = input.localServer;
      if (input.relays) profile.relays = input.relays;
      index.profiles[deviceId] = profile;
      if (!existing) index.order.push(deviceId);
      if (makeActive || index.activeDeviceId === null) index.activeDeviceId = deviceId;
      await this.save(index);
    });
  }

  updateAgentWelcomeMeta(deviceId: string, meta: AgentWelcomeMeta): Promise<void> {
    return this.serial(async () => {
      sanitizeKeyId(deviceId);
      if (meta === null || typeof meta !== "object") throw new TypeError("meta must be an object");
      checkOptionalText(meta.agentName, "meta.agentName");
      checkOptionalText(meta.localServer, "meta.localServer");
      checkRelays(meta.relays, "meta.relays");
      // A blank server would leave an index that no later load accepts.
      if (meta.server !== undefined && meta.server !== null && !isNonBlank(meta.server)) fail("invalid_server");
      const { index, profile } = await this.existing(deviceId);
      if (typeof meta.agentName === "string") profile.agentName = meta.agentName;
      if (isNonBlank(meta.server)) profile.server = meta.server;
      if (Object.hasOwn(meta, "localServer")) {
        if (meta.localServer) profile.localServer = meta.localServer;
        else delete profile.localServer;
      }
      if (Object.hasOwn(meta, "relays")) {
        if (meta.relays) profile.relays = meta.relays;
        else delete profile.relays;
      }
      await this.save(index);
    });
  }

  updateAgentKey(deviceId: string, deviceKey: string): Promise<void> {
    return this.serial(async () => {
      const { index, profile } = await this.existing(deviceId);
      const previous = await this.secretStorage.getItem(agentSecretKey(deviceId));
      await this.verifiedSecret(deviceId, deviceKey);
      profile.e2e = true;
      // Marking a sealed session writes the same key again; only a new key (a rekey) replaces the
      // one that was handed over.
      if (previous !== deviceKey) delete profile.keyHandedOver;
      await this.save(index);
    });
  }

  setActiveAgent(deviceId: string): Promise<void> {
    return this.serial(async () => {
      const { index, profile } = await this.existing(deviceId);
      index.activeDeviceId = deviceId;
      profile.lastActiveAt = this.now();
      await this.save(index);
    });
  }

  setCustomLabel(deviceId: string, label?: string | null): Promise<void> {
    return this.serial(async () => {
      checkOptionalText(label, "label");
      const { index, profile } = await this.existing(deviceId);
      profile.customLabel = label?.trim() || null;
      await this.save(index);
    });
  }

  /**
   * Keeps the last words the window saw in session `sessionKey` (their start, as a sidebar row shows
   * them) with the agent, for its sidebar after a restart; only the newest sessions keep theirs.
   */
  rememberSeenWords(deviceId: string, sessionKey: string, words: SeenWordsRecord): Promise<void> {
    return this.serial(async () => {
      if (typeof sessionKey !== "string" || sessionKey === "") throw new TypeError("sessionKey must be a non-empty string");
      if (typeof words?.text !== "string" || (words.ts !== undefined && !Number.isFinite(words.ts))) throw new TypeError("words must be a text and a time");
      const { index, profile } = await this.existing(deviceId);
      const text = words.text.slice(0, MAX_SEEN_WORDS_CHARS);
      const kept = profile.seenWords ?? {};
      const before = Object.hasOwn(kept, sessionKey) ? kept[sessionKey] : undefined;
      if (before?.text === text && before.ts === words.ts) return;
      const seenWords = readSeenWords({ ...kept, [sessionKey]: seenWordsOf(text, words.ts) });
      if (seenWords) profile.seenWords = seenWords;
      await this.save(index);
    });
  }

  reorderAgents(ids: string[]): Promise<void> {
    return this.serial(async () => {
      const index = await this.load();
      const permutation =
        Array.isArray(ids) && ids.length === index.order.length && new Set(ids).size === ids.length && ids.every((id) => index.order.includes(id));
      if (!permutation) fail("invalid_agent_order");
      index.order = [...ids];
      await this.save(index);
    });
  }

  /** Removes the profile, then the device key; a key that stays behind is reported, never ignored. */
  removeAgent(deviceId: string): Promise<void> {
    return this.serial(async () => {
      sanitizeKeyId(deviceId);
      const index = await this.load();
      if (profileOf(index, deviceId)) delete index.profiles[deviceId];
      index.order = index.order.filter((id) => id !== deviceId);
      if (index.activeDeviceId === deviceId) index.activeDeviceId = index.order[0] ?? null;
      await this.save(index);
      const name = agentSecretKey(deviceId);
      await this.secretStorage.removeItem(name);
      if ((await this.secretStorage.getItem(name)) !== null) fail("secret_delete_failed");
    });
  }

  buildIosSharePayload(lang: string): Promise<IosSharePayload | null> {
    return this.serial(async () => {
      const index = await this.load();
      const activeProfile = index.activeDeviceId === null ? undefined : profileOf(index, index.activeDeviceId);
      const active = activeProfile ? await this.connectionOf(activeProfile) : null;
      if (!activeProfile || !active) return null;
      const agents: IosSharePayload["agents"] = [];
      for (const id of index.order) {
        const profile = index.profiles[id]!;
        const connection = profile.e2e ? await this.connectionOf(profile) : null;
        if (connection) agents.push({ ...connection, agentName: displayAgentLabel(profile) });
      }
      return { ...active, agentName: displayAgentLabel(activeProfile), lang, activeDeviceId: activeProfile.deviceId, agents };
    });
  }
}
