// A socket without a connection store keeps one agent under the legacy single-agent keys.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createMemoryPlatformPorts, type MemoryPlatformPorts } from "../../ui/connection/platform/memoryPorts";
import { OrvSocket } from "../../ui/connection/orvSocket";
import { FakeAgent } from "./agent";
import { FAST_TIMINGS, shutDown, wsFactory } from "./harness";
import { FakeRelay } from "./relay";

let relay: FakeRelay;
let agent: FakeAgent;
let ports: MemoryPlatformPorts;
let socket: OrvSocket | undefined;

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent();
  ports = createMemoryPlatformPorts();
});

afterEach(async () => {
  if (socket) shutDown(socket);
  await agent.stop();
  await relay.stop();
});

function legacySocket(): OrvSocket {
  return new OrvSocket({ ports, WebSocket: wsFactory(), timings: FAST_TIMINGS, log: () => undefined });
}

describe("legacy single-agent keys", () => {
  it("pairing writes them, a reconnect reads them, a forget removes all six", async () => {
    const { ticket, spk } = agent.createTicket({ v2: true, relay: relay.url });
    socket = legacySocket();
    const welcome = await socket.pair(relay.url, ticket, "Orv Desktop", `pair-${ticket}`, spk);
    const deviceId = String(welcome.device_id);
    expect(await ports.secureStore.getItem("orv.device_id")).toBe(deviceId);
    expect(await ports.secureStore.getItem("orv.e2e")).toBe("1");
    expect(await ports.kv.getItem("orv.server")).toContain(`room=dev-${deviceId}`);
    const stored = await socket.getStoredConnection();
    expect(stored).toMatchObject({ deviceId, e2e: true });
    shutDown(socket);

    socket = legacySocket();
    await socket.connect("Orv Desktop");
    expect(socket.getState()).toBe("connected");
    await socket.disconnectAndForget();
    for (const key of ["orv.device_key", "orv.device_id", "orv.e2e"]) expect(await ports.secureStore.getItem(key)).toBeNull();
    for (const key of ["orv.server", "orv.local_server", "orv.relays"]) expect(await ports.kv.getItem(key)).toBeNull();
    expect(await socket.getStoredConnection()).toBeNull();
  });
});
