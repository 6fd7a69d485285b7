// The main window's reading of the controller's store, and the controller booted once the window
// listens. The window subscribes through a pacer: a change asks for a drawing, which comes at once
// or, while changes keep coming, a little later (drawPacing.ts); React then reads the store's state
// once for the drawing, however many changes came in between (a burst of messages is many changes
// and few drawings). The state is the same object until something changed, and each agent's record
// the same object until that agent changed, so what selects one agent redraws only with it.
// Until the boot has read the stored agents the agent list is still loading. A boot failure goes to
// the alert strip and ends the loading; the window stays usable with the state's `booted` false.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import type { DesktopController } from "../state/desktopController";
import type { DesktopState } from "../state/desktopStore";
import { failureText } from "../state/failureText";
import { paceDrawings } from "./drawPacing";

export interface DesktopView {
  state: DesktopState;
  /** The boot has neither read the stored agents nor failed yet. */
  agentsLoading: boolean;
}

export function useDesktopState(controller: DesktopController, showAlert: (text: string) => void): DesktopView {
  const [bootFailed, setBootFailed] = useState(false);
  const subscribe = useCallback(
    (draw: () => void) => {
      const pacer = paceDrawings(draw);
      const unsubscribe = controller.subscribe(() => pacer.changed());
      return () => {
        unsubscribe();
        pacer.stop();
      };
    },
    [controller],
  );
  const getState = useCallback(() => controller.store.getState(), [controller]);
  const state = useSyncExternalStore(subscribe, getState);
  useEffect(() => {
    controller.boot().catch((error: unknown) => {
      setBootFailed(true);
      showAlert(failureText(error));
    });
  }, [controller, showAlert]);
  return { state, agentsLoading: !state.booted && !bootFailed };
}
