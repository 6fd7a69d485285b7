// The fake agent's outside channels, scriptable by tests: saved mailboxes with a test result each,
// the approval mode, a Telegram login (QR step with a login link, a cloud-password step after a
// number of polls, connected after the right password) and a WhatsApp pairing by QR or by code.
// Every channel request is answered with the whole state as a "channels_result". State is the
// agent's, shared by all of its sessions.
import { randomBytes } from "node:crypto";
import type { Frame } from "./agentSession";

export interface PeerMailbox {
  id: string;
  label: string;
  email: string;
  enabled: boolean;
  status: "ok" | "error" | "unknown";
  last_error?: string;
  /** What the desktop sent, for tests to compare; never reported back. */
  saved: Frame;
}

interface TelegramLogin {
  loginId: string;
  step: "qr" | "2fa";
  qrUrl: string;
  polls: number;
}

interface ReportedChannel {
  id: string;
  label: string;
  kind: string;
  enabled: boolean;
  status: string;
}

const CHANNEL_REQUESTS = new Set([
  "channels_list",
  "channel_approval_mode_set",
  "channel_mail_save",
  "channel_mail_test",
  "channel_remove",
  "channel_tg_qr_start",
  "channel_tg_qr_poll",
  "channel_tg_verify",
  "channel_wa_start",
]);

const token = (bytes: number) => randomBytes(bytes).toString("base64url");

export class AgentChannels {
  approvalMode = "chat";
  readonly mailboxes: PeerMailbox[] = [];
  /** A mailbox's test fails with this text when its address is listed here. */
  readonly mailTestErrors = new Map<string, string>();
  /** Polls of a QR login before it asks for the cloud password; null keeps it at the QR step. */
  telegramPollsBefore2fa: number | null = 2;
  /** The cloud password that completes a Telegram login. */
  telegramPassword = "correct horse";
  telegram: ReportedChannel | null = null;
  telegramLogin: TelegramLogin | null = null;
  whatsapp: ReportedChannel | null = null;
  whatsappPairing: { qr?: string; pairing_code?: string } | null = null;
  /** Reported with every list: a channel of a kind the desktop does not manage. */
  foreignChannel: ReportedChannel | null = null;
  /** Every channel request received, in order. */
  readonly requests: Frame[] = [];
  private nextId = 1;

  /** The "channels_result" for a request, or null when the frame is not a channel request. */
  answer(frame: Frame): Frame | null {
    const type = String(frame.t);
    if (!CHANNEL_REQUESTS.has(type)) return null;
    this.requests.push(frame);
    switch (type) {
      case "channel_approval_mode_set":
        if (["chat", "voice", "always"].includes(String(frame.mode))) this.approvalMode = String(frame.mode);
        break;
      case "channel_mail_save":
        this.saveMailbox(frame);
        break;
      case "channel_mail_test":
        this.testMailbox(String(frame.id));
        break;
      case "channel_remove":
        this.remove(String(frame.id));
        break;
      case "channel_tg_qr_start":
        this.telegramLogin = { loginId: `tg-login-${this.nextId++}`, step: "qr", qrUrl: `tg://login?token=${token(24)}`, polls: 0 };
        break;
      case "channel_tg_qr_poll":
        this.pollTelegram(String(frame.login_id));
        break;
      case "channel_tg_verify":
        this.verifyTelegram(String(frame.login_id), frame.password);
        break;
      case "channel_wa_start":
        this.startWhatsApp(frame);
        break;
    }
    return this.result(frame.req);
  }

  /** The whole state as the agent reports it; also for pushing an unasked update. */
  result(req?: unknown): Frame {
    const channels: Frame[] = this.mailboxes.map(({ saved: _saved, ...reported }) => ({ ...reported, kind: "mail" }));
    for (const channel of [this.telegram, this.whatsapp, this.foreignChannel]) if (channel) channels.push({ ...channel });
    const frame: Frame = { t: "channels_result", send_approval_mode: this.approvalMode, channels };
    if (req !== undefined) frame.req = req;
    if (this.telegramLogin) frame.tg_auth = { login_id: this.telegramLogin.loginId, step: this.telegramLogin.step, qr_url: this.telegramLogin.qrUrl };
    if (this.whatsappPairing) frame.wa_pair = { connected: false, channel_id: "wa-pairing", ...this.whatsappPairing };
    return frame;
  }

  /** The phone confirmed the pairing: WhatsApp becomes a connected channel. */
  completeWhatsApp(label = "+7 999 123-45-67"): void {
    this.whatsappPairing = null;
    this.whatsapp = { id: "wa-1", label, kind: "whatsapp", enabled: true, status: "ok" };
  }

  private saveMailbox(frame: Frame): void {
    const email = String(frame.email ?? "");
    if (!email.includes("@") || typeof frame.password !== "string") return;
    this.mailboxes.push({
      id: `mail-${this.nextId++}`,
      label: String(frame.label || email),
      email,
      enabled: true,
      status: "unknown",
      saved: { ...frame },
    });
  }

  private testMailbox(id: string): void {
    const mailbox = this.mailboxes.find((item) => item.id === id);
    if (!mailbox) return;
    const failure = this.mailTestErrors.get(mailbox.email);
    mailbox.status = failure ? "error" : "ok";
    if (failure) mailbox.last_error = failure;
    else delete mailbox.last_error;
  }

  private remove(id: string): void {
    const index = this.mailboxes.findIndex((item) => item.id === id);
    if (index >= 0) this.mailboxes.splice(index, 1);
    if (this.telegram?.id === id) this.telegram = null;
    if (this.telegramLogin?.loginId === id) this.telegramLogin = null;
    if (this.whatsapp?.id === id) this.whatsapp = null;
  }

  private pollTelegram(loginId: string): void {
    const login = this.telegramLogin;
    if (!login || login.loginId !== loginId || login.step !== "qr") return;
    login.polls += 1;
    if (this.telegramPollsBefore2fa !== null && login.polls >= this.telegramPollsBefore2fa) login.step = "2fa";
  }

  private verifyTelegram(loginId: string, password: unknown): void {
    const login = this.telegramLogin;
    if (!login || login.loginId !== loginId || login.step !== "2fa" || password !== this.telegramPassword) return;
    this.telegramLogin = null;
    this.telegram = { id: "tg-1", label: "@orv_tester", kind: "telegram", enabled: true, status: "ok" };
  }

  private startWhatsApp(frame: Frame): void {
    if (frame.mode === "qr") this.whatsappPairing = { qr: `2@${token(48)},${token(32)},${token(32)}` };
    else if (frame.mode === "code" && /^\+\d{10,15}$/.test(String(frame.phone)))
      this.whatsappPairing = { pairing_code: randomBytes(8).toString("hex").slice(0, 8) };
  }
}
