// The Telegram tab: log the agent's Telegram user account in by a QR code or the login link, finish
// with its cloud password when the account has one, or disconnect it.
import { useState } from "react";
import { useHost } from "../../kit/hostContext";
import { CheckIcon, ExternalLinkIcon, LockIcon, RefreshIcon } from "../../kit/lineIcons";
import { ErrorAlert } from "../pairing/ErrorAlert";
import { QrCodeSvg } from "../QrCodeSvg";
import { telegramLoginLink, type ChannelEntry } from "./channelEntries";
import { ConnectedAccountRow, MessengerCardHeader, SecretInput } from "./channelParts";
import { sendFailureAlert } from "./sendFailure";

export const OPEN_TELEGRAM_FAILED = "Не удалось открыть Telegram Desktop автоматически — отсканируйте QR-код ниже.";

interface TelegramCallbacks {
  onSubmitTelegram2fa: (loginId: string, password: string) => Promise<unknown> | void;
  onOpenExternalUrl?: (url: string) => Promise<unknown> | void;
}

export function useTelegramTab(callbacks: TelegramCallbacks) {
  const host = useHost();
  const [password, setPassword] = useState("");
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit2fa = async (entry: ChannelEntry | undefined) => {
    if (!entry || password.trim() === "") return;
    setSubmitting(true);
    setError(null);
    try {
      await callbacks.onSubmitTelegram2fa(entry.id, password);
      setPassword("");
    } catch (failure) {
      setError(sendFailureAlert(failure));
    } finally {
      setSubmitting(false);
    }
  };

  const openLink = async (link: string) => {
    setError(null);
    if (callbacks.onOpenExternalUrl) {
      try {
        await callbacks.onOpenExternalUrl(link);
      } catch (failure) {
        sendFailureAlert(failure);
      }
      return;
    }
    // The shell's own open service is not granted to the page; the new window below, opened within
    // the user's click (a later one would be blocked), is what the host hands to the system's handler.
    if (host.isNativeHost()) host.call("plugin:shell|open", { path: link }).catch(() => undefined);
    try {
      window.open(link, "_blank", "noopener,noreferrer");
    } catch {
      setError(OPEN_TELEGRAM_FAILED);
    }
  };

  return {
    password,
    passwordVisible,
    submitting,
    error,
    setPassword,
    togglePasswordVisible: () => setPasswordVisible((visible) => !visible),
    submit2fa,
    openLink,
  };
}

export type TelegramTabState = ReturnType<typeof useTelegramTab>;

interface TelegramTabProps {
  state: TelegramTabState;
  entry: ChannelEntry | undefined;
  onStartLogin: () => void;
  onRemove: (id: string) => void;
}

function LoginView({ state, entry, onStartLogin }: Omit<TelegramTabProps, "onRemove">) {
  const link = telegramLoginLink(entry);
  const qrValue = entry?.qrText || link;
  return (
    <>
      {link && (
        <div className="orv-ch-actions">
          <button type="button" className="orv-ps-btn is-primary" onClick={() => void state.openLink(link)}>
            <ExternalLinkIcon size={15} />
            Открыть в Telegram Desktop
          </button>
        </div>
      )}
      {qrValue ? (
        <div className="orv-ch-qr-column">
          <div className="orv-qr-wrap">
            <QrCodeSvg value={qrValue} size={210} level="M" ariaLabel="QR-код для входа в Telegram" />
          </div>
          <p className="orv-ps-muted orv-ch-centred">
            Откройте Telegram на телефоне → Настройки → Устройства → Подключить устройство и отсканируйте код, либо нажмите кнопку «Открыть в Telegram Desktop».
          </p>
        </div>
      ) : (
        <p className="orv-ps-muted">
          Нажмите «Начать вход в Telegram», чтобы получить одноразовую ссылку <code>tg://login?token=...</code> и QR-код.
        </p>
      )}
      <div className="orv-ch-actions">
        <button type="button" className="orv-ps-btn" onClick={onStartLogin}>
          <RefreshIcon size={14} />
          {qrValue ? "Обновить QR / ссылку" : "Начать вход в Telegram"}
        </button>
      </div>
    </>
  );
}

export function TelegramTab({ state, entry, onStartLogin, onRemove }: TelegramTabProps) {
  let view;
  if (entry?.status === "connected") {
    view = <ConnectedAccountRow label={entry.label} state="активен" removeText="Отключить Telegram" onRemove={() => onRemove(entry.id)} />;
  } else if (entry?.status === "pending_2fa") {
    view = (
      <form
        className="orv-ch-form"
        onSubmit={(event) => {
          event.preventDefault();
          void state.submit2fa(entry);
        }}
      >
        <div className="orv-ps-alert">
          <LockIcon size={15} />
          <span>На аккаунте включена двухэтапная аутентификация Telegram (облачный пароль). Введите пароль 2FA для завершения входа.</span>
        </div>
        <div className="orv-ps-field">
          <label htmlFor="orv-tg-2fa-input">Облачный пароль 2FA</label>
          <SecretInput
            id="orv-tg-2fa-input"
            value={state.password}
            onChange={state.setPassword}
            visible={state.passwordVisible}
            onToggleVisible={state.togglePasswordVisible}
            placeholder="Введите облачный пароль Telegram"
            autoComplete="current-password"
            autoFocus
          />
        </div>
        <div className="orv-ch-submit-row">
          <button type="submit" className="orv-ps-btn is-primary" disabled={state.submitting || state.password.trim() === ""}>
            <CheckIcon size={15} />
            Подтвердить 2FA
          </button>
        </div>
      </form>
    );
  } else {
    view = <LoginView state={state} entry={entry} onStartLogin={onStartLogin} />;
  }
  return (
    <div className="orv-ps-card">
      <MessengerCardHeader title="Telegram (пользовательский аккаунт)" entry={entry} fallbackDetail="Вход через Telegram Desktop в 1 клик или QR-код" />
      {view}
      <ErrorAlert text={state.error} />
    </div>
  );
}
