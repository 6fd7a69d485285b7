// The stored list of paired agents: its records, its validation and the names of its storage keys.
import { isRecord } from "../protocol/isRecord";
import type { RelayRoute } from "./serverUrls";

const isFiniteNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export const AGENTS_INDEX_KEY = "orv.agents.index.v1";
export const MAX_WARM_AGENTS = 10;
export const DEFAULT_AGENT_NAME = "Daruva";

/** Keys of the earlier single-agent storage (secrets: id, key, e2e flag; metadata: the routes). */
export const LEGACY_DEVICE_ID_KEY = "orv.device_id";
export const LEGACY_DEVICE_KEY_KEY = "orv.device_key";
export const LEGACY_E2E_KEY = "orv.e2e";
export const LEGACY_SERVER_KEY = "orv.server";
export const LEGACY_LOCAL_SERVER_KEY = "orv.local_server";
export const LEGACY_RELAYS_KEY = "orv.relays";

export interface AgentProfile {
  deviceId: string;
  agentName: string;
  server: string;
  localServer?: string;
  relays?: RelayRoute[];
  e2e: boolean;
  /**
   * True while the device key is the one the agent handed over in its pairing frame, in the clear
   * (a pairing without the agent's key). Sealing with it is not end to end; the first rekey replaces
   * the key and removes the mark.
   */
  keyHandedOver?: boolean;
  customLabel?: string | null;
  addedAt: number;
  lastActiveAt: number;
  /** The last words the window saw in each session it left, by session key: their previews after a restart. */
  seenWords?: Record<string, SeenWordsRecord>;
}

/** The start of the last words seen in a session, as its sidebar row shows them, and their time in ms when they had one. */
export interface SeenWordsRecord {
  text: string;
  ts?: number;
}

/** How many sessions of an agent keep their last words (the newest); the agent lists no more. */
export const MAX_SEEN_SESSIONS = 30;
/** The longest text kept of a session's last words: what one sidebar row can show. */
export const MAX_SEEN_WORDS_CHARS = 160;
const MAX_SESSION_KEY_CHARS = 256;

function isSeenWords(value: unknown): value is SeenWordsRecord {
  return isRecord(value) && typeof value.text === "string" && value.text.length <= MAX_SEEN_WORDS_CHARS && (value.ts === undefined || isFiniteNumber(value.ts));
}

/** A session's last words as stored: the time only when they had one. */
export function seenWordsOf(text: string, ts: number | undefined): SeenWordsRecord {
  return ts === undefined ? { text } : { text, ts };
}

/**
 * The well-formed entries of a stored `seenWords` (an index written before it had them has none; a
 * bad entry is a lost preview, never an unreadable index), newest first, at most `MAX_SEEN_SESSIONS`.
 */
export function readSeenWords(value: unknown): Record<string, SeenWordsRecord> | undefined {
  if (!isRecord(value)) return undefined;
  const entries = Object.entries(value)
    .filter(([key, words]) => key !== "" && key.length <= MAX_SESSION_KEY_CHARS && isSeenWords(words))
    .map(([key, words]) => [key, seenWordsOf((words as SeenWordsRecord).text, (words as SeenWordsRecord).ts)] as const)
    // words without a time count as the oldest
    .sort((a, b) => (b[1].ts ?? -Infinity) - (a[1].ts ?? -Infinity))
    .slice(0, MAX_SEEN_SESSIONS);
  // fromEntries defines own members, so a key such as "__proto__" stays a plain key
  return entries.length > 0 ? Object.fromEntries(entries) : undefined;
}

/** Whether an agent's traffic is end-to-end encrypted: sealed under a key that never crossed the wire. */
export function isEndToEnd(profile: Pick<AgentProfile, "e2e" | "keyHandedOver">): boolean {
  return profile.e2e === true && profile.keyHandedOver !== true;
}

export interface AgentsIndex {
  version: 1;
  order: string[];
  activeDeviceId: string | null;
  profiles: Record<string, AgentProfile>;
}

