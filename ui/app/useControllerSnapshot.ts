// The main window's snapshot of the controller: replaced by a fresh one at every change, and the
// controller booted once the window listens. A boot failure goes to the alert strip; the window stays
// usable with the snapshot's `booted` false.
import { useEffect, useState } from "react";
import type { DesktopController } from "../state/desktopController";
import type { DesktopSnapshot } from "../state/desktopSnapshot";
import { failureText } from "../state/launcherMainSide";

export function useControllerSnapshot(controller: DesktopController, showAlert: (text: string) => void): DesktopSnapshot {
  const [snapshot, setSnapshot] = useState(() => controller.getSnapshot());
  useEffect(() => {
    const unsubscribe = controller.subscribe(() => setSnapshot(controller.getSnapshot()));
    // A change between the first drawing and this subscription is not lost.
    setSnapshot(controller.getSnapshot());
    controller.boot().catch((error: unknown) => showAlert(failureText(error)));
    return unsubscribe;
  }, [controller, showAlert]);
  return snapshot;
}
