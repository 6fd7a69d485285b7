// The main window's side of the quick-launcher channel, bound to the lock state and the agent list:
// started again whenever either changes (a changed unread count or a new message is no change of the
// list the launcher shows).
import { useEffect } from "react";
import type { Clock } from "../connection/platform/clock";
import type { DesktopController } from "../state/desktopController";
import { startLauncherMainSide } from "../state/launcher/launcherMainSide";
import type { LauncherChannel } from "../state/launcher/launcherMessages";
import type { AgentSummary } from "../state/viewRecords";

/** What the launcher lists of an agent. */
const listed = (agents: readonly AgentSummary[]) => JSON.stringify(agents.map((agent) => [agent.id, agent.name, agent.online]));

export function useLauncherSide(controller: DesktopController, channel: LauncherChannel, clock: Clock, locked: boolean, agents: readonly AgentSummary[]): void {
  const agentList = listed(agents);
  useEffect(
    () =>
      startLauncherMainSide({
        channel,
        clock,
        locked,
        agents: () => [...controller.store.getState().agents],
        send: (request) => controller.sendMessage(request),
      }),
    [controller, channel, clock, locked, agentList],
  );
}
