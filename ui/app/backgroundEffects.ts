// Three of the main window's background effects: the tray's status line, sent after every change of
// the agents' figures or of the call (also while locked), the Telegram QR login poll of the channels
// dialog, and the watch on where the vault's key lies.
import { useCallback, useEffect, useState } from "react";
import type { Clock } from "../connection/platform/clock";
import { VAULT_KEY_EVENT } from "../connection/platform/hostTypes";
import type { DesktopController } from "../state/desktopController";
import { orFallback, type NativeBridge, type TrayStatusSummary } from "../state/host/nativeBridge";
import { watchVaultKey, type ListenVaultKey } from "../state/host/vaultKeyWatch";
import type { AgentSummary } from "../state/viewRecords";

export const TELEGRAM_POLL_MS = 2000;

export function traySummary(agents: readonly AgentSummary[], liveCallActive: boolean): TrayStatusSummary {
  let onlineCount = 0;
  let unreadCount = 0;
  let pendingApprovals = 0;
  for (const agent of agents) {
    if (agent.online) onlineCount += 1;
    unreadCount += agent.unreadCount;
    pendingApprovals += agent.pendingApprovals;
  }
  return { totalCount: agents.length, onlineCount, unreadCount, pendingApprovals, liveCallActive };
}

/** Sends the summary at start and whenever its figures change (a streaming reply changes none). */
export function useTrayStatus(host: Pick<NativeBridge, "updateTrayStatus">, agents: readonly AgentSummary[], liveCallActive: boolean): void {
  const summary = JSON.stringify(traySummary(agents, liveCallActive));
  useEffect(() => {
    void host.updateTrayStatus(JSON.parse(summary) as TrayStatusSummary);
  }, [host, summary]);
}

/**
 * While `loginId` is set (a pending login of the active agent, the channels dialog open and the agent
 * online), asks the agent about the login every two seconds, the first time two seconds after the
 * conditions began. A failed poll is logged; the timer goes on.
 */
export function useTelegramPoll(controller: Pick<DesktopController, "pollTelegramLogin">, agentId: string, loginId: string | undefined, clock: Clock): void {
  useEffect(() => {
    if (loginId === undefined) return;
    const timer = clock.setInterval(() => {
      try {
        controller.pollTelegramLogin(agentId, loginId);
      } catch (error) {
        console.warn("telegram login poll failed", error);
      }
    }, TELEGRAM_POLL_MS);
    return () => clock.clearInterval(timer);
  }, [controller, agentId, loginId, clock]);
}

export interface VaultKeyPlace {
  /** Whether the vault's key lies on disk for want of the keyring. */
  onDisk: boolean;
  /** Opens the keyring's prompt (the person asked for it) and takes its answer. */
  askKeyring: () => Promise<void>;
}

/** Where the vault's key lies, asked of the host once and then told by it, while it is there. */
export function useVaultKeyOnDisk(host: Pick<NativeBridge, "isNativeHost" | "call" | "listenNative">): VaultKeyPlace {
  const [onDisk, setOnDisk] = useState(false);
  const hostPresent = host.isNativeHost();
  useEffect(() => {
    if (!hostPresent) return;
    const ask = async () => {
      const answer = await orFallback(host.call("keyring_key_on_disk"));
      return typeof answer === "boolean" ? answer : undefined;
    };
    const listen: ListenVaultKey = (handler) =>
      host.listenNative(VAULT_KEY_EVENT, (told) => {
        if (typeof told === "boolean") handler(told);
      });
    return watchVaultKey(ask, listen, setOnDisk);
  }, [host, hostPresent]);
  const askKeyring = useCallback(async () => {
    const answer = await orFallback(host.call("keyring_unlock"));
    if (typeof answer === "boolean") setOnDisk(answer);
  }, [host]);
  return { onDisk, askKeyring };
}
