// A fake agent serving its device's relay room, with that device already paired in the desktop's
// agent store (as after an earlier pairing): the starting point of the whole-stack tests.
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { AgentStore } from "../../ui/connection/agents/agentStore";
import { FakeAgent, type PeerDevice } from "./agent";
import type { AgentConversations } from "./agentConversation";
import type { FakeRelay } from "./relay";

export interface StoredPeer {
  agent: FakeAgent;
  talk: AgentConversations;
  device: PeerDevice;
  room: string;
}

export async function addStoredPeer(relay: FakeRelay, store: AgentStore, name: string, features: string[], active: boolean): Promise<StoredPeer> {
  const agent = new FakeAgent({ agentName: name, features });
  const talk = agent.enableConversations();
  const device = agent.addDevice({ e2e: true });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  await store.upsertPairedAgent(
    { deviceId: device.deviceId, deviceKey: base64UrlEncode(device.deviceKey), e2e: true, server: relay.roomUrl(room), agentName: name },
    active,
  );
  return { agent, talk, device, room };
}
