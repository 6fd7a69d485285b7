// The main window's root: the start screen with the paired agents, the pairing dialog it opens (on
// the QR tab, or on the link tab for a pairing link from the host) and the alert strip.
import { useEffect, useState, useSyncExternalStore } from "react";
import { systemClock } from "../connection/clock";
import { DEEP_LINK_EVENT } from "../connection/hostTypes";
import type { PairingTarget } from "../connection/pairingInput";
import type { AgentRoster } from "../state/agentRoster";
import type { LauncherChannel, QuickLauncherRequest } from "../state/launcherMessages";
import { failureText, startLauncherMainSide, summariesFromRoster } from "../state/launcherMainSide";
import { listenNative } from "../state/nativeBridge";
import { formatPairingFailures } from "../dialogs/pairing/deliverTargets";
import { PairingDialog } from "../dialogs/pairing/PairingDialog";
import { StartScreen } from "./StartScreen";
import { pageLauncherChannel } from "./launcherChannel";
import { checkDeepLink } from "./windowMode";

/** What the window needs of the paired agents. */
export type AppRoster = Pick<AgentRoster, "subscribe" | "getSnapshot" | "boot" | "pairTarget"> & Partial<Pick<AgentRoster, "sendText">>;

/** A launcher request over the roster's connection, which carries text only: attachments wait for the controller. */
async function sendFromLauncher(roster: AppRoster, request: QuickLauncherRequest): Promise<void> {
  if (request.attachments.length > 0) throw new Error("Вложения из быстрого запуска пока не отправляются");
  if (!roster.sendText) throw new Error("Агент не подключён");
  roster.sendText(request.agentId, request.text);
}

export function DesktopApp({ roster, launcherChannel }: { roster: AppRoster; launcherChannel?: LauncherChannel }) {
  const snapshot = useSyncExternalStore(
    (listener) => roster.subscribe(listener),
    () => roster.getSnapshot(),
  );
  const [pairing, setPairing] = useState(false);
  const [pairingLink, setPairingLink] = useState("");
  const [alert, setAlert] = useState("");

  useEffect(() => {
    roster.boot().catch((error: unknown) => setAlert(failureText(error)));
  }, [roster]);

  // The launcher's side follows the roster's agents until the controller's snapshot replaces them; the
  // window has no lock yet, so it is never locked.
  const locked = false;
  useEffect(
    () =>
      startLauncherMainSide({
        channel: launcherChannel ?? pageLauncherChannel(),
        clock: systemClock,
        locked,
        agents: () => summariesFromRoster(roster.getSnapshot().agents),
        send: (request) => sendFromLauncher(roster, request),
      }),
    [roster, launcherChannel, locked, snapshot.agents],
  );

  useEffect(
    () =>
      listenNative<unknown>(DEEP_LINK_EVENT, (link) => {
        if (!checkDeepLink(link).ok) return;
        setPairingLink(link as string);
        setPairing(true);
      }),
    [],
  );

  const closeDialog = () => {
    setPairing(false);
    setPairingLink("");
  };
  const pairTarget = async (target: PairingTarget) => {
    await roster.pairTarget(target);
    closeDialog();
  };

  return (
    <>
      {alert && (
        <div className="orv-start-alert" role="alert" onClick={() => setAlert("")}>
          {alert} ×
        </div>
      )}
      <StartScreen agents={snapshot.agents} booted={snapshot.booted} onPair={() => setPairing(true)} />
      {pairing && (
        <PairingDialog
          key={pairingLink}
          initialMode={pairingLink ? "link" : "qr"}
          initialLink={pairingLink}
          onClose={closeDialog}
          onPairedTarget={pairTarget}
          onPairingFailures={(failures) => setAlert(formatPairingFailures(failures))}
        />
      )}
    </>
  );
}
