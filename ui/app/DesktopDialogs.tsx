// The main window's dialogs over the workspace: the pairing dialog, the model picker, the settings
// drawer and the channels drawer, each open while it is the open dialog. The picker and the drawers
// stay mounted while closed (the drawers keep their forms until the window locks).
import { ChannelsDrawer } from "../dialogs/channels/ChannelsDrawer";
import { PairingDialog } from "../dialogs/pairing/PairingDialog";
import { formatPairingFailures } from "../dialogs/pairing/deliverTargets";
import { ModelPicker } from "../dialogs/ModelPicker";
import { SettingsDrawer } from "../dialogs/settings/SettingsDrawer";
import { tryUpdateSettings, type SettingsUpdate } from "../dialogs/settings/settingsTypes";
import { AudioCheckPanel } from "../dialogs/voice/AudioCheckPanel";
import type { PairingTarget } from "../connection/pairing/pairingInput";
import { NOT_CONNECTED, type DesktopController } from "../state/desktopController";
import type { DesktopSettings } from "../state/settings/desktopSettings";
import type { ActiveAgent } from "./activeAgent";
import { channelCallbacks } from "./channelsWiring";
import { favoritesFor } from "./modelPickerWiring";
import type { Dialogs } from "./useDialogs";
import { PaneBoundary } from "../kit/DrawingBoundary";
import { quietly } from "../kit/quietly";

export interface DesktopDialogsProps {
  controller: DesktopController;
  active: ActiveAgent;
  dialogs: Dialogs;
  showAlert(text: string): void;
  settings: DesktopSettings;
  /** Stores the changed keys at once; throws when the storage refuses the write. */
  onUpdateSettings(partial: SettingsUpdate): void;
  onLockNow(): void;
  /** The vault's key lies on disk for want of the keyring (the security tab says so). */
  vaultKeyOnDisk: boolean;
  onUseKeyring?: () => Promise<void>;
}

const NO_CHANNELS: never[] = [];

export function DesktopDialogs({
  controller,
  active,
  dialogs,
  showAlert,
  settings,
  onUpdateSettings,
  onLockNow,
  vaultKeyOnDisk,
  onUseKeyring,
}: DesktopDialogsProps) {
  /** A paired target closes the pairing dialog that asked for it, if still open; a failure stays with the dialog. */
  const opening = dialogs.opening;
  const pairTarget = async (target: PairingTarget) => {
    await controller.pairTarget(target);
    dialogs.closeOpening(opening);
  };
  return (
    <>
      {dialogs.open === "pair" && (
        <PaneBoundary name="Подключение агента" className="is-dialog" onClose={dialogs.close}>
          {() => (
            <PairingDialog
              key={opening}
              initialMode={dialogs.pairingLink ? "link" : "qr"}
              initialLink={dialogs.pairingLink}
              onClose={dialogs.close}
              onPairedTarget={pairTarget}
              onPairingFailures={(failures) => showAlert(formatPairingFailures(failures))}
            />
          )}
        </PaneBoundary>
      )}
      <PaneBoundary name="Выбор модели" className="is-dialog" shown={dialogs.open === "models"} resetKey={dialogs.open === "models"} onClose={dialogs.close}>
        {() => (
          <ModelPicker
            open={dialogs.open === "models"}
            onClose={dialogs.close}
            models={active.models}
            leftOut={active.leftOut.models}
            selectedModelId={active.model}
            favoriteModelIds={active.favorites.map((favorite) => favorite.id)}
            reasoningEffort={active.reasoning}
            onSelectModel={(model) => controller.selectModel(active.id, model)}
            onChangeFavorites={(ids) => quietly("saving the favourites", () => controller.setFavoriteModels(active.id, favoritesFor(active.models, ids)))}
            onChangeReasoningEffort={(level) => quietly("changing the reasoning level", () => controller.setReasoning(active.id, level))}
          />
        )}
      </PaneBoundary>
      <PaneBoundary name="Настройки" className="is-dialog" shown={dialogs.open === "settings"} resetKey={dialogs.open === "settings"} onClose={dialogs.close}>
        {() => (
          <SettingsDrawer
            open={dialogs.open === "settings"}
            onClose={dialogs.close}
            settings={settings}
            onUpdateSettings={onUpdateSettings}
            devices={active.devices}
            notEndToEnd={active.notEndToEnd}
            devicesLeftOut={active.leftOut.devices}
            onRefreshDevices={() => active.online && quietly("asking for the devices", () => controller.refreshDevices(active.id))}
            onRevokeDevice={(deviceId) => controller.revokeDevice(active.id, deviceId)}
            onLockNow={onLockNow}
            vaultKeyOnDisk={vaultKeyOnDisk}
            onUseKeyring={onUseKeyring}
            agent={active.id === "" ? undefined : { id: active.id, name: active.name }}
            onRemoveAgent={async () => {
              await controller.removeAgent(active.id);
              dialogs.close();
            }}
            audioCheckPanel={
              <AudioCheckPanel
                mode={settings.liveVoiceMode}
                pttHotkey={settings.pttHotkey}
                onModeChange={(liveVoiceMode) => tryUpdateSettings(onUpdateSettings, { liveVoiceMode })}
                onPttHotkeyChange={(pttHotkey) => tryUpdateSettings(onUpdateSettings, { pttHotkey })}
              />
            }
          />
        )}
      </PaneBoundary>
      {/* one drawer per agent: a half-typed form (a password too) never goes to another agent */}
      <PaneBoundary
        key={active.id}
        name="Внешние каналы"
        className="is-dialog"
        shown={dialogs.open === "channels"}
        resetKey={dialogs.open === "channels"}
        onClose={dialogs.close}
      >
        {() => (
          <ChannelsDrawer
            open={dialogs.open === "channels"}
            linkError={active.online ? undefined : NOT_CONNECTED}
            onClose={dialogs.close}
            accounts={active.channels?.accounts ?? NO_CHANNELS}
            accountsLeftOut={active.leftOut.channels}
            approvalMode={active.channels?.approvalMode ?? "chat"}
            {...channelCallbacks(controller, active.id)}
          />
        )}
      </PaneBoundary>
    </>
  );
}
