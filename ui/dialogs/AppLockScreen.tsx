// The full-window PIN screen of the app lock. It checks the typed PIN against the stored hash, counts
// wrong PINs, shakes its card on every refusal and hands a successful unlock to its owner.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { pinDigits, verifyAppLockPin } from "./appLockPin";
import { AlertIcon, FingerprintIcon, LockIcon, LockOpenIcon, ShieldCheckIcon } from "../kit/lineIcons";

export interface AppLockScreenProps {
  locked: boolean;
  pinHash?: string | null;
  /** Called with the PIN that matched (none after the system's own check). */
  onUnlock(pin?: string): void;
  onBiometricUnlock?: () => Promise<boolean>;
  title?: string;
}

export const LOCK_EMPTY_PIN = "Введите PIN-код для разблокировки";
export const LOCK_NO_PIN_HASH = "PIN-код не задан в настройках безопасности";
export const LOCK_WRONG_PIN = "Неверный PIN-код. Попробуйте ещё раз.";
export const LOCK_SYSTEM_REFUSED = "Системная проверка не подтверждена. Введите PIN-код.";
export const LOCK_SYSTEM_UNAVAILABLE = "Биометрия недоступна. Введите PIN-код.";
export const SHAKE_MS = 350;
/** From this many wrong PINs on, every message carries the count. */
const COUNT_SHOWN_FROM = 3;

/** The name of the operating system's authentication, from the user-agent text. */
export function biometricLabel(userAgent: string | undefined = globalThis.navigator?.userAgent): string {
  const agent = (userAgent ?? "").toLowerCase();
  if (agent.includes("mac")) return "Touch ID (macOS)";
  if (agent.includes("win")) return "Windows Hello";
  if (agent.includes("linux")) return "Системная аутентификация Polkit";
  return "Touch ID / Windows Hello / Polkit";
}

export function AppLockScreen(props: AppLockScreenProps) {
  // The panel exists only while locked, so each lock starts with an empty field, no error and no count.
  return props.locked ? <LockPanel {...props} /> : null;
}

function LockPanel({ pinHash, onUnlock, onBiometricUnlock, title = "Orv Desktop заблокирован" }: AppLockScreenProps) {
  const [pin, setPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [failures, setFailures] = useState(0);
  const [shaking, setShaking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [avatarShown, setAvatarShown] = useState(true);
  const field = useRef<HTMLInputElement>(null);
  const shakeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);
  /** A refused PIN gives the focus back to the field once the check has ended. */
  const refocus = useRef(false);

  useEffect(() => {
    mounted.current = true;
    const focusTimer = setTimeout(() => field.current?.focus(), 0);
    return () => {
      mounted.current = false;
      clearTimeout(focusTimer);
      clearTimeout(shakeTimer.current);
    };
  }, []);

  useEffect(() => {
    if (refocus.current && !busy) {
      refocus.current = false;
      field.current?.focus();
    }
  }, [busy]);

  const refuse = (message: string) => {
    setError(message);
    setShaking(true);
    clearTimeout(shakeTimer.current);
    shakeTimer.current = setTimeout(() => setShaking(false), SHAKE_MS);
  };

  const unlockWithPin = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const typed = pin.trim();
    if (typed === "") return refuse(LOCK_EMPTY_PIN);
    if (!pinHash) return refuse(LOCK_NO_PIN_HASH);
    setBusy(true);
    setError(null);
    try {
      const matches = await verifyAppLockPin(typed, pinHash);
      if (!mounted.current) return;
      setPin("");
      if (matches) {
        setFailures(0);
        onUnlock(typed);
      } else {
        setFailures((count) => count + 1);
        refuse(LOCK_WRONG_PIN);
        refocus.current = true;
      }
    } catch (failure) {
      // The digest could not be computed: nothing to tell the user, the screen simply stays.
      console.warn("[applock] the PIN check failed:", failure);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const unlockWithSystem = async () => {
    if (!onBiometricUnlock) return;
    setBusy(true);
    setError(null);
    try {
      const confirmed = await onBiometricUnlock();
      if (!mounted.current) return;
      if (confirmed) {
        setPin("");
        onUnlock();
      } else {
        refuse(LOCK_SYSTEM_REFUSED);
      }
    } catch {
      if (mounted.current) refuse(LOCK_SYSTEM_UNAVAILABLE);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const label = biometricLabel();
  const shownError = error && (failures >= COUNT_SHOWN_FROM ? `${error} (неудачных попыток: ${failures})` : error);

  return (
    <div className="orv-applock-overlay" role="dialog" aria-modal="true" aria-label="Экран блокировки Orv Desktop">
      <form className={`orv-applock-card${shaking ? " is-shake" : ""}`} onSubmit={(event) => void unlockWithPin(event)}>
        <div className="orv-applock-avatar">{avatarShown && <img src="/assets/mascot-cut.png" alt="Orv" onError={() => setAvatarShown(false)} />}</div>
        <div>
          <h2 className="orv-applock-title">
            <LockIcon size={17} color="var(--orv-accent)" aria-hidden="true" />
            {title}
          </h2>
          <p className="orv-ps-muted orv-applock-subtitle">Введите PIN-код для возврата к диалогам и агентам</p>
        </div>
        <input
          ref={field}
          type="password"
          inputMode="numeric"
          pattern="[0-9]*"
          maxLength={12}
          autoComplete="current-password"
          className="orv-ps-input orv-applock-pin-input"
          placeholder="••••"
          aria-label="PIN-код разблокировки"
          value={pin}
          disabled={busy}
          onChange={(event) => {
            setPin(pinDigits(event.target.value));
            setError(null);
          }}
        />
        {/* The error line's room is kept while there is no error, so a refusal moves nothing on the card. */}
        <div className="orv-applock-error-slot">
          {shownError && (
            <div className="orv-ps-alert is-error orv-applock-error" role="alert">
              <AlertIcon size={15} aria-hidden="true" />
              <span>{shownError}</span>
            </div>
          )}
        </div>
        <button type="submit" className="orv-ps-btn is-primary orv-applock-unlock" disabled={busy || pin === ""}>
          <LockOpenIcon size={15} aria-hidden="true" />
          {busy ? "Проверка..." : "Разблокировать"}
        </button>
        {onBiometricUnlock ? (
          <button type="button" className="orv-ps-btn orv-applock-system" disabled={busy} onClick={() => void unlockWithSystem()}>
            <FingerprintIcon size={15} color="var(--orv-accent)" aria-hidden="true" />
            Разблокировать через {label}
          </button>
        ) : (
          <div className="orv-applock-biometric">
            <ShieldCheckIcon size={15} color="var(--orv-accent)" aria-hidden="true" />
            <span>Подсказка: системная биометрия ({label}) активируется при доступности ключевого хранилища ОС</span>
          </div>
        )}
      </form>
    </div>
  );
}
