// The app-lock card of the security tab: the switch, the inactivity timeout, the PIN status with
// "lock now", and the form that sets or changes the PIN. Every change goes through `onUpdateSettings`.
import type { FormEvent } from "react";
import { hashAppLockPin, isStoredPinHash, pinDigits, PIN_MIN_DIGITS, validateAppLockPin, verifyAppLockPin } from "../appLockPin";
import { AlertIcon, CheckIcon, CircleCheckIcon, LockIcon } from "../../kit/lineIcons";
import { SwitchCardHead } from "./SwitchCardHead";
import { storeAwareMessage } from "../../state/failureText";
import { tryUpdateSettings } from "./settingsTypes";
import { type PinFormState, type SecuritySettings, type SecurityTabState, type UpdateSecuritySettings } from "./securityTabState";

export const APP_LOCK_TIMEOUT_CHOICES = [1, 5, 15, 30] as const;

export const SWITCH_NEEDS_PIN = "Сначала задайте PIN-код ниже, чтобы включить AppLock";
export const WRONG_CURRENT_PIN = "Текущий PIN-код введён неверно";
export const PIN_MISMATCH = "Новый PIN-код и подтверждение не совпадают";
export const PIN_SAVE_FAILED = "Не удалось сохранить PIN-код";

export interface AppLockCardProps {
  settings: SecuritySettings;
  onUpdateSettings: UpdateSecuritySettings;
  onLockNow?: () => void;
  state: Pick<SecurityTabState, "pinForm" | "changePinForm">;
}

/**
 * Whether a PIN exists. Only a hash in the stored form counts: any other text could never be
 * checked, so it would leave the form asking for a current PIN that no one can type.
 */
export const hasAppLockPin = (settings: SecuritySettings): boolean => isStoredPinHash(settings.appLockPinHash);

/** The form's submit: three checks in order, then hashing and one settings change. */
async function submitPinForm(
  form: PinFormState,
  settings: SecuritySettings,
  onUpdateSettings: UpdateSecuritySettings,
  change: (next: Partial<PinFormState>) => void,
): Promise<void> {
  change({ error: null, success: null });
  const pinExisted = hasAppLockPin(settings);
  if (pinExisted && !(await verifyAppLockPin(form.current, settings.appLockPinHash))) {
    change({ error: WRONG_CURRENT_PIN });
    return;
  }
  const rule = validateAppLockPin(form.next);
  if (!rule.ok) {
    change({ error: rule.error });
    return;
  }
  if (form.next !== form.repeat) {
    change({ error: PIN_MISMATCH });
    return;
  }
  change({ busy: true });
  try {
    const appLockPinHash = await hashAppLockPin(form.next);
    await onUpdateSettings({ appLockPinHash, appLockEnabled: true });
    change({
      current: "",
      next: "",
      repeat: "",
      busy: false,
      success: pinExisted ? "PIN-код успешно обновлён." : "PIN-код установлен и AppLock включён.",
    });
  } catch (failure) {
    const message = storeAwareMessage(failure, PIN_SAVE_FAILED);
    change({ error: message, busy: false });
  }
}

interface PinInputProps {
  id: string;
  label: string;
  value: string;
  onChange(digits: string): void;
}

function PinInput({ id, label, value, onChange }: PinInputProps) {
  return (
    <div className="orv-ps-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="password"
        inputMode="numeric"
        className="orv-ps-input is-mono"
        placeholder="••••"
        value={value}
        onChange={(event) => onChange(pinDigits(event.target.value))}
      />
    </div>
  );
}

export function AppLockCard({ settings, onUpdateSettings, onLockNow, state }: AppLockCardProps) {
  const { pinForm: form, changePinForm: change } = state;
  const pinExists = hasAppLockPin(settings);
  const canSubmit = !form.busy && form.next.length >= PIN_MIN_DIGITS;

  const toggle = () => {
    if (!settings.appLockEnabled && !pinExists) {
      change({ error: SWITCH_NEEDS_PIN });
      return;
    }
    tryUpdateSettings(onUpdateSettings, { appLockEnabled: !settings.appLockEnabled });
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canSubmit) return;
    void submitPinForm(form, settings, onUpdateSettings, change);
  };

  return (
    <section className="orv-ps-card orv-applock-settings">
      <SwitchCardHead
        icon={LockIcon}
        title="Автоблокировка (AppLock)"
        description="Закрывает окно PIN-кодом; хранится только его PBKDF2-хэш"
        switchLabel="Включить автоблокировку AppLock"
        on={settings.appLockEnabled}
        onToggle={toggle}
      />

      <div className="orv-ps-field">
        <span>Таймер неактивности</span>
        <div className="orv-ps-segmented">
          {APP_LOCK_TIMEOUT_CHOICES.map((minutes) => (
            <button
              key={minutes}
              type="button"
              className={`orv-ps-seg-btn${settings.appLockTimeoutMin === minutes ? " is-active" : ""}`}
              onClick={() => tryUpdateSettings(onUpdateSettings, { appLockTimeoutMin: minutes })}
            >
              {minutes} мин
            </button>
          ))}
        </div>
      </div>

      <div className="orv-ps-card-row">
        <span className="orv-ps-muted">{pinExists ? "PIN-код установлен" : "PIN-код ещё не задан"}</span>
        <button type="button" className="orv-ps-btn" disabled={!pinExists} onClick={() => onLockNow?.()}>
          <LockIcon size={14} aria-hidden="true" />
          Заблокировать сейчас
        </button>
      </div>

      <form className="orv-applock-pin-form" onSubmit={submit} noValidate>
        <h3 className="orv-ps-section-title">{pinExists ? "Сменить PIN-код" : "Установить PIN-код"}</h3>
        {pinExists && <PinInput id="orv-pin-current" label="Текущий PIN-код" value={form.current} onChange={(current) => change({ current })} />}
        <div className="orv-ps-grid-2">
          <PinInput id="orv-pin-new" label="Новый PIN (4–12 цифр)" value={form.next} onChange={(next) => change({ next })} />
          <PinInput id="orv-pin-confirm" label="Повторите PIN" value={form.repeat} onChange={(repeat) => change({ repeat })} />
        </div>
        {form.error && (
          <div className="orv-ps-alert is-error" role="alert">
            <AlertIcon size={15} aria-hidden="true" />
            <span>{form.error}</span>
          </div>
        )}
        {form.success && (
          <div className="orv-ps-alert is-ok" role="status">
            <CircleCheckIcon size={15} aria-hidden="true" />
            <span>{form.success}</span>
          </div>
        )}
        <div className="orv-applock-pin-actions">
          <button type="submit" className="orv-ps-btn is-primary is-sm" disabled={!canSubmit}>
            <CheckIcon size={14} aria-hidden="true" />
            {pinExists ? "Обновить PIN-код" : "Сохранить PIN-код"}
          </button>
        </div>
      </form>
    </section>
  );
}
