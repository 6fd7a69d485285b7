import { useMemo } from "react";
import { AlertIcon, CircleCheckIcon, LaptopIcon, LockOpenIcon, MonitorIcon, RefreshIcon, SearchIcon, SmartphoneIcon, TrashIcon } from "../../kit/lineIcons";
import { NOT_END_TO_END } from "../../kit/transportLabels";
import { checkDeviceRevoke, devicePlatform, filterDevices, lastSeenLabel, type PlatformIconShape, type ShownDevice } from "./deviceList";
import { useDrawerState } from "./drawerState";
import { VirtualList, type ListLayout } from "../../kit/virtualRows";

/** The list's gap (settings.css), its tallest height and a row's usual one. */
const DEVICE_LIST_LAYOUT: ListLayout = { paddingStartPx: 0, paddingEndPx: 0, gapPx: 12 };
const DEVICE_LIST_UNMEASURED_PX = 480;
const DEVICE_ROW_ESTIMATE_PX = 88;

export interface DevicesTabProps {
  devices: readonly ShownDevice[];
  /** True while the active agent is not end-to-end encrypted: said above the list and on this computer's row. */
  notEndToEnd?: boolean;
  /** The agent's devices past the page's bound, not listed. */
  leftOut?: number;
  onRefreshDevices?: () => void;
  onRevokeDevice?: (deviceId: string) => void | Promise<void>;
}

/** The tab's one line of feedback: a revoke handed over, or why it was not. */
export interface DevicesNotice {
  tone: "ok" | "error";
  text: string;
}

const PLATFORM_ICONS = { smartphone: SmartphoneIcon, laptop: LaptopIcon, monitor: MonitorIcon } satisfies Record<PlatformIconShape, unknown>;

