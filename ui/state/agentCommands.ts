// The controller's commands that send one agent request as it stands, made from the request table
// (connection/socket/socketRequests.ts): an entry that names a command gives the controller that
// method, which takes the agent's id and then the request's own arguments. A command reaches the
// agent's connected connection through the controller's `socket`, so an agent that is not connected
// fails it with the controller's error; an awaited request's command answers a rejected promise
// instead of throwing.
import type { AgentConnection } from "../connection/agentConnection";
import type { AnyRequest } from "../connection/socket/requestKinds";
import { AGENT_REQUESTS, type AgentCommands } from "../connection/socket/socketRequests";

/** What the commands need of their controller: the agent's connection, connected. */
export abstract class AgentCommandCore {
  protected abstract socket(agentId: string): AgentConnection;
}

type Method = (...args: unknown[]) => unknown;

/** Puts the command of each table entry that names one on the prototype. */
export function installCommands(prototype: AgentCommandCore, table: Readonly<Record<string, AnyRequest>>): void {
  for (const [name, entry] of Object.entries(table)) {
    if (entry.command === undefined) continue;
    const request = (core: AgentCommandCore, agentId: string, args: unknown[]) => {
      const connection = core["socket"](agentId) as unknown as Record<string, Method>;
      return connection[name]?.(...args);
    };
    Object.defineProperty(prototype, entry.command, {
      configurable: true,
      writable: true,
      value:
        entry.kind === "awaited"
          ? async function (this: AgentCommandCore, agentId: string, ...args: unknown[]) {
              return request(this, agentId, args);
            }
          : function (this: AgentCommandCore, agentId: string, ...args: unknown[]): void {
              request(this, agentId, args);
            },
    });
  }
}

installCommands(AgentCommandCore.prototype, AGENT_REQUESTS);

/** The controller's base: the table's commands on top of its one way to an agent's connection. */
export const AgentCommandBase = AgentCommandCore as abstract new () => AgentCommandCore & AgentCommands;
