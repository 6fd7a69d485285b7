// The pairing dialog's security notes: a pairing that is not end-to-end from its first frame, and
// the confirmation a "ws://" address outside the local network needs before it is paired.
import { AlertIcon } from "../../kit/lineIcons";
import { NOT_END_TO_END_TEXT, PLAIN_WS_TITLE, plainWsWarning } from "./pairingSecurity";

export function NotEndToEndAlert() {
  return (
    <div className="orv-ps-alert is-caution orv-pairing-security-note">
      <AlertIcon size={15} />
      <span className="orv-pairing-alert-text">{NOT_END_TO_END_TEXT}</span>
    </div>
  );
}

export interface PlainWsConfirmProps {
  url: string;
  onConfirm(): void;
  onCancel(): void;
}

export function PlainWsConfirm({ url, onConfirm, onCancel }: PlainWsConfirmProps) {
  return (
    <div className="orv-ps-alert is-error orv-pairing-plain-ws" role="alertdialog" aria-label={PLAIN_WS_TITLE}>
      <AlertIcon size={15} />
      <div className="orv-pairing-alert-text">
        <strong>{PLAIN_WS_TITLE}</strong>
        <p className="orv-pairing-plain-ws-text">{plainWsWarning(url)}</p>
        <div className="orv-pairing-plain-ws-actions">
          <button type="button" className="orv-ps-btn is-sm" onClick={onCancel}>
            Отмена
          </button>
          <button type="button" className="orv-ps-btn is-sm is-danger" onClick={onConfirm}>
            Всё равно подключить
          </button>
        </div>
      </div>
    </div>
  );
}
