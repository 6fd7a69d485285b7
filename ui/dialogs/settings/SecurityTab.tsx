// The security tab of the settings drawer: a note while secrets are kept without the keyring (with a
// button that asks the keyring again), the app-lock card, then the updates card.
import { useState, type ReactNode } from "react";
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
  /** Opens the keyring's own prompt once more and settles when the person has answered it. */
  onUseKeyring?: () => Promise<void>;
  /**
   * The tab's state, held by the drawer (`useSecurityTabState`) so that it survives switching tabs
   * and closing the drawer. Without it the tab keeps its own, which ends when the tab is left.
   */
  state?: SecurityTabState;
}

export const VAULT_KEY_ON_DISK_TEXT =
  "Секреты хранятся без системного хранилища ключей: ключ шифрования лежит в файле рядом с ними. Он перейдёт в хранилище, как только оно ответит.";

export const USE_KEYRING_TEXT = "Попробовать снова";
export const USING_KEYRING_TEXT = "Ждём ответа хранилища…";

/** The note while the key lies on disk, with a button that asks the keyring again. */
function VaultKeyNote({ onUseKeyring }: { onUseKeyring?: () => Promise<void> }): ReactNode {
  const [asking, setAsking] = useState(false);
  const ask = () => {
    if (!onUseKeyring) return;
    setAsking(true);
    void onUseKeyring().finally(() => setAsking(false));
  };
  return (
    <div className="orv-ps-alert is-caution orv-vault-key-note" role="status">
      <AlertIcon size={15} />
      <span>{VAULT_KEY_ON_DISK_TEXT}</span>
      {onUseKeyring && (
        <button type="button" className="orv-ps-btn is-sm orv-vault-key-retry" disabled={asking} onClick={ask}>
          {asking ? USING_KEYRING_TEXT : USE_KEYRING_TEXT}
        </button>
      )}
    </div>
  );
}

export function SecurityTab({
  settings,
  onUpdateSettings,
  onLockNow,
  onCheckUpdates,
  appVersion,
  vaultKeyOnDisk,
  onUseKeyring,
  state,
}: SecurityTabProps): ReactNode {
  const ownState = useSecurityTabState();
  const tabState = state ?? ownState;
  return (
    <>
      {vaultKeyOnDisk && <VaultKeyNote onUseKeyring={onUseKeyring} />}
      <AppLockCard settings={settings} onUpdateSettings={onUpdateSettings} onLockNow={onLockNow} state={tabState} />
      <UpdatesCard settings={settings} onUpdateSettings={onUpdateSettings} onCheckUpdates={onCheckUpdates} appVersion={appVersion} state={tabState} />
    </>
  );
}
