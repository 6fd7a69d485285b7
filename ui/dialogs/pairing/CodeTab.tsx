// The transfer-code tab: the 8-character code, the relay it was issued on and the submit button.
import type { FormEvent } from "react";
import { parseTransferCode, type PairingTarget } from "../../connection/pairing/pairingInput";
import { CheckIcon, SpinnerIcon, WirelessIcon } from "../../kit/lineIcons";
import { formatTicketInput, relayPreset } from "./pairingFormat";
import { ErrorAlert } from "./ErrorAlert";
import { NotEndToEndAlert } from "./SecurityAlerts";

export interface CodeTabProps {
  code: string;
  onCode(text: string): void;
  relay: string;
  onRelay(choice: string): void;
  customUrl: string;
  onCustomUrl(url: string): void;
  error: string | null;
  busy: boolean;
  /** Builds the target (which may fail) and pairs it. */
  onSubmit(target: () => PairingTarget): void;
}

const CHOICES: [string, string][] = [
  ["ru", "Relay RU"],
  ["se", "Relay SE"],
  ["custom", "Свой URL"],
];

export function CodeTab({ code, onCode, relay, onRelay, customUrl, onCustomUrl, error, busy, onSubmit }: CodeTabProps) {
  const ready = !busy && code.replace("-", "").length >= 8;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    const relayUrls = relay === "custom" ? [customUrl.trim()] : [relayPreset(relay).url];
    onSubmit(() => parseTransferCode(code, relayUrls));
  };
  return (
    <form className="orv-ps-card" onSubmit={submit}>
      <h3 className="orv-ps-section-title orv-pairing-title">8-значный код переноса</h3>
      <p className="orv-ps-muted">
        Сгенерируйте временный код в Orv на телефоне или командой <code>orvctl.py ticket</code> и введите его ниже.
      </p>
      <label className="orv-ps-field">
        <span>Код переноса (XXXX-XXXX)</span>
        <input
          id="orv-transfer-code-input"
          className="orv-ps-input orv-pairing-code-input"
          type="text"
          placeholder="ABCD-2345"
          autoComplete="off"
          spellCheck={false}
          maxLength={9}
          value={code}
          onChange={(event) => onCode(formatTicketInput(event.target.value))}
        />
      </label>
      <div className="orv-ps-field">
        <span>Сервер релея</span>
        <div className="orv-ps-segmented">
          {CHOICES.map(([choice, label]) => (
            <button key={choice} type="button" className={`orv-ps-seg-btn${relay === choice ? " is-active" : ""}`} onClick={() => onRelay(choice)}>
              {label}
            </button>
          ))}
        </div>
      </div>
      {relay === "custom" && (
        <label className="orv-ps-field">
          <span>Адрес WebSocket-релея</span>
          <input
            id="orv-custom-relay-url"
            className="orv-ps-input is-mono"
            type="url"
            placeholder="wss://relay.example.com/ws"
            value={customUrl}
            onChange={(event) => onCustomUrl(event.target.value)}
          />
        </label>
      )}
      <NotEndToEndAlert />
      <ErrorAlert text={error} />
      <div className="orv-ps-card-row">
        <span className="orv-ps-muted orv-pairing-note">
          <WirelessIcon size={13} />
          Шифрование X25519 + AES-GCM после смены ключа
        </span>
        <button type="submit" className="orv-ps-btn is-primary" disabled={!ready}>
          {busy ? <SpinnerIcon size={15} className="orv-spin" /> : <CheckIcon size={15} />}
          Подключиться
        </button>
      </div>
    </form>
  );
}
