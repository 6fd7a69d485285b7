// What the locked window shows until the lock screen takes its place, with the lock screen's props:
// nothing of the workspace, the dialogs or the alert strip, only that the window is locked. It takes
// no PIN, so `onUnlock` is only called by the lock screen that replaces it.
import { LockIcon } from "../workspace/lineIcons";

export interface LockedViewProps {
  locked: boolean;
  pinHash: string | undefined;
  onUnlock: () => void;
}

export function LockedView(_props: LockedViewProps) {
  return (
    <main className="orv-locked" aria-label="Orv Desktop заблокирован">
      <section className="orv-locked-panel orv-glass-surface">
        <span className="orv-ps-header-icon">
          <LockIcon size={18} />
        </span>
        <h1>Orv Desktop заблокирован</h1>
      </section>
    </main>
  );
}
