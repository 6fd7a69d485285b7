// Agents paired before the test starts, for the page in a browser: the test peer's agent knows the
// device, and the page finds the agent's record where it keeps it (the agent index in its storage
// under "orv.desktop.", the device key behind the host's keyring commands). The records are written
// by the page's own agent store, so their form never drifts from what the page reads.
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import { AgentStore } from "../../ui/connection/agents/agentStore";
import { createMemoryPlatformPorts } from "../../ui/connection/platform/memoryPorts";
import { KV_PREFIX } from "../../ui/connection/platform/nativePorts";
import type { FakeAgent } from "../peer/agent";
import type { FakeRelay } from "../peer/relay";

/** What the page holds at start: its storage entries and the keyring's entries (service "orv"). */
export interface SeededPageState {
  storage: Record<string, string>;
  secrets: Record<string, string>;
}

export class SeededAgents {
  private readonly ports = createMemoryPlatformPorts();
  private readonly store = new AgentStore({ ports: this.ports });
  readonly deviceIds: string[] = [];

  /**
   * Registers a device with the agent and stores it as paired over the relay's device room; the
   * first agent added is the active one. Answers the device id.
   */
  async add(agent: FakeAgent, relay: FakeRelay, name = agent.behaviour.agentName): Promise<string> {
    const device = agent.addDevice({ e2e: true, name: "Orv Desktop" });
    const room = `dev-${device.deviceId}`;
    agent.serveRoom(relay.url, room);
    await this.store.upsertPairedAgent(
      { deviceId: device.deviceId, deviceKey: base64UrlEncode(device.deviceKey), e2e: true, server: relay.roomUrl(room), agentName: name },
      this.deviceIds.length === 0,
    );
    this.deviceIds.push(device.deviceId);
    return device.deviceId;
  }

  async pageState(extraStorage: Record<string, string> = {}): Promise<SeededPageState> {
    const storage: Record<string, string> = {};
    for (const key of await this.ports.kv.getAllKeys()) storage[KV_PREFIX + key] = (await this.ports.kv.getItem(key)) ?? "";
    const secrets: Record<string, string> = {};
    for (const key of await this.ports.secureStore.getAllKeys()) secrets[key] = (await this.ports.secureStore.getItem(key)) ?? "";
    return { storage: { ...storage, ...extraStorage }, secrets };
  }
}

/**
 * For `addInitScript` after the fake host's script (self-contained): writes the storage entries once
 * per tab (a reload keeps what the page changed since) and answers the host's keyring commands from
 * a map that starts with the given secrets.
 */
export function installPageState(state: SeededPageState): void {
  const SEEDED = "orv-test-seeded";
  if (sessionStorage.getItem(SEEDED) === null) {
    for (const [key, value] of Object.entries(state.storage)) localStorage.setItem(key, value);
    sessionStorage.setItem(SEEDED, "1");
  }
  type Host = { respond(cmd: string, responder: (args: Record<string, unknown>) => unknown): void };
  const host = (window as unknown as { __orvFakeHost: Host }).__orvFakeHost;
  const secrets = new Map<string, string>(Object.entries(state.secrets));
  host.respond("keyring_get", (args) => secrets.get(String(args.key)) ?? null);
  host.respond("keyring_set", (args) => {
    secrets.set(String(args.key), String(args.value));
    return null;
  });
  host.respond("keyring_delete", (args) => {
    secrets.delete(String(args.key));
    return null;
  });
  host.respond("keyring_key_on_disk", () => false);
}
