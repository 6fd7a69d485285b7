// The QR login tab: the session's code in its frame, the relay choice, the channel's status and the
// room, countdown and device name the phone will see.
import type { QrLoginSession } from "../../connection/pairing/qrLogin";
import { RELAY_PRESETS } from "../../connection/pairing/relayPresets";
import { RefreshIcon } from "../../kit/lineIcons";
import { QrCodeSvg } from "../QrCodeSvg";
import { formatCountdown, relayPreset } from "./pairingFormat";
import type { QrChannelStatus } from "../../connection/pairing/qrChannel";
import { ErrorAlert } from "./ErrorAlert";

export interface QrTabProps {
  session: QrLoginSession;
  relayId: string;
  onRelay(id: string): void;
  status: QrChannelStatus;
  error: string | null;
  remainingMs: number;
  onRefresh(): void;
}

/** The status badge: tone class and text, the first rule that holds. */
export function qrStatusBadge(status: QrChannelStatus, expired: boolean, relayLabel: string): { tone: string; text: string } {
  if (expired || status === "expired") return { tone: "tone-caution", text: "Срок действия QR истёк" };
  switch (status) {
    case "accepted":
      return { tone: "tone-ok", text: "Подключение подтверждено с телефона" };
    case "waiting":
      return { tone: "tone-ok", text: `Ожидание сканирования · ${relayLabel}` };
    case "error":
      return { tone: "tone-warn", text: "Ошибка канала релея" };
    default:
      return { tone: "tone-accent", text: `Подключение к ${relayLabel}...` };
  }
}

export function QrTab({ session, relayId, onRelay, status, error, remainingMs, onRefresh }: QrTabProps) {
  const expired = remainingMs <= 0;
  const badge = qrStatusBadge(status, expired, relayPreset(relayId).label);
  const chosen = relayPreset(relayId).id;
  return (
    <div className="orv-ps-card">
      <div className="orv-ps-card-row">
        <span className={`orv-ps-badge ${badge.tone}`}>
          <span className="orv-ps-dot" />
          {badge.text}
        </span>
        <div className="orv-ps-segmented" aria-label="Выбор релея">
          {RELAY_PRESETS.map((preset) => (
            <button key={preset.id} type="button" className={`orv-ps-seg-btn${preset.id === chosen ? " is-active" : ""}`} onClick={() => onRelay(preset.id)}>
              {preset.short}
            </button>
          ))}
        </div>
      </div>
      <div className="orv-qr-layout">
        <div className={`orv-qr-wrap${expired ? " is-expired" : ""}`}>
          <QrCodeSvg value={session.uri} size={228} level="L" ariaLabel="QR-код для входа на компьютер" />
          {expired && (
            <div className="orv-qr-expired-overlay">
              <strong className="orv-qr-expired-title">QR-код истёк</strong>
              <button type="button" className="orv-ps-btn is-primary is-sm" onClick={onRefresh}>
                <RefreshIcon size={14} />
                Обновить QR
              </button>
            </div>
          )}
        </div>
        <div className="orv-qr-side">
          <h3 className="orv-ps-section-title orv-qr-title">Вход по QR-коду с телефона</h3>
          <p className="orv-qr-instruction">Откройте Orv на телефоне → Настройки → Устройства → Подключить компьютер и наведите камеру на экран</p>
          <div className="orv-qr-info">
            <div className="orv-qr-info-row">
              <span className="orv-ps-muted">Комната релея</span>
              <code className="orv-qr-room">{session.room}</code>
            </div>
            <div className="orv-qr-info-row">
              <span className="orv-ps-muted">Действует ещё</span>
              <strong className="orv-qr-countdown">{formatCountdown(remainingMs)}</strong>
            </div>
            <div className="orv-qr-info-row">
              <span className="orv-ps-muted">Имя устройства</span>
              <span>{session.deviceName}</span>
            </div>
          </div>
          <div>
            <button type="button" className="orv-ps-btn" onClick={onRefresh}>
              <RefreshIcon size={15} />
              Обновить QR
            </button>
          </div>
          <ErrorAlert text={error} />
        </div>
      </div>
    </div>
  );
}
