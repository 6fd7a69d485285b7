// What each window's page makes once, before its root is mounted: the platform ports (over the host
// inside the program, in memory in an ordinary browser) and the paired agents' roster.
import { setPlatformPorts } from "../connection/platformPorts";
import { AgentRoster } from "../state/agentRoster";
import { createPagePlatformPorts } from "../state/pagePorts";

setPlatformPorts(createPagePlatformPorts());

export const agentRoster = new AgentRoster();
