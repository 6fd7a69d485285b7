// The security tab of the settings drawer: the app-lock card, then the updates card.
import type { ReactNode } from "react";
import { AppLockCard } from "./AppLockCard";
import { useSecurityTabState, type SecuritySettings, type SecurityTabState, type UpdateSecuritySettings } from "./securityTabState";
import type { UpdateCheckResult } from "./updateCheck";
import { UpdatesCard } from "./UpdatesCard";

export interface SecurityTabProps {
  settings: SecuritySettings;
  onUpdateSettings: UpdateSecuritySettings;
  onLockNow?: () => void;
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
  appVersion?: string;
  /**
   * The tab's state, held by the drawer (`useSecurityTabState`) so that it survives switching tabs
   * and closing the drawer. Without it the tab keeps its own, which ends when the tab is left.
   */
  state?: SecurityTabState;
}

export function SecurityTab({ settings, onUpdateSettings, onLockNow, onCheckUpdates, appVersion, state }: SecurityTabProps): ReactNode {
  const ownState = useSecurityTabState();
  const tabState = state ?? ownState;
  return (
    <>
      <AppLockCard settings={settings} onUpdateSettings={onUpdateSettings} onLockNow={onLockNow} state={tabState} />
      <UpdatesCard settings={settings} onUpdateSettings={onUpdateSettings} onCheckUpdates={onCheckUpdates} appVersion={appVersion} state={tabState} />
    </>
  );
}
