import type { DesktopSettings } from "../../state/desktopSettings";
import type { UpdateCheckResult, UpdateSettings } from "./settingsTypes";

export interface SecurityTabProps {
  settings: DesktopSettings;
  onUpdateSettings: UpdateSettings;
  onLockNow?: () => void;
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
  appVersion?: string;
}

/** The security tab's body: the app-lock and updates cards are not built yet, so it shows nothing. */
export function SecurityTab(_props: SecurityTabProps) {
  return null;
}
