// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChannelEntry } from "../../../../ui/dialogs/channels/channelEntries";
import { ChannelsDrawer, type ChannelsDrawerProps } from "../../../../ui/dialogs/channels/ChannelsDrawer";
import { INSECURE_TRANSPORT_MESSAGE } from "../../../../ui/dialogs/channels/sendFailure";
import { OPEN_TELEGRAM_FAILED } from "../../../../ui/dialogs/channels/TelegramTab";
import { HostContext } from "../../../../ui/kit/hostContext";
import { hostWith } from "../../../support/pageHost";

const copyText = vi.fn<(text: string) => Promise<boolean>>();
const copyingHost = hostWith({ copyText });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
  copyText.mockReset();
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function baseProps(): ChannelsDrawerProps {
  return {
    open: true,
    onClose: vi.fn(),
    accounts: [],
    approvalMode: "chat",
    onChangeApprovalMode: vi.fn(),
    onAddMailAccount: vi.fn(async () => undefined),
    onTestMailAccount: vi.fn(),
    onRemoveAccount: vi.fn(),
    onStartTelegramLogin: vi.fn(),
    onSubmitTelegram2fa: vi.fn(async () => undefined),
    onStartWhatsAppQr: vi.fn(),
    onRequestWhatsAppCode: vi.fn(async () => undefined),
  };
}

let current: ChannelsDrawerProps;
function render(changes: Partial<ChannelsDrawerProps> = {}): ChannelsDrawerProps {
  current = { ...(current ?? baseProps()), ...changes };
  act(() =>
    root.render(
      <HostContext.Provider value={copyingHost}>
        <ChannelsDrawer {...current} />
      </HostContext.Provider>,
    ),
  );
  return current;
}
beforeEach(() => {
  current = baseProps();
});

const $ = <T extends Element = HTMLElement>(selector: string) => container.querySelector<T>(selector);
const button = (text: string) => [...container.querySelectorAll<HTMLButtonElement>("button")].find((item) => item.textContent?.trim() === text);
const click = (target: Element | null | undefined) => act(() => (target as HTMLElement).click());
const fieldError = (id: string) => $(`#${id}`)?.closest(".orv-ps-field")?.querySelector(".orv-ps-field-error")?.textContent;

