import { useState, type ReactNode } from "react";
import type { DesktopSettings } from "../../state/settings/desktopSettings";
import { DialogFrame } from "../DialogFrame";
import { GearIcon, KeyboardIcon, LaptopIcon, PaletteIcon, ShieldIcon, type LineIcon } from "../../kit/lineIcons";
import { AgentRemovalCard } from "./AgentRemovalCard";
import { AppearanceTab } from "./AppearanceTab";
import { DevicesTab } from "./DevicesTab";
import type { ShownDevice } from "./deviceList";
import { DrawerStateProvider } from "./drawerState";
import { nextRecording, type RecordingTarget } from "./hotkeys";
import { InputTab } from "./InputTab";
import { SecurityTab } from "./SecurityTab";
import { useSecurityTabState } from "./securityTabState";
import type { SettingsTabId, UpdateCheckResult, UpdateSettings } from "./settingsTypes";

export interface SettingsDrawerProps {
  open: boolean;
  onClose: () => void;
  settings: DesktopSettings;
  onUpdateSettings: UpdateSettings;
  devices: readonly ShownDevice[];
  /** True while the active agent is not end-to-end encrypted. */
  notEndToEnd?: boolean;
  /** The agent's devices past the page's bound, not listed. */
  devicesLeftOut?: number;
  onRefreshDevices?: () => void;
  /** May complete later; a throw or rejection means the revoke was not handed over. */
  onRevokeDevice?: (deviceId: string) => void | Promise<void>;
  onLockNow?: () => void;
  /** The active agent, offered for removal on the devices tab; none without an agent. */
  agent?: { id: string; name: string };
  /** Completes once the active agent left the pool; a throw or rejection means it stays. */
  onRemoveAgent?: () => Promise<void>;
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
  /** The vault's key lies on disk for want of the keyring. */
  vaultKeyOnDisk?: boolean;
  onUseKeyring?: () => Promise<void>;
  audioCheckPanel?: ReactNode;
  /** When given, wins over `audioCheckPanel`; called on every redraw while the drawer is open. */
  renderAudioCheckPanel?: () => ReactNode;
  appVersion?: string;
  /** The tab of a new drawer; later changes have no effect. */
  initialTab?: SettingsTabId;
}

interface TabEntry {
  id: SettingsTabId;
  icon: LineIcon;
  label: (deviceCount: number) => string;
}

const TABS: readonly TabEntry[] = [
  { id: "appearance", icon: PaletteIcon, label: () => "Оформление" },
  { id: "devices", icon: LaptopIcon, label: (count) => `Устройства (${count})` },
  { id: "input", icon: KeyboardIcon, label: () => "Клавиатура и ввод" },
  { id: "security", icon: ShieldIcon, label: () => "Безопасность" },
];

/**
 * The settings drawer at the right edge of the main window. It is kept mounted while closed, so the
 * active tab and every tab's state last until the owner drops it (a lock does).
 */
export function SettingsDrawer(props: SettingsDrawerProps) {
  return (
    <DrawerStateProvider>
      <DrawerSheet {...props} />
    </DrawerStateProvider>
  );
}

function DrawerSheet(props: SettingsDrawerProps) {
  const { open, onClose, settings, onUpdateSettings, devices } = props;
  const [tab, setTab] = useState<SettingsTabId>(props.initialTab ?? "appearance");
  const [recording, setRecording] = useState<RecordingTarget>(null);
  // Held here, above the tab, so the PIN form and the last update check outlive tab switches.
  const securityState = useSecurityTabState();

  if (!open) return null;
  const audioCheckPanel = props.renderAudioCheckPanel ? props.renderAudioCheckPanel() : props.audioCheckPanel;

  return (
    <DialogFrame
      kind="drawer"
      label="Настройки Orv Desktop"
      icon={<GearIcon size={17} aria-hidden="true" />}
      title="Настройки"
      subtitle="Оформление, устройства, клавиатура, AppLock и обновления"
      closeLabel="Закрыть настройки"
      onClose={onClose}
      // Escape ends a recording first, else closes the drawer.
      onEscape={recording !== null ? () => setRecording(nextRecording(recording, { kind: "escape" }).target) : onClose}
      tabs={{
        label: "Разделы настроек",
        active: tab,
        onSelect: setTab,
        items: TABS.map(({ id, icon: Icon, label }) => ({
          id,
          content: (
            <>
              <Icon size={14} aria-hidden="true" />
              {label(devices.length)}
            </>
          ),
        })),
      }}
    >
      <div className="orv-ps-body">
        {tab === "appearance" && <AppearanceTab settings={settings} onUpdateSettings={onUpdateSettings} />}
        {tab === "devices" && props.agent && props.onRemoveAgent && (
          <AgentRemovalCard key={props.agent.id} agentName={props.agent.name} onRemoveAgent={props.onRemoveAgent} />
        )}
        {tab === "devices" && (
          <DevicesTab
            devices={devices}
            notEndToEnd={props.notEndToEnd}
            leftOut={props.devicesLeftOut}
            onRefreshDevices={props.onRefreshDevices}
            onRevokeDevice={props.onRevokeDevice}
          />
        )}
        {tab === "input" && (
          <InputTab
            settings={settings}
            onUpdateSettings={onUpdateSettings}
            recording={recording}
            onRecordingChange={setRecording}
            audioCheckPanel={audioCheckPanel}
          />
        )}
        {tab === "security" && (
          <SecurityTab
            settings={settings}
            onUpdateSettings={onUpdateSettings}
            onLockNow={props.onLockNow}
            onCheckUpdates={props.onCheckUpdates}
            vaultKeyOnDisk={props.vaultKeyOnDisk}
            onUseKeyring={props.onUseKeyring}
            appVersion={props.appVersion}
            state={securityState}
          />
        )}
      </div>
    </DialogFrame>
  );
}
