// The main window's snapshot of the controller: replaced by a fresh one at every change, and the
// controller booted once the window listens. Until the boot has read the stored agents the agent list
// is still loading. A boot failure goes to the alert strip and ends the loading; the window stays
// usable with the snapshot's `booted` false.
import { useEffect, useState } from "react";
import type { DesktopController } from "../state/desktopController";
import type { DesktopSnapshot } from "../state/desktopSnapshot";
import { failureText } from "../state/launcherMainSide";

export interface ControllerView {
  snapshot: DesktopSnapshot;
  /** The boot has neither read the stored agents nor failed yet. */
  agentsLoading: boolean;
}

export function useControllerSnapshot(controller: DesktopController, showAlert: (text: string) => void): ControllerView {
  const [snapshot, setSnapshot] = useState(() => controller.getSnapshot());
  const [bootFailed, setBootFailed] = useState(false);
  useEffect(() => {
    const unsubscribe = controller.subscribe(() => setSnapshot(controller.getSnapshot()));
    // A change between the first drawing and this subscription is not lost.
    setSnapshot(controller.getSnapshot());
    controller.boot().catch((error: unknown) => {
      setBootFailed(true);
      showAlert(failureText(error));
    });
    return unsubscribe;
  }, [controller, showAlert]);
  return { snapshot, agentsLoading: !snapshot.booted && !bootFailed };
}