export function DevicePlatformIcon({ platform }: { platform: string }) {
  const Icon = PLATFORM_ICONS[devicePlatform(platform).icon];
  return <Icon size={17} color="var(--orv-accent)" aria-hidden="true" style={{ flexShrink: 0 }} />;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The active agent's paired devices, a filter, and a revoke that asks twice. */
export function DevicesTab({ devices, notEndToEnd = false, leftOut = 0, onRefreshDevices, onRevokeDevice }: DevicesTabProps) {
  const [filter, setFilter] = useDrawerState("devices.filter", "");
  const [confirming, setConfirming] = useDrawerState<string | null>("devices.confirming", null);
  const [busy, setBusy] = useDrawerState<string | null>("devices.busy", null);
  const [notice, setNotice] = useDrawerState<DevicesNotice | null>("devices.notice", null);
  const shown = useMemo(() => filterDevices(devices, filter), [devices, filter]);

  const askToConfirm = (deviceId: string) => {
    if (checkDeviceRevoke(devices, deviceId, false).needsConfirmation) setConfirming(deviceId);
  };

  const revoke = async (deviceId: string) => {
    // Without an owner to hand it to, nothing could be revoked, so nothing is reported.
    if (!onRevokeDevice) return;
    const decision = checkDeviceRevoke(devices, deviceId, true);
    if (!decision.allowed) {
      setNotice({ tone: "error", text: decision.reason ?? "" });
      return;
    }
    setBusy(deviceId);
    setNotice(null);
    try {
      await onRevokeDevice(deviceId);
      setConfirming(null);
      const name = decision.targetDevice?.name || deviceId;
      setNotice({ tone: "ok", text: `Доступ для «${name}» отозван. Остальные устройства не затронуты.` });
    } catch (error) {
      // Not handed over (no connection): the bar stays open for another try.
      setNotice({ tone: "error", text: errorText(error) });
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="orv-ps-card">
      <div className="orv-ps-card-row">
        <div className="orv-settings-row-text">
          <h3 className="orv-ps-section-title">Подключённые устройства</h3>
          <p className="orv-ps-muted">Каждое устройство использует свой E2EE-ключ. Отзыв одного устройства не затрагивает остальные.</p>
        </div>
        {onRefreshDevices && (
          <button type="button" className="orv-ps-btn is-sm" onClick={() => onRefreshDevices()}>
            <RefreshIcon size={13} aria-hidden="true" />
            Обновить
          </button>
        )}
      </div>

      {notEndToEnd && (
        <div className="orv-ps-alert is-caution orv-devices-protection">
          <LockOpenIcon size={15} aria-hidden="true" />
          <span>
            <strong>Агент {NOT_END_TO_END.label}.</strong> {NOT_END_TO_END.explanation}
          </span>
        </div>
      )}

      <div style={{ position: "relative" }}>
        <SearchIcon
          size={14}
          color="var(--orv-muted)"
          aria-hidden="true"
          style={{ position: "absolute", left: 11, top: "50%", transform: "translateY(-50%)", pointerEvents: "none" }}
        />
        <input
          className="orv-ps-input"
          style={{ paddingLeft: 32 }}
          placeholder="Фильтр по названию, платформе или ID..."
          aria-label="Поиск устройства"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
      </div>

      {notice && (
        <div className={notice.tone === "ok" ? "orv-ps-alert is-ok" : "orv-ps-alert is-error"} role={notice.tone === "ok" ? "status" : "alert"}>
          {notice.tone === "ok" ? <CircleCheckIcon size={15} aria-hidden="true" /> : <AlertIcon size={15} aria-hidden="true" />}
          <span>{notice.text}</span>
        </div>
      )}

      {shown.length === 0 ? (
        <p className="orv-ps-muted" style={{ textAlign: "center", padding: "14px 0" }}>
          Устройства не найдены
        </p>
      ) : (
        <VirtualList
          items={shown}
          className="orv-device-list"
          rowClass={(device) => (device.isCurrent ? "orv-device-row is-current" : "orv-device-row")}
          estimatePx={DEVICE_ROW_ESTIMATE_PX}
          layout={DEVICE_LIST_LAYOUT}
          unmeasuredPx={DEVICE_LIST_UNMEASURED_PX}
          leftOut={leftOut}
          rowId={(device) => device.deviceId}
          rowKind="device"
          row={(device) => (
            <DeviceRow
              device={device}
              notEndToEnd={notEndToEnd}
              confirming={confirming === device.deviceId}
              busy={busy === device.deviceId}
              onAsk={() => askToConfirm(device.deviceId)}
              onCancel={() => setConfirming(null)}
              onConfirm={() => void revoke(device.deviceId)}
            />
          )}
        />
      )}
    </section>
  );
}

interface DeviceRowProps {
  device: ShownDevice;
  notEndToEnd: boolean;
  confirming: boolean;
  busy: boolean;
  onAsk: () => void;
  onCancel: () => void;
  onConfirm: () => void;
}

/** What a device's row holds (the list draws the row itself). */
function DeviceRow({ device, notEndToEnd, confirming, busy, onAsk, onCancel, onConfirm }: DeviceRowProps) {
  return (
    <>
      <div className="orv-ps-card-row">
        <div className="orv-settings-row-text" style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <DevicePlatformIcon platform={device.platform} />
          <div style={{ minWidth: 0 }}>
            <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 7 }}>
              <strong style={{ fontSize: 13.5 }}>
                <bdi>{device.name}</bdi>
              </strong>
              {device.isCurrent && <span className="orv-ps-badge tone-ok">Это устройство</span>}
              {device.isCurrent && notEndToEnd && <span className="orv-ps-badge tone-caution">{NOT_END_TO_END.label}</span>}
              <span className="orv-ps-badge">{devicePlatform(device.platform).label}</span>
            </div>
            <p className="orv-ps-muted" style={{ marginTop: 2, overflowWrap: "anywhere" }}>
              Последний вход: {lastSeenLabel(device)} · ID: <code style={{ fontFamily: "var(--orv-font-mono)", fontSize: 11 }}>{device.deviceId}</code>
            </p>
          </div>
        </div>
        {!confirming && (
          <button type="button" className="orv-ps-btn is-danger is-sm" disabled={busy} onClick={onAsk}>
            <TrashIcon size={13} aria-hidden="true" />
            Отозвать доступ
          </button>
        )}
      </div>
      {confirming && (
        <div className="orv-device-confirm-bar" role="alertdialog" aria-label="Подтверждение отзыва устройства">
          <span>
            Отозвать доступ для{" "}
            <strong>
              <bdi>{device.name}</bdi>
            </strong>
            ? Другие устройства останутся подключёнными.
          </span>
          <span style={{ display: "flex", gap: 6, flexShrink: 0 }}>
            <button type="button" className="orv-ps-btn is-sm" onClick={onCancel}>
              Отмена
            </button>
            <button type="button" className="orv-ps-btn is-danger is-sm" disabled={busy} onClick={onConfirm}>
              Подтвердить отзыв
            </button>
          </span>
        </div>
      )}
    </>
  );
}
