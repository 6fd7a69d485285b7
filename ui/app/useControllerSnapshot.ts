// The main window's snapshot of the controller, fresh at every drawing after a change, and the
// controller booted once the window listens. A change only marks the snapshot stale; the drawing
// builds it, once however many changes came in between (a burst of messages is many changes and few
// drawings). A boot failure goes to the alert strip; the window stays usable with the snapshot's
// `booted` false.
import { useEffect, useMemo, useState } from "react";
import type { DesktopController } from "../state/desktopController";
import type { DesktopSnapshot } from "../state/desktopSnapshot";
import { failureText } from "../state/launcherMainSide";

export function useControllerSnapshot(controller: DesktopController, showAlert: (text: string) => void): DesktopSnapshot {
  const [changes, setChanges] = useState(0);
  useEffect(() => {
    const unsubscribe = controller.subscribe(() => setChanges((count) => count + 1));
    // A change between the first drawing and this subscription is not lost.
    setChanges((count) => count + 1);
    controller.boot().catch((error: unknown) => showAlert(failureText(error)));
    return unsubscribe;
  }, [controller, showAlert]);
  // `changes` is what makes the snapshot stale.
  return useMemo(() => controller.getSnapshot(), [controller, changes]);
}
