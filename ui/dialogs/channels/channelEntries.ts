// What the channels drawer reads of an agent's channels, and the small rules its tabs share: the
// approval modes, the status badge, which entries each tab shows, the Telegram login link, the
// WhatsApp phone number and pairing code.
import type { ChannelAccount } from "../../state/agents/controllerTables";

/** One channel entry as the drawer reads it (the agent's approval mode comes on its own). */
export type ChannelEntry = Omit<ChannelAccount, "approvalMode">;

export type ApprovalModeId = "chat" | "voice" | "always";

export const APPROVAL_MODES: readonly { id: ApprovalModeId; label: string; hint: string }[] = [
  { id: "chat", label: "В чате", hint: "Подтверждение карточкой в диалоге" },
  { id: "voice", label: "Голосом", hint: "Подтверждение во время Live Voice" },
  { id: "always", label: "Всегда спрашивать", hint: "Запрашивать подтверждение перед каждой отправкой" },
];

export const approvalHint = (mode: string): string => APPROVAL_MODES.find((entry) => entry.id === mode)?.hint ?? "";

export interface StatusBadge {
  tone: "tone-ok" | "tone-accent" | "tone-caution" | "tone-warn" | null;
  label: string;
}

export function channelStatusBadge(status: string | undefined): StatusBadge {
  switch (status) {
    case "connected":
      return { tone: "tone-ok", label: "Подключён" };
    case "pending_qr":
      return { tone: "tone-accent", label: "Ожидает QR" };
    case "pending_2fa":
      return { tone: "tone-caution", label: "Требуется 2FA" };
    case "error":
      return { tone: "tone-warn", label: "Ошибка" };
    default:
      return { tone: null, label: "Отключён" };
  }
}

export interface ChannelTabEntries {
  mail: ChannelEntry[];
  telegram: ChannelEntry | undefined;
  whatsapp: ChannelEntry | undefined;
}

/** Every mailbox in list order, and the first Telegram and WhatsApp entry: a channel the agent
 *  reports stands before, and so wins over, a pending login of the same kind. */
export function channelTabEntries(accounts: readonly ChannelEntry[]): ChannelTabEntries {
  return {
    mail: accounts.filter((entry) => entry.kind === "mail"),
    telegram: accounts.find((entry) => entry.kind === "telegram"),
    whatsapp: accounts.find((entry) => entry.kind === "whatsapp"),
  };
}

const TELEGRAM_LOGIN_LINK = /^tg:\/\/login\?token=[A-Za-z0-9_-]+={0,2}$/;

export const isTelegramLoginLink = (text: unknown): text is string => typeof text === "string" && TELEGRAM_LOGIN_LINK.test(text);

/** The entry's link that may be opened: its deep link when valid, else its QR text when valid. */
export function telegramLoginLink(entry: ChannelEntry | undefined): string | undefined {
  if (isTelegramLoginLink(entry?.deepLink)) return entry.deepLink;
  if (isTelegramLoginLink(entry?.qrText)) return entry.qrText;
  return undefined;
}

export const PHONE_MESSAGE = "Введите номер в международном формате, например +7 999 123-45-67";

export type PhoneCheck = { valid: true; phone: string } | { valid: false; message: string };

/** "+" and the number's 10 to 15 digits; a national 11-digit number starting with 8 becomes +7. */
export function normalizePhoneNumber(input: string): PhoneCheck {
  const digits = input.replace(/\D/g, "");
  if (digits.length < 10 || digits.length > 15) return { valid: false, message: PHONE_MESSAGE };
  const international = digits.length === 11 && digits.startsWith("8") ? `7${digits.slice(1)}` : digits;
  return { valid: true, phone: `+${international}` };
}

/** At most eight letters and digits, upper-cased, with a dash after the fourth when more follow. */
export function formatPairingCode8(code: string): string {
  const kept = code
    .replace(/[^A-Za-z0-9]/g, "")
    .toUpperCase()
    .slice(0, 8);
  return kept.length > 4 ? `${kept.slice(0, 4)}-${kept.slice(4)}` : kept;
}
