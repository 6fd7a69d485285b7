// The link tab: a pasted "orv://" link or JSON ticket, checked while it is typed and previewed, paired
// only when the user submits.
import { useMemo, type FormEvent } from "react";
import { parseDesktopPairingInput, type PairingTarget } from "../../connection/pairing/pairingInput";
import { DEFAULT_RELAY_URLS } from "../../connection/pairing/relayPresets";
import { displayName } from "../../state/displayName";
import { CheckIcon, ClipboardIcon, LinkIcon, SpinnerIcon } from "../../kit/lineIcons";
import { readClipboardText } from "./clipboardPaste";
import { failureMessage } from "./deliverTargets";
import { ErrorAlert } from "./ErrorAlert";
import { pairsEndToEnd } from "./pairingSecurity";
import { NotEndToEndAlert } from "./SecurityAlerts";

export interface LinkTabProps {
  text: string;
  onText(text: string): void;
  error: string | null;
  onError(error: string | null): void;
  busy: boolean;
  onSubmit(target: () => PairingTarget): void;
}

type LiveCheck = { target?: PairingTarget; error?: string };

/** The live check of the link text: nothing for a blank text, else a target or the parse error. */
export function checkLinkText(text: string): LiveCheck {
  const trimmed = text.trim();
  if (trimmed === "") return {};
  try {
    return { target: parseDesktopPairingInput(trimmed) };
  } catch (error) {
    return { error: failureMessage(error, "Не удалось разобрать ссылку или билет") };
  }
}

export function LinkTab({ text, onText, error, onError, busy, onSubmit }: LinkTabProps) {
  const check = useMemo(() => checkLinkText(text), [text]);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy || !check.target) return;
    onSubmit(() => parseDesktopPairingInput(text));
  };
  const paste = async () => {
    onError(null);
    const result = await readClipboardText();
    if ("error" in result) onError(result.error);
    else onText(result.text);
  };
  const shownError = error ?? (text.trim() !== "" ? check.error : undefined);
  return (
    <form className="orv-ps-card" onSubmit={submit}>
      <div className="orv-ps-card-row">
        <div className="orv-pairing-heading">
          <h3 className="orv-ps-section-title orv-pairing-title">Ссылка orv:// или билет из буфера</h3>
          <p className="orv-ps-muted">
            Поддерживаются <code>orv://connect?...</code>, <code>orv://pair?...</code> и JSON-вывод команды <code>orvctl.py ticket</code>.
          </p>
        </div>
        <button type="button" className="orv-ps-btn is-sm" onClick={() => void paste()}>
          <ClipboardIcon size={14} />
          Вставить из буфера обмена
        </button>
      </div>
      <label className="orv-ps-field">
        <span>Ссылка или JSON билета</span>
        <textarea
          id="orv-link-textarea"
          className="orv-ps-textarea is-mono"
          spellCheck={false}
          placeholder={`orv://connect?server=${DEFAULT_RELAY_URLS[0] ?? ""}&ticket=ABCD2345&room=pair-ABCD2345`}
          value={text}
          onChange={(event) => onText(event.target.value)}
        />
      </label>
      {check.target && (
        <div className="orv-ps-alert is-ok orv-pairing-preview">
          <CheckIcon size={15} />
          <span className="orv-pairing-alert-text">
            Билет <strong>{check.target.ticket}</strong> · сервер <code>{check.target.directUrl ?? check.target.server}</code>
            {check.target.agentName ? (
              <>
                {" "}
                · агент «<bdi>{displayName(check.target.agentName)}</bdi>»
              </>
            ) : (
              ""
            )}
          </span>
        </div>
      )}
      {check.target && !pairsEndToEnd(check.target) && <NotEndToEndAlert />}
      <ErrorAlert text={shownError} />
      <div className="orv-ps-card-row">
        <span className="orv-ps-muted">Параметры проверяются локально через @orv/core</span>
        <button type="submit" className="orv-ps-btn is-primary" disabled={busy || !check.target}>
          {busy ? <SpinnerIcon size={15} className="orv-spin" /> : <LinkIcon size={15} />}
          Подключить
        </button>
      </div>
    </form>
  );
}
