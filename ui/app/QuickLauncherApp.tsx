// The quick-launcher window's root: it connects to no agent and boots nothing, only lists what the
// main window announces and hands each request to it. The alert line shows the last request's failure.
// It hands its screens the window's host.
import { useEffect, useLayoutEffect, useMemo, useSyncExternalStore } from "react";
import { systemClock } from "../connection/platform/clock";
import { QuickLauncherCapsule } from "../dialogs/launcher/QuickLauncherCapsule";
import type { LauncherChannel } from "../state/launcher/launcherMessages";
import { QuickLauncherSession } from "../state/launcher/launcherRequests";
import { orFallback, type NativeBridge } from "../state/host/nativeBridge";
import { HostContext } from "../kit/hostContext";
import { pageLauncherChannel } from "./launcherChannel";

/** The page class that leaves the launcher window see-through around the capsule. */
export const LAUNCHER_PAGE_CLASS = "orv-launcher-page";

export function QuickLauncherApp({ channel, host }: { channel?: LauncherChannel; host: NativeBridge }) {
  const session = useMemo(
    () => new QuickLauncherSession({ channel: channel ?? pageLauncherChannel(), clock: systemClock, randomUUID: () => globalThis.crypto.randomUUID() }),
    [channel],
  );
  const snapshot = useSyncExternalStore(
    (listener) => session.subscribe(listener),
    () => session.getSnapshot(),
  );
  useEffect(() => session.start(), [session]);
  useLayoutEffect(() => {
    document.documentElement.classList.add(LAUNCHER_PAGE_CLASS);
    return () => document.documentElement.classList.remove(LAUNCHER_PAGE_CLASS);
  }, []);

  return (
    <HostContext.Provider value={host}>
      <main className="orv-launcher-root">
        {snapshot.error && (
          <p className="orv-launcher-alert" role="alert">
            {snapshot.error}
          </p>
        )}
        <QuickLauncherCapsule
          agents={snapshot.agents}
          onHide={() => void orFallback(host.call("hide_quick_launcher"))}
          onSubmit={(request) => session.submit(request)}
        />
      </main>
    </HostContext.Provider>
  );
}
