// Small pieces the drawer's tabs share: the status badge, a password input with its show/hide
// button and the line of a connected messenger account.
import { EyeIcon, EyeOffIcon, TrashIcon } from "../../kit/lineIcons";
import { channelStatusBadge } from "./channelEntries";

export function StatusBadge({ status }: { status: string | undefined }) {
  const badge = channelStatusBadge(status);
  return (
    <span className={`orv-ps-badge${badge.tone ? ` ${badge.tone}` : ""}`}>
      <span className="orv-ps-dot" />
      {badge.label}
    </span>
  );
}

export interface SecretInputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  visible: boolean;
  onToggleVisible: () => void;
  placeholder: string;
  mono?: boolean;
  autoFocus?: boolean;
  autoComplete?: string;
}

export function SecretInput(props: SecretInputProps) {
  const { id, value, onChange, visible, onToggleVisible, placeholder, mono = false, autoFocus, autoComplete } = props;
  const ToggleIcon = visible ? EyeOffIcon : EyeIcon;
  const toggleText = visible ? "Скрыть пароль" : "Показать пароль";
  return (
    <div className="orv-ch-secret-row">
      <input
        id={id}
        className={`orv-ps-input${mono ? " is-mono" : ""}`}
        type={visible ? "text" : "password"}
        value={value}
        placeholder={placeholder}
        autoComplete={autoComplete}
        autoFocus={autoFocus}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
      />
      <button type="button" className="orv-ps-btn" aria-label={toggleText} title={toggleText} onClick={onToggleVisible}>
        <ToggleIcon size={15} />
      </button>
    </div>
  );
}

/** "Аккаунт <label> <state>." with the button that disconnects the account. */
export function ConnectedAccountRow({ label, state, removeText, onRemove }: { label: string; state: string; removeText: string; onRemove: () => void }) {
  return (
    <div className="orv-ps-card-row">
      <p className="orv-ps-muted">
        Аккаунт <strong>{label}</strong> {state}.
      </p>
      <button type="button" className="orv-ps-btn is-danger is-sm" onClick={onRemove}>
        <TrashIcon size={13} />
        {removeText}
      </button>
    </div>
  );
}

/** A messenger card's first row: its heading, the entry's detail or a default line, its badge. */
export function MessengerCardHeader({
  title,
  entry,
  fallbackDetail,
}: {
  title: string;
  entry: { detail?: string; status: string } | undefined;
  fallbackDetail: string;
}) {
  return (
    <div className="orv-ps-card-row">
      <div className="orv-ch-entry-title">
        <h3 className="orv-ps-section-title orv-ch-tab-title">{title}</h3>
        <p className="orv-ps-muted">{entry?.detail || fallbackDetail}</p>
      </div>
      <StatusBadge status={entry?.status ?? "disconnected"} />
    </div>
  );
}