function type(id: string, text: string): void {
  const input = $<HTMLInputElement>(`#${id}`) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  act(() => {
    setter?.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const value = (id: string) => $<HTMLInputElement>(`#${id}`)?.value;

function deferred() {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<void>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}
const settle = () => act(async () => undefined);

const tab = (name: string) => click([...container.querySelectorAll('[role="tab"]')].find((item) => item.textContent?.includes(name)));
const mailbox = (id: string, status: ChannelEntry["status"] = "connected"): ChannelEntry => ({ id, label: `${id}@example.org`, kind: "mail", status });

describe("the mail form", () => {
  function fillValid() {
    type("orv-mail-email", "Ivan@Gmail.com");
    type("orv-mail-app-password", " abcd efgh ");
  }

  it("hands the normalised mailbox over, then empties and hides the form and announces it", async () => {
    const props = render({ accounts: [mailbox("m1")] });
    expect($("form")).toBeNull();
    click(button("Добавить ящик"));
    fillValid();
    click(button("Сохранить ящик"));
    await settle();
    expect(props.onAddMailAccount).toHaveBeenCalledWith({
      email: "Ivan@Gmail.com",
      label: "Ivan@Gmail.com",
      imapHost: "imap.gmail.com",
      imapPort: 993,
      smtpHost: "smtp.gmail.com",
      smtpPort: 465,
      appPassword: "abcd efgh",
    });
    expect($("form")).toBeNull();
    expect($(".orv-ps-alert.is-ok")?.textContent).toBe("Ящик Ivan@Gmail.com добавлен.");
    click(button("Добавить ящик"));
    expect([value("orv-mail-email"), value("orv-mail-imap-port"), value("orv-mail-smtp-port")]).toEqual(["", "993", "465"]);
  });

  it("keeps the form on screen, empty, while no mailbox is listed yet", async () => {
    render();
    fillValid();
    click(button("Сохранить ящик"));
    await settle();
    expect(value("orv-mail-email")).toBe("");
    expect($(".orv-ps-alert.is-ok")?.textContent).toContain("добавлен");
  });

  it.each([
    ["insecure_transport", INSECURE_TRANSPORT_MESSAGE],
    ["not_connected", undefined],
    ["Агент не подключён", undefined],
  ])("a refusal %j keeps what was typed and announces nothing", async (refusal, alert) => {
    const pending = deferred();
    const props = render({ onAddMailAccount: vi.fn(() => pending.promise) });
    fillValid();
    click(button("Сохранить ящик"));
    expect(button("Сохранить ящик")?.disabled).toBe(true);
    pending.reject(new Error(refusal));
    await settle();
    expect(props.onAddMailAccount).toHaveBeenCalledTimes(1);
    expect(button("Сохранить ящик")?.disabled).toBe(false);
    expect([value("orv-mail-email"), value("orv-mail-imap-host"), value("orv-mail-app-password")]).toEqual(["Ivan@Gmail.com", "imap.gmail.com", " abcd efgh "]);
    expect($(".orv-ps-alert.is-ok")).toBeNull();
    expect($(".orv-ps-alert.is-error")?.textContent).toBe(alert);
    const logged = JSON.stringify(consoleError.mock.calls);
    expect(logged).toContain(refusal);
    expect(logged).not.toMatch(/abcd|Gmail/);
  });

  it("shows every message under its field, clears one by editing that field, and a chip clears none", () => {
    const props = render();
    click(button("Сохранить ящик"));
    expect(props.onAddMailAccount).not.toHaveBeenCalled();
    expect(fieldError("orv-mail-email")).toBe("Введите корректный адрес электронной почты");
    expect(fieldError("orv-mail-imap-host")).toContain("imap.yandex.ru");
    expect(fieldError("orv-mail-app-password")).toContain("минимум 4");
    click(button("yandex"));
    expect(value("orv-mail-imap-host")).toBe("imap.yandex.ru");
    expect(fieldError("orv-mail-imap-host")).toContain("IMAP-хост");
    type("orv-mail-label", "Работа");
    expect(fieldError("orv-mail-email")).toBeDefined();
    type("orv-mail-email", "a@ya.ru");
    expect(fieldError("orv-mail-email")).toBeUndefined();
    expect(value("orv-mail-imap-host")).toBe("imap.yandex.ru");
    type("orv-mail-imap-port", "99999");
    type("orv-mail-imap-host", "imap.example.org");
    expect(fieldError("orv-mail-imap-host")).toBeUndefined();
    expect(fieldError("orv-mail-smtp-host")).toContain("SMTP-хост");
    click(button("Сохранить ящик"));
    expect(fieldError("orv-mail-imap-port")).toBe("Порт IMAP должен быть от 1 до 65535");
    expect(fieldError("orv-mail-smtp-host")).toBeUndefined();
  });

  it("tests and removes a listed mailbox by its id; a throwing request changes nothing", () => {
    const props = render({
      accounts: [mailbox("m1"), mailbox("m2", "error")],
      onRemoveAccount: vi.fn(() => {
        throw new Error("invalid_channel_id");
      }),
    });
    expect($('[role="tab"][aria-selected="true"]')?.textContent).toBe("Почта (2)");
    const second = container.querySelectorAll(".orv-ch-mailbox")[1] as HTMLElement;
    click([...second.querySelectorAll("button")].find((item) => item.textContent === "Проверить связь"));
    click([...second.querySelectorAll("button")].find((item) => item.textContent === "Удалить"));
    expect(props.onTestMailAccount).toHaveBeenCalledWith("m2");
    expect(props.onRemoveAccount).toHaveBeenCalledWith("m2");
    expect(container.querySelectorAll(".orv-ch-mailbox")).toHaveLength(2);
    expect(second.querySelector(".orv-ps-badge")?.className).toContain("tone-warn");
  });
});

describe("the approval control", () => {
  it("asks for a mode, even the active one, and moves only with its input", () => {
    const props = render();
    const checked = () => $('[role="radio"][aria-checked="true"]')?.textContent;
    expect(checked()).toBe("В чате");
    click(button("Голосом"));
    click(button("В чате"));
    expect(vi.mocked(props.onChangeApprovalMode).mock.calls).toEqual([["voice"], ["chat"]]);
    expect(checked()).toBe("В чате");
    render({ approvalMode: "always" });
    expect(checked()).toBe("Всегда спрашивать");
    expect($(".orv-ch-approval .orv-ps-muted")?.textContent).toBe("Запрашивать подтверждение перед каждой отправкой");
    render({ approvalMode: "sms" });
    expect(checked()).toBeUndefined();
    expect($(".orv-ch-approval .orv-ps-muted")?.textContent).toBe("");
  });
});

describe("the Telegram tab", () => {
  const login = (status: ChannelEntry["status"], link = "tg://login?token=abc_DEF-1=="): ChannelEntry => ({
    id: "login-1",
    label: "Telegram",
    kind: "telegram",
    status,
    qrText: link,
    deepLink: link,
  });

  it("sends the cloud password as typed, busy until done, and empties the field after", async () => {
    const pending = deferred();
    const props = render({ accounts: [login("pending_2fa")], onSubmitTelegram2fa: vi.fn(() => pending.promise), initialTab: "telegram" });
    const submit = () => button("Подтвердить 2FA") as HTMLButtonElement;
    type("orv-tg-2fa-input", "   ");
    expect(submit().disabled).toBe(true);
    type("orv-tg-2fa-input", " пароль ");
    click(submit());
    expect(props.onSubmitTelegram2fa).toHaveBeenCalledWith("login-1", " пароль ");
    expect(submit().disabled).toBe(true);
    pending.resolve();
    await settle();
    expect(value("orv-tg-2fa-input")).toBe("");
  });

  it("keeps the password when the verify cannot be sent, and says why when the session is plaintext", async () => {
    render({
      accounts: [login("pending_2fa")],
      onSubmitTelegram2fa: vi.fn(async () => {
        throw new Error("insecure_transport");
      }),
      initialTab: "telegram",
    });
    type("orv-tg-2fa-input", "secret");
    click(button("Подтвердить 2FA"));
    await settle();
    expect(value("orv-tg-2fa-input")).toBe("secret");
    expect(button("Подтвердить 2FA")?.disabled).toBe(false);
    expect($('[role="alert"]')?.textContent).toBe(INSECURE_TRANSPORT_MESSAGE);
    expect(JSON.stringify(consoleError.mock.calls)).not.toContain("secret");
  });

  it("offers the open button only for a login link, and opens it through the owner when one is given", async () => {
    const onOpenExternalUrl = vi.fn(async () => undefined);
    render({ accounts: [login("pending_qr", "https://t.me/login?token=abc")], initialTab: "telegram", onOpenExternalUrl });
    expect($('[aria-label="QR-код для входа в Telegram"]')).not.toBeNull();
    expect(button("Открыть в Telegram Desktop")).toBeUndefined();
    expect(button("Обновить QR / ссылку")).toBeDefined();
    render({ accounts: [login("pending_qr")] });
    click(button("Открыть в Telegram Desktop"));
    await settle();
    expect(onOpenExternalUrl).toHaveBeenCalledWith("tg://login?token=abc_DEF-1==");
  });

  it("opens the link in a new window without an owner, and asks for the QR code when that throws", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    render({ accounts: [login("pending_qr")], initialTab: "telegram" });
    click(button("Открыть в Telegram Desktop"));
    await settle();
    expect(open).toHaveBeenCalledWith("tg://login?token=abc_DEF-1==", "_blank", "noopener,noreferrer");
    expect($('[role="alert"]')).toBeNull();
    open.mockImplementation(() => {
      throw new Error("blocked");
    });
    click(button("Открыть в Telegram Desktop"));
    await settle();
    expect($('[role="alert"]')?.textContent).toBe(OPEN_TELEGRAM_FAILED);
  });

  it("follows the agent's steps: login, QR, 2FA, connected", () => {
    const props = render({ initialTab: "telegram" });
    click(button("Начать вход в Telegram"));
    expect(props.onStartTelegramLogin).toHaveBeenCalledTimes(1);
    expect($(".orv-ps-badge")?.textContent).toBe("Отключён");
    render({ accounts: [login("pending_qr")] });
    expect($(".orv-ps-badge")?.textContent).toBe("Ожидает QR");
    render({ accounts: [login("pending_2fa")] });
    expect(document.activeElement?.id).toBe("orv-tg-2fa-input");
    render({ accounts: [{ id: "tg-1", label: "@ivan", kind: "telegram", status: "connected" }, login("pending_qr")] });
    expect($(".orv-ps-card")?.textContent).toContain("Аккаунт @ivan активен.");
    click(button("Отключить Telegram"));
    expect(props.onRemoveAccount).toHaveBeenCalledWith("tg-1");
  });
});

describe("the WhatsApp tab", () => {
  const pairing = (fields: Partial<ChannelEntry>): ChannelEntry => ({ id: "wa-login", label: "WhatsApp", kind: "whatsapp", status: "pending_qr", ...fields });

  it("checks the number, sends it normalised, busy until done, and keeps what was typed", async () => {
    const pending = deferred();
    const props = render({ initialTab: "whatsapp", onRequestWhatsAppCode: vi.fn(() => pending.promise) });
    tab("WhatsApp");
    click(button("8-значный код по номеру"));
    expect(value("orv-wa-phone-input")).toBe("+7");
    click(button("Получить 8-значный код"));
    expect(fieldError("orv-wa-phone-input")).toContain("международном формате");
    expect(props.onRequestWhatsAppCode).not.toHaveBeenCalled();
    type("orv-wa-phone-input", "8 (999) 123-45-67");
    expect(fieldError("orv-wa-phone-input")).toBeUndefined();
    click(button("Получить 8-значный код"));
    expect(props.onRequestWhatsAppCode).toHaveBeenCalledWith("+79991234567");
    expect(button("Получить 8-значный код")?.disabled).toBe(true);
    pending.reject(new Error("not_connected"));
    await settle();
    expect(button("Получить 8-значный код")?.disabled).toBe(false);
    expect(value("orv-wa-phone-input")).toBe("8 (999) 123-45-67");
    expect(fieldError("orv-wa-phone-input")).toBeUndefined();
  });

  it("switches to the code view when a code arrives or changes, also while the drawer is closed", () => {
    render({ initialTab: "whatsapp", accounts: [pairing({ qrText: "2@abc" })] });
    expect($('[aria-label="QR-код для входа в WhatsApp"]')).not.toBeNull();
    render({ accounts: [pairing({ code8: "abcd1234" })] });
    expect($(".orv-wa-code-display")?.textContent).toBe("ABCD-1234");
    click(button("QR-код"));
    render({ accounts: [pairing({ code8: "abcd1234", qrText: "2@abc" })] });
    expect($(".orv-wa-code-display")).toBeNull();
    render({ open: false, accounts: [pairing({ code8: "wxyz9876" })] });
    render({ open: true });
    expect($(".orv-wa-code-display")?.textContent).toBe("WXYZ-9876");
  });

  it("copies the code with its dash and confirms for 1800 ms; a failed copy confirms nothing", async () => {
    vi.useFakeTimers();
    copyText.mockResolvedValue(true);
    render({ initialTab: "whatsapp", accounts: [pairing({ code8: "k7qd2m9x" })] });
    click(button("Копировать"));
    await settle();
    expect(copyText).toHaveBeenCalledWith("K7QD-2M9X");
    expect(button("Скопировано")).toBeDefined();
    act(() => {
      vi.advanceTimersByTime(1799);
    });
    expect(button("Скопировано")).toBeDefined();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(button("Копировать")).toBeDefined();
    copyText.mockResolvedValue(false);
    click(button("Копировать"));
    await settle();
    expect(button("Скопировано")).toBeUndefined();
  });
});

describe("the drawer", () => {
  it("closes on Escape, even from an input, and on the backdrop but not inside the panel", () => {
    const props = render();
    const input = $<HTMLInputElement>("#orv-mail-email") as HTMLInputElement;
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => {
      input.dispatchEvent(escape);
    });
    expect(escape.defaultPrevented).toBe(true);
    click($(".orv-ps-drawer"));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    click($(".orv-ps-drawer-backdrop"));
    expect(props.onClose).toHaveBeenCalledTimes(2);
    render({ open: false });
    expect(container.innerHTML).toBe("");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  it("keeps its tab and forms while closed and starts afresh when mounted again", () => {
    render();
    type("orv-mail-email", "a@b.co");
    tab("WhatsApp");
    click(button("8-значный код по номеру"));
    type("orv-wa-phone-input", "+44");
    render({ open: false });
    render({ open: true });
    expect(value("orv-wa-phone-input")).toBe("+44");
    tab("Почта");
    expect(value("orv-mail-email")).toBe("a@b.co");
    act(() => root.unmount());
    root = createRoot(container);
    render();
    expect($('[role="tab"][aria-selected="true"]')?.textContent).toBe("Почта (0)");
    expect(value("orv-mail-email")).toBe("");
  });
});
