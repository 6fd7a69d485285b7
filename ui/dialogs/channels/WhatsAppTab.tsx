// The WhatsApp tab: pair the agent's WhatsApp account by a QR code or by an 8-character code asked
// for a phone number, or disconnect it. A pairing code that arrives switches to the code view.
import { useEffect, useRef, useState } from "react";
import { useHost } from "../../kit/hostContext";
import { CheckIcon, CopyIcon, PhoneIcon, QrCodeIcon, RefreshIcon } from "../../kit/lineIcons";
import { QrCodeSvg } from "../QrCodeSvg";
import { formatPairingCode8, normalizePhoneNumber, type ChannelEntry } from "./channelEntries";
import { ConnectedAccountRow, MessengerCardHeader } from "./channelParts";
import { sendFailureAlert } from "./sendFailure";

export type WhatsAppMethod = "qr" | "code8";

export const COPIED_FOR_MS = 1800;

export function useWhatsAppTab(code8: string | undefined, onRequestWhatsAppCode: (phone: string) => Promise<unknown> | void) {
  const host = useHost();
  const [method, setMethod] = useState<WhatsAppMethod>(code8 ? "code8" : "qr");
  // A code that arrives (or changes) shows the code method.
  const [shownCode8, setShownCode8] = useState(code8);
  if (code8 !== shownCode8) {
    setShownCode8(code8);
    if (code8) setMethod("code8");
  }
  const [phone, setPhone] = useState("+7");
  const [phoneError, setPhoneError] = useState<string | null>(null);
  const [requesting, setRequesting] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const requestCode = async () => {
    const check = normalizePhoneNumber(phone);
    if (!check.valid) {
      setPhoneError(check.message);
      return;
    }
    setPhoneError(null);
    setRequesting(true);
    try {
      await onRequestWhatsAppCode(check.phone);
    } catch (error) {
      sendFailureAlert(error);
    } finally {
      setRequesting(false);
    }
  };

  const copyCode = async () => {
    if (!code8) return;
    if (!(await host.copyText(formatPairingCode8(code8)))) return;
    setCopied(true);
    clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };

  return {
    method,
    phone,
    phoneError,
    requesting,
    copied,
    setMethod,
    editPhone: (text: string) => {
      setPhone(text);
      setPhoneError(null);
    },
    requestCode,
    copyCode,
  };
}

export type WhatsAppTabState = ReturnType<typeof useWhatsAppTab>;

interface WhatsAppTabProps {
  state: WhatsAppTabState;
  entry: ChannelEntry | undefined;
  onStartQr: () => void;
  onRemove: (id: string) => void;
}

const METHODS: { method: WhatsAppMethod; icon: typeof QrCodeIcon; text: string }[] = [
  { method: "qr", icon: QrCodeIcon, text: "QR-код" },
  { method: "code8", icon: PhoneIcon, text: "8-значный код по номеру" },
];

function CodeView({ state, entry }: { state: WhatsAppTabState; entry: ChannelEntry | undefined }) {
  const CopyStateIcon = state.copied ? CheckIcon : CopyIcon;
  return (
    <form
      className="orv-ch-form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void state.requestCode();
      }}
    >
      <div className="orv-ps-field">
        <label htmlFor="orv-wa-phone-input">Номер телефона WhatsApp</label>
        <input
          id="orv-wa-phone-input"
          className="orv-ps-input is-mono"
          type="tel"
          value={state.phone}
          placeholder="+7 999 123-45-67"
          onChange={(event) => state.editPhone(event.target.value)}
        />
        {state.phoneError && <span className="orv-ps-field-error">{state.phoneError}</span>}
      </div>
      <div className="orv-ch-submit-row">
        <button type="submit" className="orv-ps-btn is-primary" disabled={state.requesting}>
          <PhoneIcon size={14} />
          Получить 8-значный код
        </button>
      </div>
      {entry?.code8 && (
        <div className="orv-ch-code-column">
          <div className="orv-wa-code-display" aria-label="Код сопряжения WhatsApp">
            {formatPairingCode8(entry.code8)}
          </div>
          <div className="orv-ps-card-row">
            <p className="orv-ps-muted">Введите этот код в WhatsApp → Связанные устройства → Связать по номеру телефона</p>
            <button type="button" className="orv-ps-btn is-sm" onClick={() => void state.copyCode()}>
              <CopyStateIcon size={13} />
              {state.copied ? "Скопировано" : "Копировать"}
            </button>
          </div>
        </div>
      )}
    </form>
  );
}

function PairingView({ state, entry, onStartQr }: Omit<WhatsAppTabProps, "onRemove">) {
  return (
    <>
      <div className="orv-ps-segmented" role="tablist" aria-label="Способ входа в WhatsApp">
        {METHODS.map(({ method, icon: Icon, text }) => (
          <button
            key={method}
            type="button"
            role="tab"
            aria-selected={state.method === method}
            className={`orv-ps-seg-btn${state.method === method ? " is-active" : ""}`}
            onClick={() => state.setMethod(method)}
          >
            <Icon size={13} className="orv-ch-seg-icon" />
            {text}
          </button>
        ))}
      </div>
      {state.method === "qr" ? (
        <div className="orv-ch-qr-column">
          {entry?.qrText ? (
            <div className="orv-qr-wrap">
              <QrCodeSvg value={entry.qrText} size={210} level="L" ariaLabel="QR-код для входа в WhatsApp" />
            </div>
          ) : (
            <p className="orv-ps-muted orv-ch-centred">
              Нажмите «Запросить QR-код», затем в WhatsApp на телефоне откройте «Связанные устройства → Привязать устройство».
            </p>
          )}
          <button type="button" className="orv-ps-btn" onClick={onStartQr}>
            <RefreshIcon size={14} />
            {entry?.qrText ? "Обновить QR-код" : "Запросить QR-код"}
          </button>
        </div>
      ) : (
        <CodeView state={state} entry={entry} />
      )}
    </>
  );
}

export function WhatsAppTab({ state, entry, onStartQr, onRemove }: WhatsAppTabProps) {
  return (
    <div className="orv-ps-card">
      <MessengerCardHeader title="WhatsApp" entry={entry} fallbackDetail="Подключение по QR-коду или 8-значному коду сопряжения" />
      {entry?.status === "connected" ? (
        <ConnectedAccountRow label={entry.label} state="подключён" removeText="Отключить WhatsApp" onRemove={() => onRemove(entry.id)} />
      ) : (
        <PairingView state={state} entry={entry} onStartQr={onStartQr} />
      )}
    </div>
  );
}
