// The mail tab: the agent's mailboxes with their status, test and remove buttons, and the form that
// adds one. Its state lives in the drawer (useMailTab), so closing the drawer keeps it.
import { useState, type ReactNode } from "react";
import { CheckIcon, CircleCheckIcon, PlusIcon, RefreshIcon, TrashIcon } from "../../kit/lineIcons";
import { VirtualList, type ListLayout } from "../../kit/virtualRows";
import { ErrorAlert } from "../pairing/ErrorAlert";
import type { ChannelEntry } from "./channelEntries";
import { SecretInput, StatusBadge } from "./channelParts";
import {
  EMPTY_MAIL_FORM,
  PRESET_CHIP_DOMAINS,
  SAMPLE_ADDRESS,
  SAMPLE_IMAP_HOST,
  SAMPLE_SMTP_HOST,
  applyPresetChip,
  fillFromAddress,
  presetChipText,
  validateMailForm,
  type MailAccountForm,
  type MailFieldErrors,
  type NormalizedMailForm,
} from "./mailForm";
import { sendFailureAlert } from "./sendFailure";

export function useMailTab(onAddMailAccount: (form: NormalizedMailForm) => Promise<unknown> | void) {
  const [formShown, setFormShown] = useState(false);
  const [form, setForm] = useState<MailAccountForm>(EMPTY_MAIL_FORM);
  const [errors, setErrors] = useState<MailFieldErrors>({});
  const [saving, setSaving] = useState(false);
  const [addedNote, setAddedNote] = useState<string | null>(null);
  const [passwordVisible, setPasswordVisible] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);

  /** Sets one field and clears its own error. */
  const editField = (field: Exclude<keyof MailAccountForm, "email" | "label">, value: string) => {
    setForm((current) => ({ ...current, [field]: value }));
    setErrors((current) => ({ ...current, [field]: undefined }));
  };

  const submit = async () => {
    setAddedNote(null);
    setSendError(null);
    const check = validateMailForm(form);
    if (!check.valid) {
      setErrors(check.errors);
      return;
    }
    setErrors({});
    setSaving(true);
    try {
      await onAddMailAccount(check.form);
      setForm(EMPTY_MAIL_FORM);
      setFormShown(false);
      setAddedNote(`Ящик ${check.form.email} добавлен.`);
    } catch (error) {
      setSendError(sendFailureAlert(error));
    } finally {
      setSaving(false);
    }
  };

  return {
    formShown,
    form,
    errors,
    saving,
    addedNote,
    passwordVisible,
    sendError,
    toggleForm: () => setFormShown((shown) => !shown),
    editEmail: (email: string) => {
      setForm((current) => fillFromAddress(current, email));
      setErrors((current) => ({ ...current, email: undefined }));
    },
    editLabel: (label: string) => setForm((current) => ({ ...current, label })),
    editField,
    applyChip: (domain: string) => setForm((current) => applyPresetChip(current, domain)),
    togglePasswordVisible: () => setPasswordVisible((visible) => !visible),
    submit,
  };
}

export type MailTabState = ReturnType<typeof useMailTab>;

/** The mailboxes' gap (channels.css), the list's tallest height and a mailbox card's usual one. */
const MAIL_LIST_LAYOUT: ListLayout = { paddingStartPx: 0, paddingEndPx: 0, gapPx: 16 };
const MAIL_LIST_UNMEASURED_PX = 420;
const MAILBOX_ESTIMATE_PX = 110;

interface MailTabProps {
  state: MailTabState;
  accounts: ChannelEntry[];
  /** The agent's channels past the page's bound, not listed. */
  leftOut: number;
  onTest: (id: string) => void;
  onRemove: (id: string) => void;
}

function Field({ label, htmlFor, error, children }: { label: string; htmlFor: string; error?: string; children: ReactNode }) {
  return (
    <div className="orv-ps-field">
      <label htmlFor={htmlFor}>{label}</label>
      {children}
      {error && <span className="orv-ps-field-error">{error}</span>}
    </div>
  );
}

