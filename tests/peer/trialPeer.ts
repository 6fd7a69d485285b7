// The peer as `npm run peer` runs it for someone trying the program by hand: the fake relay and agent
// with the agent's conversations on (sessions, paged history, "/new"), so a restarted program finds
// its conversation again, and (with `streaming`) its replies streaming in as an agent's do.
// Everything stays in memory while the peer runs. The real-program tests start it through this same
// function.
import { DEFAULT_BEHAVIOUR } from "./agent";
import type { AgentConversations } from "./agentConversation";
import { startPeer, type RunningPeer } from "./peer";

export interface TrialPeerOptions {
  relayPort?: number;
  directPort?: number;
  /** Offer "picker_result_v1" in the welcome. */
  pickerResult?: boolean;
  /** Stream each reply in as drafts ("/long" asks for a long one, "/stop" ends it), as `npm run peer` does. */
  streaming?: boolean;
  log?: (line: string) => void;
}

export interface TrialPeer {
  peer: RunningPeer;
  talk: AgentConversations;
}

export async function startTrialPeer(options: TrialPeerOptions = {}): Promise<TrialPeer> {
  const peer = await startPeer({
    relayPort: options.relayPort,
    directPort: options.directPort,
    behaviour: options.pickerResult ? { features: [...DEFAULT_BEHAVIOUR.features, "picker_result_v1"] } : {},
    log: options.log,
  });
  const talk = peer.agent.enableConversations();
  if (options.streaming) talk.streamReplies();
  return { peer, talk };
}
