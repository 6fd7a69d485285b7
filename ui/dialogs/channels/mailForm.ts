// The mail tab's form rules: the public providers' server settings, the fill from an address and
// from a preset chip, the port rule and the form check that yields what is sent to the agent.

export interface MailServerPreset {
  imapHost: string;
  imapPort: number;
  smtpHost: string;
  smtpPort: number;
}

export interface MailAccountForm {
  email: string;
  label: string;
  imapHost: string;
  imapPort: string;
  smtpHost: string;
  smtpPort: string;
  appPassword: string;
}

/** The checked form as it is handed to the owner: texts trimmed, the label defaulted, ports as numbers. */
export interface NormalizedMailForm {
  email: string;
  label: string;
  imapHost: string;
  imapPort: number;
  smtpHost: string;
  smtpPort: number;
  appPassword: string;
}

export type MailFieldErrors = Partial<Record<keyof MailAccountForm, string>>;

export type MailFormCheck = { valid: true; form: NormalizedMailForm } | { valid: false; errors: MailFieldErrors };

export const EMPTY_MAIL_FORM: Readonly<MailAccountForm> = Object.freeze({
  email: "",
  label: "",
  imapHost: "",
  imapPort: "993",
  smtpHost: "",
  smtpPort: "465",
  appPassword: "",
});

const YANDEX: MailServerPreset = { imapHost: "imap.yandex.ru", imapPort: 993, smtpHost: "smtp.yandex.ru", smtpPort: 465 };

/** Mail domain (lower case) to its provider's public IMAP and SMTP servers. */
export const MAIL_PRESETS: Readonly<Record<string, MailServerPreset>> = Object.freeze({
  "gmail.com": { imapHost: "imap.gmail.com", imapPort: 993, smtpHost: "smtp.gmail.com", smtpPort: 465 },
  "yandex.ru": YANDEX,
  "ya.ru": YANDEX,
  "mail.ru": { imapHost: "imap.mail.ru", imapPort: 993, smtpHost: "smtp.mail.ru", smtpPort: 465 },
  "icloud.com": { imapHost: "imap.mail.me.com", imapPort: 993, smtpHost: "smtp.mail.me.com", smtpPort: 587 },
  "outlook.com": { imapHost: "outlook.office365.com", imapPort: 993, smtpHost: "smtp.office365.com", smtpPort: 587 },
});

/** The domains offered as chips, in the order shown; a chip reads its domain up to the first dot. */
export const PRESET_CHIP_DOMAINS: readonly string[] = ["gmail.com", "yandex.ru", "mail.ru", "icloud.com"];

export const presetChipText = (domain: string): string => domain.split(".", 1)[0] ?? domain;

export const SAMPLE_ADDRESS = "name@yandex.ru";
export const SAMPLE_IMAP_HOST = YANDEX.imapHost;
export const SAMPLE_SMTP_HOST = YANDEX.smtpHost;

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;
export const MAIL_HOST_PATTERN = /^(?=.{1,253}$)(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\.)+[a-zA-Z]{2,}$|^(?:\d{1,3}\.){3}\d{1,3}$|^localhost$/;

export const MAIL_MESSAGES = {
  email: "Введите корректный адрес электронной почты",
  imapHost: `Укажите корректный IMAP-хост (например, ${SAMPLE_IMAP_HOST})`,
  imapPort: "Порт IMAP должен быть от 1 до 65535",
  smtpHost: `Укажите корректный SMTP-хост (например, ${SAMPLE_SMTP_HOST})`,
  smtpPort: "Порт SMTP должен быть от 1 до 65535",
  appPassword: "Введите пароль приложения (минимум 4 символа)",
} as const;

/** The preset of the address's domain: exactly the text after its last "@", so a subdomain has none. */
export function mailPresetForAddress(address: string): MailServerPreset | undefined {
  const text = address.trim().toLowerCase();
  const at = text.lastIndexOf("@");
  if (at <= 0 || at === text.length - 1) return undefined;
  const domain = text.slice(at + 1);
  return Object.hasOwn(MAIL_PRESETS, domain) ? MAIL_PRESETS[domain] : undefined;
}

/** The form after the address was edited: each server still empty takes the preset's host and port. */
export function fillFromAddress(form: MailAccountForm, email: string): MailAccountForm {
  const preset = mailPresetForAddress(email);
  const next = { ...form, email };
  if (preset && form.imapHost === "") {
    next.imapHost = preset.imapHost;
    next.imapPort = String(preset.imapPort);
  }
  if (preset && form.smtpHost === "") {
    next.smtpHost = preset.smtpHost;
    next.smtpPort = String(preset.smtpPort);
  }
  return next;
}

/** The form after a preset chip: the four server fields overwritten whatever they held. */
export function applyPresetChip(form: MailAccountForm, domain: string): MailAccountForm {
  const preset = mailPresetForAddress(`user@${domain}`);
  if (!preset) return form;
  return {
    ...form,
    imapHost: preset.imapHost,
    imapPort: String(preset.imapPort),
    smtpHost: preset.smtpHost,
    smtpPort: String(preset.smtpPort),
  };
}

/** A port from 1 to 65535: a number that is such an integer, or a text of decimal digits only. */
export function parseMailPort(value: unknown): number | undefined {
  let port: number;
  if (typeof value === "number") port = value;
  else if (typeof value === "string" && /^\d+$/.test(value.trim())) port = Number(value.trim());
  else return undefined;
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : undefined;
}

const isMailHost = (host: string) => MAIL_HOST_PATTERN.test(host);

export function validateMailForm(form: MailAccountForm): MailFormCheck {
  const email = form.email.trim();
  const label = form.label.trim() || email;
  const imapHost = form.imapHost.trim();
  const smtpHost = form.smtpHost.trim();
  const imapPort = parseMailPort(form.imapPort);
  const smtpPort = parseMailPort(form.smtpPort);
  const appPassword = form.appPassword.trim();
  const errors: MailFieldErrors = {};
  if (!EMAIL_PATTERN.test(email)) errors.email = MAIL_MESSAGES.email;
  if (!isMailHost(imapHost)) errors.imapHost = MAIL_MESSAGES.imapHost;
  if (imapPort === undefined) errors.imapPort = MAIL_MESSAGES.imapPort;
  if (!isMailHost(smtpHost)) errors.smtpHost = MAIL_MESSAGES.smtpHost;
  if (smtpPort === undefined) errors.smtpPort = MAIL_MESSAGES.smtpPort;
  if (appPassword.length < 4) errors.appPassword = MAIL_MESSAGES.appPassword;
  if (imapPort === undefined || smtpPort === undefined || Object.keys(errors).length > 0) return { valid: false, errors };
  return { valid: true, form: { email, label, imapHost, imapPort, smtpHost, smtpPort, appPassword } };
}
