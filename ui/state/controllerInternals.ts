// What tests and benchmarks reach behind the controller's methods: its agent pool and an agent's
// connected connection. The screens never import this module (the lint holds them to the methods).
import type { AgentConnection } from "../connection/agentConnection";
import type { AgentPool } from "./agents/agentPool";
import type { DesktopController } from "./desktopController";

export function poolOf(controller: DesktopController): AgentPool {
  return controller["pool"];
}

/** The agent's connection, when it is connected; else "Агент не подключён". */
export function connectedSocketOf(controller: DesktopController, agentId: string): AgentConnection {
  return controller["socket"](agentId);
}
