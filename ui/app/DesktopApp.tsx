// The main window's root: the start screen with the paired agents, the pairing dialog it opens (on
// the QR tab, or on the link tab for a pairing link from the host) and the alert strip.
import { useEffect, useState, useSyncExternalStore } from "react";
import { DEEP_LINK_EVENT } from "../connection/hostTypes";
import type { PairingTarget } from "../connection/pairingInput";
import type { AgentRoster } from "../state/agentRoster";
import { listenNative } from "../state/nativeBridge";
import { formatPairingFailures } from "../dialogs/pairing/deliverTargets";
import { PairingDialog } from "../dialogs/pairing/PairingDialog";
import { StartScreen } from "./StartScreen";
import { checkDeepLink } from "./windowMode";

function alertText(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

/** What the window needs of the paired agents. */
export type AppRoster = Pick<AgentRoster, "subscribe" | "getSnapshot" | "boot" | "pairTarget">;

export function DesktopApp({ roster }: { roster: AppRoster }) {
  const snapshot = useSyncExternalStore(
    (listener) => roster.subscribe(listener),
    () => roster.getSnapshot(),
  );
  const [pairing, setPairing] = useState(false);
  const [pairingLink, setPairingLink] = useState("");
  const [alert, setAlert] = useState("");

  useEffect(() => {
    roster.boot().catch((error: unknown) => setAlert(alertText(error)));
  }, [roster]);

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
