// The single-agent credentials of a socket without a connection store: three keys in the secure
// store (device key, device id, end-to-end mark) and three in the key-value store (server, local
// server, relay list), as one `AgentConnectionStore`.
import {
  LEGACY_DEVICE_ID_KEY,
  LEGACY_DEVICE_KEY_KEY,
  LEGACY_E2E_KEY,
  LEGACY_LOCAL_SERVER_KEY,
  LEGACY_RELAYS_KEY,
  LEGACY_SERVER_KEY,
  type AgentConnectionStore,
  type PairedAgentRecord,
  type StoredConnection,
} from "./agentIndex";
import type { PlatformPorts } from "../platform/platformPorts";
import { parseRelayRoutes, type RelayRoute } from "./serverUrls";

/** The two stores the legacy keys live in. */
export type LegacyPorts = Pick<PlatformPorts, "secureStore" | "kv">;

export class LegacyConnectionStore implements AgentConnectionStore {
  constructor(private readonly ports: LegacyPorts) {}

  async load(): Promise<StoredConnection | null> {
    const { secureStore, kv } = this.ports;
    const [deviceKey, deviceId, e2e, server, localServer, relays] = await Promise.all([
      secureStore.getItem(LEGACY_DEVICE_KEY_KEY),
      secureStore.getItem(LEGACY_DEVICE_ID_KEY),
      secureStore.getItem(LEGACY_E2E_KEY),
      kv.getItem(LEGACY_SERVER_KEY),
      kv.getItem(LEGACY_LOCAL_SERVER_KEY),
      kv.getItem(LEGACY_RELAYS_KEY),
    ]);
    if (!deviceKey || !deviceId || !server) return null;
    const record: StoredConnection = { deviceKey, deviceId, e2e: e2e === "1", server };
    if (localServer) record.localServer = localServer;
    const routes = parseRelayRoutes(relays ?? undefined);
    if (routes) record.relays = routes;
    return record;
  }

  /** The result of a pairing, written in parallel. */
  async savePaired(record: PairedAgentRecord): Promise<void> {
    const { secureStore, kv } = this.ports;
    await Promise.all([
      secureStore.setItem(LEGACY_DEVICE_KEY_KEY, record.deviceKey),
      secureStore.setItem(LEGACY_DEVICE_ID_KEY, record.deviceId),
      record.e2e ? secureStore.setItem(LEGACY_E2E_KEY, "1") : secureStore.deleteItem(LEGACY_E2E_KEY),
      kv.setItem(LEGACY_SERVER_KEY, record.server),
    ]);
  }

  /** A new device key; the device uses end-to-end encryption from then on. */
  async updateKey(deviceKey: string): Promise<void> {
    const secure = this.ports.secureStore;
    await secure.setItem(LEGACY_DEVICE_KEY_KEY, deviceKey);
    await secure.setItem(LEGACY_E2E_KEY, "1");
  }

  /** The routes of a welcome, one after another. */
  async updateRoutes(routes: { server?: string; localServer: string | null; relays: RelayRoute[] }): Promise<void> {
    const kv = this.ports.kv;
    if (routes.server !== undefined) await kv.setItem(LEGACY_SERVER_KEY, routes.server);
    if (routes.localServer === null) await kv.removeItem(LEGACY_LOCAL_SERVER_KEY);
    else await kv.setItem(LEGACY_LOCAL_SERVER_KEY, routes.localServer);
    if (routes.relays.length > 0) await kv.setItem(LEGACY_RELAYS_KEY, JSON.stringify(routes.relays));
    else await kv.removeItem(LEGACY_RELAYS_KEY);
  }

  /** Removes all six keys in parallel; fails with the first failure, device key first, relay list last. */
  async clear(): Promise<void> {
    const { secureStore, kv } = this.ports;
    const results = await Promise.allSettled([
      secureStore.deleteItem(LEGACY_DEVICE_KEY_KEY),
      secureStore.deleteItem(LEGACY_DEVICE_ID_KEY),
      secureStore.deleteItem(LEGACY_E2E_KEY),
      kv.removeItem(LEGACY_SERVER_KEY),
      kv.removeItem(LEGACY_LOCAL_SERVER_KEY),
      kv.removeItem(LEGACY_RELAYS_KEY),
    ]);
    const failed = results.find((result) => result.status === "rejected");
    if (failed) throw failed.reason;
  }
}