/** A paired agent's credentials and routes, as its connection uses them. */
export interface StoredConnection {
  deviceId: string;
  deviceKey: string;
  e2e: boolean;
  server: string;
  localServer?: string;
  relays?: RelayRoute[];
}

/** What a pairing stores for an agent. */
export interface PairedAgentRecord {
  deviceId: string;
  deviceKey: string;
  server: string;
  e2e: boolean;
  localServer?: string;
  relays?: RelayRoute[];
}

/** How one connection reads and writes its agent's credentials. */
export interface AgentConnectionStore {
  load(): Promise<StoredConnection | null>;
  savePaired(record: PairedAgentRecord): Promise<void>;
  updateKey(deviceKey: string): Promise<void>;
  updateRoutes(routes: { server?: string; localServer: string | null; relays: RelayRoute[] }): Promise<void>;
  clear(): Promise<void>;
}

/** Store failures are ordinary errors whose message is the code ("unknown_agent"). */
export function storeError(code: string): Error {
  return new Error(code);
}

const KEY_ID = /^[A-Za-z0-9._-]+$/;
const RESERVED_IDS = new Set(["__proto__", "constructor", "prototype"]);

export function sanitizeKeyId(id: unknown): string {
  if (typeof id !== "string" || !KEY_ID.test(id) || RESERVED_IDS.has(id)) throw storeError("invalid_device_id");
  return id;
}

export function agentSecretKey(deviceId: unknown): string {
  return `orv.agent.secret.${sanitizeKeyId(deviceId)}`;
}

export function emptyAgentsIndex(): AgentsIndex {
  return { version: 1, order: [], activeDeviceId: null, profiles: {} };
}

/** The profile stored under an id; never a member inherited from the object's prototype. */
export function profileOf(index: AgentsIndex, deviceId: string): AgentProfile | undefined {
  return Object.hasOwn(index.profiles, deviceId) ? index.profiles[deviceId] : undefined;
}

export function displayAgentLabel(profile: Pick<AgentProfile, "agentName" | "customLabel">, fallback = DEFAULT_AGENT_NAME): string {
  const label = typeof profile.customLabel === "string" ? profile.customLabel.trim() : "";
  if (label) return label;
  const name = typeof profile.agentName === "string" ? profile.agentName.trim() : "";
  return name || fallback;
}

export function isNonBlank(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

function validProfile(id: string, profile: unknown): boolean {
  return (
    isRecord(profile) &&
    profile.deviceId === id &&
    isNonBlank(profile.server) &&
    typeof profile.e2e === "boolean" &&
    typeof profile.agentName === "string" &&
    isFiniteNumber(profile.addedAt) &&
    isFiniteNumber(profile.lastActiveAt)
  );
}

/** Parses and validates a stored index; a text that is not JSON fails with the parser's error. */
export function parseAgentsIndex(text: string): AgentsIndex {
  const value: unknown = JSON.parse(text);
  const invalid = () => storeError("invalid_agent_index");
  if (!isRecord(value) || value.version !== 1) throw invalid();
  const { order, profiles, activeDeviceId } = value;
  if (!Array.isArray(order) || order.length > MAX_WARM_AGENTS || new Set(order).size !== order.length) throw invalid();
  if (!isRecord(profiles)) throw invalid();
  for (const id of order) {
    sanitizeKeyId(id);
    if (!Object.hasOwn(profiles, id) || !validProfile(id, profiles[id])) throw invalid();
  }
  if (Object.keys(profiles).length !== order.length) throw invalid();
  if (activeDeviceId !== null && !order.includes(activeDeviceId)) throw invalid();
  if (activeDeviceId === null && order.length > 0) throw invalid();
  for (const id of order) {
    const profile = profiles[id] as Record<string, unknown>;
    if (!Object.hasOwn(profile, "seenWords")) continue;
    const seen = readSeenWords(profile.seenWords);
    if (seen) profile.seenWords = seen;
    else delete profile.seenWords;
  }
  return value as unknown as AgentsIndex;
}
