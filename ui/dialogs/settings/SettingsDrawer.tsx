import { useEffect, useRef, useState, type ReactNode } from "react";
import type { DesktopSettings } from "../../state/desktopSettings";
import { CrossIcon, GearIcon, KeyboardIcon, LaptopIcon, PaletteIcon, ShieldIcon, type LineIcon } from "../../workspace/lineIcons";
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
  onRefreshDevices?: () => void;
  /** May complete later; a throw or rejection means the revoke was not handed over. */
  onRevokeDevice?: (deviceId: string) => void | Promise<void>;
  onLockNow?: () => void;
  onCheckUpdates?: () => Promise<UpdateCheckResult>;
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
  const recordingRef = useRef(recording);
  recordingRef.current = recording;
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Escape anywhere in the window ends a recording, else closes the drawer. The press travels on
  // to the workspace's own keys either way.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      if (recordingRef.current !== null) setRecording(nextRecording(recordingRef.current, { kind: "escape" }).target);
      else onCloseRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open) return null;
  const audioCheckPanel = props.renderAudioCheckPanel ? props.renderAudioCheckPanel() : props.audioCheckPanel;

  return (
    <div className="orv-ps-drawer-backdrop" role="dialog" aria-modal="true" aria-label="Настройки Orv Desktop" onClick={onClose}>
      <aside className="orv-ps-drawer" onClick={(event) => event.stopPropagation()}>
        <header className="orv-ps-header">
          <div className="orv-ps-header-title">
            <div className="orv-ps-header-icon">
              <GearIcon size={17} aria-hidden="true" />
            </div>
            <div>
              <h2>Настройки</h2>
              <p className="orv-ps-header-subtitle">Оформление, устройства, клавиатура, AppLock и обновления</p>
            </div>
          </div>
          <button type="button" className="orv-ps-close-btn" aria-label="Закрыть настройки" onClick={onClose}>
            <CrossIcon size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="orv-ps-tabs" role="tablist" aria-label="Разделы настроек">
          {TABS.map(({ id, icon: Icon, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? "orv-ps-tab is-active" : "orv-ps-tab"}
              title={label(devices.length)}
              onClick={() => setTab(id)}
            >
              <Icon size={14} aria-hidden="true" />
              <span className="orv-ps-tab-label">{label(devices.length)}</span>
            </button>
          ))}
        </div>
        <div className="orv-ps-body">
          {tab === "appearance" && <AppearanceTab settings={settings} onUpdateSettings={onUpdateSettings} />}
          {tab === "devices" && (
            <DevicesTab devices={devices} onRefreshDevices={props.onRefreshDevices} onRevokeDevice={props.onRevokeDevice} />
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
              appVersion={props.appVersion}
              state={securityState}
            />
          )}
        </div>
      </aside>
    </div>
  );
}
