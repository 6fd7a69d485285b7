import { describe, expect, it } from "vitest";
import {
  EMPTY_MAIL_FORM,
  MAIL_MESSAGES,
  MAIL_PRESETS,
  PRESET_CHIP_DOMAINS,
  applyPresetChip,
  fillFromAddress,
  mailPresetForAddress,
  parseMailPort,
  presetChipText,
  validateMailForm,
  type MailAccountForm,
} from "../../../../ui/dialogs/channels/mailForm";

const VALID: MailAccountForm = {
  email: "ivan@example.org",
  label: "",
  imapHost: "imap.example.org",
  imapPort: "993",
  smtpHost: "smtp.example.org",
  smtpPort: "465",
  appPassword: "abcd",
};

describe("the preset for an address", () => {
  it.each([
    ["ivan@gmail.com", "imap.gmail.com"],
    ["  IVAN@Yandex.RU ", "imap.yandex.ru"],
    ["ivan@ya.ru", "imap.yandex.ru"],
    ["a@b@mail.ru", "imap.mail.ru"],
    ["ivan@icloud.com", "imap.mail.me.com"],
    ["ivan@mx.gmail.com", undefined],
    ["ivan@gmail.com.evil", undefined],
    ["ivan@", undefined],
    ["@gmail.com", undefined],
    ["gmail.com", undefined],
    ["ivan@constructor", undefined],
    ["ivan@__proto__", undefined],
  ])("%j gives %j", (address, imapHost) => {
    expect(mailPresetForAddress(address)?.imapHost).toBe(imapHost);
  });

  it("offers four chips read up to the first dot, each of a preset", () => {
    expect(PRESET_CHIP_DOMAINS.map(presetChipText)).toEqual(["gmail", "yandex", "mail", "icloud"]);
    for (const domain of PRESET_CHIP_DOMAINS) expect(MAIL_PRESETS[domain]).toBeDefined();
  });
});

describe("the fill from the address", () => {
  it("fills only the servers still empty, the host alone deciding for its port", () => {
    const typedSmtp = { ...EMPTY_MAIL_FORM, smtpHost: "smtp.own.host", smtpPort: "2525" };
    expect(fillFromAddress(typedSmtp, "Ivan@Outlook.com")).toEqual({
      ...typedSmtp,
      email: "Ivan@Outlook.com",
      imapHost: "outlook.office365.com",
      imapPort: "993",
    });
    const emptyHostOddPort = { ...EMPTY_MAIL_FORM, smtpPort: "25" };
    expect(fillFromAddress(emptyHostOddPort, "a@icloud.com")).toMatchObject({ smtpHost: "smtp.mail.me.com", smtpPort: "587" });
  });

  it("keeps a host once filled, even by white space, and keeps the address untrimmed", () => {
    const blankHosts = { ...EMPTY_MAIL_FORM, imapHost: " ", smtpHost: " " };
    expect(fillFromAddress(blankHosts, " a@gmail.com ")).toEqual({ ...blankHosts, email: " a@gmail.com " });
    const filled = fillFromAddress(EMPTY_MAIL_FORM, "a@gmail.com");
    expect(fillFromAddress(filled, "a@mail.ru")).toMatchObject({ imapHost: "imap.gmail.com", smtpHost: "smtp.gmail.com" });
  });

  it("lets a chip overwrite hand-typed servers and nothing else", () => {
    const typed = { ...VALID, label: "Работа" };
    expect(applyPresetChip(typed, "icloud.com")).toEqual({
      ...typed,
      imapHost: "imap.mail.me.com",
      imapPort: "993",
      smtpHost: "smtp.mail.me.com",
      smtpPort: "587",
    });
  });
});

describe("the port rule", () => {
  it.each([
    ["993", 993],
    [" 25 ", 25],
    ["0993", 993],
    ["65535", 65535],
    ["1", 1],
    [587, 587],
    ["", undefined],
    ["0", undefined],
    ["65536", undefined],
    ["1e3", undefined],
    ["-1", undefined],
    ["12.5", undefined],
    ["+25", undefined],
    ["٣", undefined],
    [12.5, undefined],
    [0, undefined],
    [NaN, undefined],
    [null, undefined],
  ])("%j gives %j", (value, port) => {
    expect(parseMailPort(value)).toBe(port);
  });
});

describe("the mail form check", () => {
  it("hands on the trimmed form, the label defaulting to the address and the ports as numbers", () => {
    const check = validateMailForm({
      ...VALID,
      email: " ivan@example.org ",
      imapHost: " imap.example.org ",
      imapPort: " 0993",
      appPassword: "  abcd  ",
    });
    expect(check).toEqual({
      valid: true,
      form: {
        email: "ivan@example.org",
        label: "ivan@example.org",
        imapHost: "imap.example.org",
        imapPort: 993,
        smtpHost: "smtp.example.org",
        smtpPort: 465,
        appPassword: "abcd",
      },
    });
  });

  it("names every failing field at once", () => {
    expect(validateMailForm(EMPTY_MAIL_FORM)).toEqual({
      valid: false,
      errors: { email: MAIL_MESSAGES.email, imapHost: MAIL_MESSAGES.imapHost, smtpHost: MAIL_MESSAGES.smtpHost, appPassword: MAIL_MESSAGES.appPassword },
    });
    expect(validateMailForm({ ...VALID, imapPort: "0", smtpPort: "x", appPassword: " abc " })).toEqual({
      valid: false,
      errors: { imapPort: MAIL_MESSAGES.imapPort, smtpPort: MAIL_MESSAGES.smtpPort, appPassword: MAIL_MESSAGES.appPassword },
    });
  });

  it.each([
    ["a@b.co", true],
    ["a.b@c.d.ru", true],
    ["a@b.c.d", true],
    ["a@b.c", false],
    ["a@@b.co", false],
    ["a b@c.co", false],
    ["@b.co", false],
    ["a@.co", false],
    ["a@b", false],
  ])("the address %j passes: %j", (email, passes) => {
    const check = validateMailForm({ ...VALID, email });
    expect(check.valid ? undefined : check.errors.email).toBe(passes ? undefined : MAIL_MESSAGES.email);
  });

  it.each([
    ["localhost", true],
    ["LOCALHOST", false],
    ["mailserver", false],
    ["imap.example.c", false],
    ["imap.example.c0m", false],
    ["IMAP.Example.ORG", true],
    ["10.0.0.1", true],
    ["999.999.999.999", true],
    ["10.0.1", false],
    ["-imap.example.org", false],
    ["imap-.example.org", false],
    ["mail.my-host.org", true],
    [`${"a".repeat(63)}.org`, true],
    [`${"a".repeat(64)}.org`, false],
    [`${"abcdefghi.".repeat(25)}abcd`, false],
    [`${"abcdefghi.".repeat(25)}abc`, true],
    [`${"abcdefghi.".repeat(24)}abcdefghijk`, true],
  ])("the host %j passes: %j", (host, passes) => {
    const check = validateMailForm({ ...VALID, imapHost: host, smtpHost: host });
    const errors = check.valid ? {} : check.errors;
    expect([errors.imapHost, errors.smtpHost]).toEqual(passes ? [undefined, undefined] : [MAIL_MESSAGES.imapHost, MAIL_MESSAGES.smtpHost]);
  });
});
