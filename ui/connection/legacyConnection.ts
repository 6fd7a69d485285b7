// The single-agent credentials of a socket without a connection store: three keys in the secure
// store (device key, device id, end-to-end mark) and three in the key-value store (server, local
// server, relay list). Every write goes through `trackedWrite`, so a forget can wait for them.
import {
  LEGACY_DEVICE_ID_KEY, LEGACY_DEVICE_KEY_KEY, LEGACY_E2E_KEY, LEGACY_LOCAL_SERVER_KEY, LEGACY_RELAYS_KEY,
  LEGACY_SERVER_KEY, type StoredConnection,
} from "./agentIndex";
import { platformPorts } from "./platformPorts";
import { parseRelayRoutes, type RelayRoute } from "./serverUrls";

/** Legacy writes still running, across all sockets without a store. */
export const pendingLegacyWrites = new Set<Promise<unknown>>();

export function trackedWrite<T>(write: () => Promise<T>): Promise<T> {
  let promise: Promise<T>;
  try {
    promise = Promise.resolve(write());
  } catch (error) {
    promise = Promise.reject(error);
  }
  pendingLegacyWrites.add(promise);
  const forget = () => {
    pendingLegacyWrites.delete(promise);
  };
  promise.then(forget, forget);
  return promise;
}

export async function readStoredConnection(): Promise<StoredConnection | null> {
  const ports = platformPorts;
  const [deviceKey, deviceId, e2e, server, localServer, relays] = await Promise.all([
    ports.secureStore.getItem(LEGACY_DEVICE_KEY_KEY),
    ports.secureStore.getItem(LEGACY_DEVICE_ID_KEY),
    ports.secureStore.getItem(LEGACY_E2E_KEY),
    ports.kv.getItem(LEGACY_SERVER_KEY),
    ports.kv.getItem(LEGACY_LOCAL_SERVER_KEY),
    ports.kv.getItem(LEGACY_RELAYS_KEY),
  ]);
  if (!deviceKey || !deviceId || !server) return null;
  const record: StoredConnection = { deviceKey, deviceId, e2e: e2e === "1", server };
  if (localServer) record.localServer = localServer;
  const routes = parseRelayRoutes(relays ?? undefined);
  if (routes) record.relays = routes;
  return record;
}

export function writeLegacyE2E(on: boolean): Promise<void> {
  const secure = platformPorts.secureStore;
  return on ? secure.setItem(LEGACY_E2E_KEY, "1") : secure.deleteItem(LEGACY_E2E_KEY);
}

/** The result of a pairing, written in parallel. */
export async function writeLegacyPaired(record: { deviceId: string; deviceKey: string; server: string; e2e: boolean }): Promise<void> {
  const ports = platformPorts;
  await Promise.all([
    trackedWrite(() => ports.secureStore.setItem(LEGACY_DEVICE_KEY_KEY, record.deviceKey)),
    trackedWrite(() => ports.secureStore.setItem(LEGACY_DEVICE_ID_KEY, record.deviceId)),
    trackedWrite(() => writeLegacyE2E(record.e2e)),
    trackedWrite(() => ports.kv.setItem(LEGACY_SERVER_KEY, record.server)),
  ]);
}

export function writeLegacyKey(deviceKey: string): Promise<void> {
  return trackedWrite(() => platformPorts.secureStore.setItem(LEGACY_DEVICE_KEY_KEY, deviceKey));
}

/** The routes of a welcome, one after another; stops as soon as `current` answers false. */
export async function writeLegacyRoutes(
  routes: { server?: string; localServer: string | null; relays: RelayRoute[] },
  current: () => boolean,
): Promise<void> {
  const kv = platformPorts.kv;
  if (routes.server !== undefined) {
    const server = routes.server;
    await trackedWrite(() => kv.setItem(LEGACY_SERVER_KEY, server));
    if (!current()) return;
  }
  const localServer = routes.localServer;
  await trackedWrite(() =>
    localServer === null ? kv.removeItem(LEGACY_LOCAL_SERVER_KEY) : kv.setItem(LEGACY_LOCAL_SERVER_KEY, localServer),
  );
  if (!current()) return;
  await trackedWrite(() =>
    routes.relays.length > 0
      ? kv.setItem(LEGACY_RELAYS_KEY, JSON.stringify(routes.relays))
      : kv.removeItem(LEGACY_RELAYS_KEY),
  );
}

/** Removes the three secret keys in parallel (the routes stay). */
export async function clearLegacySecrets(): Promise<void> {
  const secure = platformPorts.secureStore;
  await Promise.all([
    trackedWrite(() => secure.deleteItem(LEGACY_DEVICE_KEY_KEY)),
    trackedWrite(() => secure.deleteItem(LEGACY_DEVICE_ID_KEY)),
    trackedWrite(() => secure.deleteItem(LEGACY_E2E_KEY)),
  ]);
}

/** Removes all six keys in parallel; fails with the first failure, device key first, relay list last. */
export async function removeAllLegacyKeys(): Promise<void> {
  const { secureStore, kv } = platformPorts;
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
