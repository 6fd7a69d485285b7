// The alert strip's one text and what it is about. A text that says an agent has no connection is
// about the link of the agent active when it was raised: once that agent is connected again, or gone
// from the pool, the text no longer holds and the strip lets it go. Every other text stays until it
// is clicked away.
import { NOT_CONNECTED } from "../state/desktopController";
import { OFFLINE_CALL_ALERT } from "../state/call/callControl";
import type { AgentSummary } from "../state/viewRecords";

export interface WindowAlert {
  text: string;
  /** The text reports a missing connection. */
  aboutLink: boolean;
  /** The agent whose link it reports, taken at the first drawing after the alert was raised. */
  agentId?: string;
}

/** The connection's own word for a send on a closed link, next to the interface's Russian texts. */
const LINK_MARKS = [NOT_CONNECTED, OFFLINE_CALL_ALERT, "not_connected"];

export function windowAlert(text: string): WindowAlert {
  return { text, aboutLink: LINK_MARKS.some((mark) => text.includes(mark)) };
}

/**
 * The alert as the window draws it now: bound to the active agent when it reports a link and has no
 * agent yet, none once its agent is connected or removed, else the same alert.
 */
export function currentAlert(alert: WindowAlert | null, activeAgentId: string, agents: readonly Pick<AgentSummary, "id" | "online">[]): WindowAlert | null {
  if (alert === null || !alert.aboutLink) return alert;
  if (alert.agentId === undefined) return activeAgentId === "" ? alert : { ...alert, agentId: activeAgentId };
  const agent = agents.find((each) => each.id === alert.agentId);
  return agent !== undefined && !agent.online ? alert : null;
}
