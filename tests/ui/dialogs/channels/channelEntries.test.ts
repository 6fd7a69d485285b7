import { describe, expect, it } from "vitest";
import {
  PHONE_MESSAGE,
  approvalHint,
  channelStatusBadge,
  channelTabEntries,
  formatPairingCode8,
  isTelegramLoginLink,
  normalizePhoneNumber,
  telegramLoginLink,
  type ChannelEntry,
} from "../../../../ui/dialogs/channels/channelEntries";

describe("the status badge", () => {
  it.each([
    ["connected", "tone-ok", "Подключён"],
    ["pending_qr", "tone-accent", "Ожидает QR"],
    ["pending_2fa", "tone-caution", "Требуется 2FA"],
    ["error", "tone-warn", "Ошибка"],
    ["disconnected", null, "Отключён"],
    ["ok", null, "Отключён"],
    [undefined, null, "Отключён"],
  ])("%j reads %j %j", (status, tone, label) => {
    expect(channelStatusBadge(status)).toEqual({ tone, label });
  });

  it("has a hint for each known approval mode and none for another", () => {
    expect(approvalHint("voice")).toBe("Подтверждение во время Live Voice");
    expect(approvalHint("sms")).toBe("");
  });
});

describe("the entries each tab shows", () => {
  const entry = (id: string, kind: ChannelEntry["kind"], status: ChannelEntry["status"] = "connected"): ChannelEntry => ({ id, label: id, kind, status });

  it("lists every mailbox in order and takes the first Telegram and WhatsApp entry, a reported channel before a pending login", () => {
    const accounts = [
      entry("m2", "mail"),
      entry("tg-channel", "telegram", "error"),
      entry("m1", "mail"),
      entry("wa-login", "whatsapp", "pending_qr"),
      entry("login-7", "telegram", "pending_qr"),
      entry("wa-2", "whatsapp"),
    ];
    const picked = channelTabEntries(accounts);
    expect(picked.mail.map((item) => item.id)).toEqual(["m2", "m1"]);
    expect(picked.telegram?.id).toBe("tg-channel");
    expect(picked.whatsapp?.id).toBe("wa-login");
    expect(channelTabEntries([])).toEqual({ mail: [], telegram: undefined, whatsapp: undefined });
  });
});

describe("the Telegram login link", () => {
  it.each([
    ["tg://login?token=AbC-_09", true],
    ["tg://login?token=AbC==", true],
    ["tg://login?token=AbC===", false],
    ["tg://login?token=", false],
    ["tg://login?token=a=b", false],
    ["tg://login?token=abc&x=1", false],
    ["tg://login?token=abc ", false],
    ["tg://login?token=abc\n", false],
    ["TG://login?token=abc", false],
    ["tg://resolve?token=abc", false],
    ["tg://login?tok=abc", false],
    ["https://t.me/login?token=abc", false],
    ["javascript:alert(1)//tg://login?token=abc", false],
  ])("%j is a login link: %j", (text, valid) => {
    expect(isTelegramLoginLink(text)).toBe(valid);
  });

  it("takes the deep link when valid, else the QR text when valid", () => {
    const login = (deepLink?: string, qrText?: string): ChannelEntry => ({
      id: "l",
      label: "Telegram",
      kind: "telegram",
      status: "pending_qr",
      deepLink,
      qrText,
    });
    expect(telegramLoginLink(login("tg://login?token=A", "tg://login?token=B"))).toBe("tg://login?token=A");
    expect(telegramLoginLink(login("https://t.me/x", "tg://login?token=B"))).toBe("tg://login?token=B");
    expect(telegramLoginLink(login("https://t.me/x", "https://t.me/y"))).toBeUndefined();
    expect(telegramLoginLink(undefined)).toBeUndefined();
  });
});

describe("the WhatsApp phone number and pairing code", () => {
  it.each([
    ["8 (999) 123-45-67", "+79991234567"],
    ["+7 999 123-45-67", "+79991234567"],
    ["89991234567", "+79991234567"],
    ["+44 20 7946 0958", "+442079460958"],
    ["380 44 123 4567 8", "+3804412345678"],
    ["0049 30 1234567", "+0049301234567"],
    ["1234567890", "+1234567890"],
    ["123456789012345", "+123456789012345"],
  ])("%j becomes %j", (input, phone) => {
    expect(normalizePhoneNumber(input)).toEqual({ valid: true, phone });
  });

  it.each(["+7 999 123 45", "1234567890123456", "", "+7", "телефон"])("%j is refused", (input) => {
    expect(normalizePhoneNumber(input)).toEqual({ valid: false, message: PHONE_MESSAGE });
  });

  it.each([
    ["k7qd2m9x", "K7QD-2M9X"],
    ["K7QD-2M9X", "K7QD-2M9X"],
    [" ab cd ef gh ij ", "ABCD-EFGH"],
    ["abcde", "ABCD-E"],
    ["abcd", "ABCD"],
    ["ab", "AB"],
    ["ёжик-12", "12"],
    ["", ""],
  ])("%j shows as %j", (code, shown) => {
    expect(formatPairingCode8(code)).toBe(shown);
  });
});
