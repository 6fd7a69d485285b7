// What each window's page makes once, before its root is mounted: the platform ports (over the host
// inside the program, in memory in an ordinary browser) and the paired agents' roster over them.
import { AgentStore } from "../connection/agentStore";
import { OrvSocket } from "../connection/orvSocket";
import { AgentRoster } from "../state/agentRoster";
import { createPagePlatformPorts } from "../state/pagePorts";

const ports = createPagePlatformPorts();

export const agentRoster = new AgentRoster({
  store: new AgentStore({ ports }),
  createSocket: (store) => new OrvSocket({ store, ports }),
});