export function MailTab({ state, accounts, leftOut, onTest, onRemove }: MailTabProps) {
  const { form, errors } = state;
  const input = (id: string, field: Exclude<keyof MailAccountForm, "email" | "label">, placeholder: string, numeric = false) => (
    <input
      id={id}
      className="orv-ps-input is-mono"
      type={numeric ? "number" : "text"}
      value={form[field]}
      placeholder={placeholder}
      spellCheck={false}
      onChange={(event) => state.editField(field, event.target.value)}
    />
  );
  return (
    <>
      <div className="orv-ps-card-row">
        <h3 className="orv-ps-section-title">Подключённые почтовые ящики</h3>
        <button type="button" className="orv-ps-btn is-primary is-sm" onClick={state.toggleForm}>
          <PlusIcon size={14} />
          {state.formShown ? "Скрыть форму" : "Добавить ящик"}
        </button>
      </div>
      {state.addedNote && (
        <div className="orv-ps-alert is-ok">
          <CircleCheckIcon size={15} />
          <span>{state.addedNote}</span>
        </div>
      )}
      {accounts.length === 0 ? (
        <div className="orv-ps-card">
          <p className="orv-ps-muted">
            Почтовые ящики ещё не подключены. Добавьте аккаунт IMAP/SMTP, чтобы агент мог читать письма, сохранять черновики и отправлять ответы по вашему
            подтверждению.
          </p>
        </div>
      ) : (
        <VirtualList
          items={accounts}
          className="orv-ch-mail-list"
          rowClass="orv-ps-card orv-ch-mailbox"
          estimatePx={MAILBOX_ESTIMATE_PX}
          layout={MAIL_LIST_LAYOUT}
          unmeasuredPx={MAIL_LIST_UNMEASURED_PX}
          leftOut={leftOut}
          rowId={(account) => account.id}
          rowKind="mailbox"
          row={(account) => (
            <>
              <div className="orv-ps-card-row">
                <div className="orv-ch-entry-title">
                  <strong>{account.label}</strong>
                  {account.detail && <p className="orv-ps-muted">{account.detail}</p>}
                </div>
                <StatusBadge status={account.status} />
              </div>
              <div className="orv-ch-actions">
                <button type="button" className="orv-ps-btn is-sm" onClick={() => onTest(account.id)}>
                  <RefreshIcon size={13} />
                  Проверить связь
                </button>
                <button type="button" className="orv-ps-btn is-danger is-sm" onClick={() => onRemove(account.id)}>
                  <TrashIcon size={13} />
                  Удалить
                </button>
              </div>
            </>
          )}
        />
      )}
      {(state.formShown || accounts.length === 0) && (
        <form
          className="orv-ps-card orv-ch-mail-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void state.submit();
          }}
        >
          <div className="orv-ps-card-row">
            <h3 className="orv-ps-section-title">Новый почтовый аккаунт (IMAP / SMTP)</h3>
            <div className="orv-ch-chips">
              {PRESET_CHIP_DOMAINS.map((domain) => (
                <button key={domain} type="button" className="orv-ps-btn is-sm" onClick={() => state.applyChip(domain)}>
                  {presetChipText(domain)}
                </button>
              ))}
            </div>
          </div>
          <div className="orv-ps-grid-2">
            <Field label="Email" htmlFor="orv-mail-email" error={errors.email}>
              <input
                id="orv-mail-email"
                className="orv-ps-input"
                type="email"
                value={form.email}
                placeholder={SAMPLE_ADDRESS}
                onChange={(event) => state.editEmail(event.target.value)}
              />
            </Field>
            <Field label="Метка (необязательно)" htmlFor="orv-mail-label">
              <input
                id="orv-mail-label"
                className="orv-ps-input"
                type="text"
                value={form.label}
                placeholder="Личная / Рабочая"
                onChange={(event) => state.editLabel(event.target.value)}
              />
            </Field>
          </div>
          <div className="orv-ps-grid-2">
            <Field label="IMAP хост" htmlFor="orv-mail-imap-host" error={errors.imapHost}>
              {input("orv-mail-imap-host", "imapHost", SAMPLE_IMAP_HOST)}
            </Field>
            <Field label="IMAP порт" htmlFor="orv-mail-imap-port" error={errors.imapPort}>
              {input("orv-mail-imap-port", "imapPort", "993", true)}
            </Field>
          </div>
          <div className="orv-ps-grid-2">
            <Field label="SMTP хост" htmlFor="orv-mail-smtp-host" error={errors.smtpHost}>
              {input("orv-mail-smtp-host", "smtpHost", SAMPLE_SMTP_HOST)}
            </Field>
            <Field label="SMTP порт" htmlFor="orv-mail-smtp-port" error={errors.smtpPort}>
              {input("orv-mail-smtp-port", "smtpPort", "465", true)}
            </Field>
          </div>
          <Field label="Пароль приложения" htmlFor="orv-mail-app-password" error={errors.appPassword}>
            <SecretInput
              id="orv-mail-app-password"
              value={form.appPassword}
              onChange={(value) => state.editField("appPassword", value)}
              visible={state.passwordVisible}
              onToggleVisible={state.togglePasswordVisible}
              placeholder={"•".repeat(12)}
              mono
              autoComplete="new-password"
            />
          </Field>
          <ErrorAlert text={state.sendError} />
          <div className="orv-ch-submit-row">
            <button type="submit" className="orv-ps-btn is-primary" disabled={state.saving}>
              <CheckIcon size={15} />
              Сохранить ящик
            </button>
          </div>
        </form>
      )}
    </>
  );
}
