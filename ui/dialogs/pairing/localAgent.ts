// The local agent as the dialog sees it: detection through the host (or the caller's function) and
// the one-click pairing target from a ticket the agent's script issues (through the host, or the
// caller's function) for the direct connection.
import { resolveLocalhostPairing, type IssuedLocalTicket, type PairingTarget } from "../../connection/pairing/pairingInput";
import type { LocalAgentDetection, LocalAgentTicket } from "../../connection/platform/hostTypes";
import { orFallback, type NativeBridge } from "../../state/host/nativeBridge";

export type { LocalAgentDetection, LocalAgentTicket } from "../../connection/platform/hostTypes";

export const LOCAL_AGENT_NOT_FOUND: LocalAgentDetection = Object.freeze({
  found: false,
  orvctlPath: null,
  directUrl: null,
  agentName: null,
  port: null,
  source: "none",
});

export const LOCAL_AGENT_DEFAULT_URL = "ws://127.0.0.1:8790";

export type DetectLocalFn = () => Promise<LocalAgentDetection>;
export type IssueLocalTicketFn = (directOnly: boolean) => Promise<LocalAgentTicket | null | undefined>;

type LocalAgentHost = Pick<NativeBridge, "call">;

/** The detection: the caller's function, else the host command ("not found" outside the host). */
export async function detectLocalAgent(host: LocalAgentHost, detect?: DetectLocalFn): Promise<{ detection: LocalAgentDetection; error?: string }> {
  if (!detect) {
    const answer = await orFallback(host.call("detect_local_daruva", {}), LOCAL_AGENT_NOT_FOUND);
    return { detection: answer ?? LOCAL_AGENT_NOT_FOUND };
  }
  try {
    return { detection: (await detect()) ?? LOCAL_AGENT_NOT_FOUND };
  } catch (error) {
    return {
      detection: LOCAL_AGENT_NOT_FOUND,
      error: error instanceof Error ? error.message : "Не удалось проверить локальный Daruva",
    };
  }
}

/** The ticket issued through the host. */
export function hostLocalTicket(host: LocalAgentHost): IssueLocalTicketFn {
  return (directOnly) => orFallback(host.call("issue_local_daruva_ticket", { directOnly }));
}

/** The one-click target for the detected agent; fails with the Russian messages or the host's text. */
export async function localPairingTarget(detection: LocalAgentDetection, issue: IssueLocalTicketFn): Promise<PairingTarget> {
  const reachable = detection.found && (!!detection.directUrl || detection.port !== null || !!detection.orvctlPath);
  const target = await resolveLocalhostPairing({ reachable }, async (directOnly): Promise<IssuedLocalTicket> => {
    const answer = await issue(directOnly);
    if (!answer || !answer.ok || !answer.ticket) {
      throw new Error(answer?.error || "Не удалось выпустить локальный билет через orvctl.py");
    }
    return {
      ticket: answer.ticket,
      ...(answer.server !== undefined && { server: answer.server }),
      ...(answer.deeplink !== undefined && { link: answer.deeplink }),
    };
  });
  if (detection.agentName && !target.agentName) target.agentName = detection.agentName;
  return target;
}
