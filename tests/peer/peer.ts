// Starts the protocol test peer: a fake relay and a fake agent on loopback, the agent serving its
// rooms on the relay and a direct (local-network) WebSocket server, and pairing links to reach it.
import { FakeAgent, type AgentBehaviour } from "./agent";
import { FakeRelay } from "./relay";

export interface PeerOptions {
  relayPort?: number;
  directPort?: number;
  behaviour?: Partial<AgentBehaviour>;
  log?: (line: string) => void;
}

export interface RunningPeer {
  relay: FakeRelay;
  agent: FakeAgent;
  /** The agent's direct URL (what it announces as its local server). */
  directUrl: string;
  /** A fresh version 2 pairing link on the relay (the agent's key travels in it). */
  pairingLink(): { link: string; ticket: string; spk: string };
  stop(): Promise<void>;
}

export async function startPeer(options: PeerOptions = {}): Promise<RunningPeer> {
  const relay = await FakeRelay.start({ port: options.relayPort ?? 0, log: options.log });
  const agent = new FakeAgent({
    reply: (text) => `Эхо: ${text}`,
    ...options.behaviour,
  });
  let directUrl: string;
  try {
    directUrl = await agent.listenDirect(options.directPort ?? 0);
  } catch (error) {
    await relay.stop();
    throw error;
  }
  if (options.behaviour?.localServer === undefined) agent.behaviour.localServer = directUrl;
  return {
    relay,
    agent,
    directUrl,
    pairingLink() {
      const { ticket, spk } = agent.createTicket({ v2: true, relay: relay.url });
      const query = new URLSearchParams({ ticket, relay: relay.url, spk: spk as string, agentName: agent.behaviour.agentName });
      return { link: `orv://pair?${query.toString()}`, ticket, spk: spk as string };
    },
    async stop() {
      await agent.stop();
      await relay.stop();
    },
  };
}
