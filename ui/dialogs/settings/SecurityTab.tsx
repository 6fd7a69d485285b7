// The security tab of the settings drawer: a note while secrets are kept without the keyring, the
// app-lock card, then the updates card.
import type { ReactNode } from "react";
import { AlertIcon } from "../../kit/lineIcons";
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
  /** The vault's key lies on disk for want of the keyring. */
  vaultKeyOnDisk?: boolean;
  /**
   * The tab's state, held by the drawer (`useSecurityTabState`) so that it survives switching tabs
   * and closing the drawer. Without it the tab keeps its own, which ends when the tab is left.
   */
  state?: SecurityTabState;
}

export const VAULT_KEY_ON_DISK_TEXT =
  "Секреты хранятся без системного хранилища ключей: ключ шифрования лежит в файле рядом с ними. Он перейдёт в хранилище, как только оно ответит.";

export function SecurityTab({ settings, onUpdateSettings, onLockNow, onCheckUpdates, appVersion, vaultKeyOnDisk, state }: SecurityTabProps): ReactNode {
  const ownState = useSecurityTabState();
  const tabState = state ?? ownState;
  return (
    <>
      {vaultKeyOnDisk && (
        <div className="orv-ps-alert is-caution orv-vault-key-note" role="status">
          <AlertIcon size={15} />
          <span>{VAULT_KEY_ON_DISK_TEXT}</span>
        </div>
      )}
      <AppLockCard settings={settings} onUpdateSettings={onUpdateSettings} onLockNow={onLockNow} state={tabState} />
      <UpdatesCard settings={settings} onUpdateSettings={onUpdateSettings} onCheckUpdates={onCheckUpdates} appVersion={appVersion} state={tabState} />
    </>
  );
}
