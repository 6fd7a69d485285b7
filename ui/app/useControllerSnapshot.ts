// The main window's snapshot of the controller, fresh at every drawing after a change, and the
// controller booted once the window listens. A change only marks the snapshot stale and asks for a
// drawing, which comes at once or, while changes keep coming, a little later (drawPacing.ts); the
// drawing builds the snapshot, once however many changes came in between (a burst of messages is
// many changes and few drawings). Until the boot has read the stored agents the agent list is still
// loading. A boot failure goes to the alert strip and ends the loading; the window stays usable
// with the snapshot's `booted` false.
import { useEffect, useMemo, useState } from "react";
import type { DesktopController } from "../state/desktopController";
import type { DesktopSnapshot } from "../state/desktopSnapshot";
import { failureText } from "../state/failureText";
import { paceDrawings } from "./drawPacing";

export interface ControllerView {
  snapshot: DesktopSnapshot;
  /** The boot has neither read the stored agents nor failed yet. */
  agentsLoading: boolean;
}

export function useControllerSnapshot(controller: DesktopController, showAlert: (text: string) => void): ControllerView {
  const [changes, setChanges] = useState(0);
  const [bootFailed, setBootFailed] = useState(false);
  useEffect(() => {
    const pacer = paceDrawings(() => setChanges((count) => count + 1));
    const unsubscribe = controller.subscribe(() => pacer.changed());
    // A change between the first drawing and this subscription is not lost.
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the drawing after subscribing is the point: it reads what changed before
    setChanges((count) => count + 1);
    controller.boot().catch((error: unknown) => {
      setBootFailed(true);
      showAlert(failureText(error));
    });
    return () => {
      unsubscribe();
      pacer.stop();
    };
  }, [controller, showAlert]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `changes` is what makes the snapshot stale
  const snapshot = useMemo(() => controller.getSnapshot(), [controller, changes]);
  return { snapshot, agentsLoading: !snapshot.booted && !bootFailed };
}
