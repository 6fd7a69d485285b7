// The fake agent's channels against the desktop's socket over loopback: every channel request is
// answered with the whole state, passwords arrive sealed, and the Telegram and WhatsApp logins move
// through their steps as a test scripts them.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../ui/connection/protocol/base64";
import type { OrvSocket } from "../../ui/connection/orvSocket";
import { FakeAgent, type AgentSession } from "./agent";
import type { Frame } from "./agentSession";
import { FakeRelay } from "./relay";
import { MemoryConnectionStore, makeSocket, nextEvent, shutDown } from "./harness";

let relay: FakeRelay;
let agent: FakeAgent;
let socket: OrvSocket;
let session: AgentSession;

async function connect(e2e: boolean): Promise<void> {
  const device = agent.addDevice({ e2e });
  const room = `dev-${device.deviceId}`;
  agent.serveRoom(relay.url, room);
  const store = new MemoryConnectionStore({
    deviceId: device.deviceId,
    deviceKey: base64UrlEncode(device.deviceKey),
    e2e,
    server: relay.roomUrl(room),
  });
  socket = makeSocket(store);
  const started = agent.nextSession();
  await socket.connect("Orv Desktop");
  session = await started;
}

beforeEach(async () => {
  relay = await FakeRelay.start();
  agent = new FakeAgent();
});
afterEach(async () => {
  shutDown(socket);
  await agent.stop();
  await relay.stop();
});

/** Sends one request and resolves with the agent's "channels_result" for it. */
async function ask(send: (socket: OrvSocket) => string): Promise<Frame> {
  const answered = nextEvent(socket, (event) => event.type === "channels_result");
  const req = send(socket);
  const event = (await answered) as { frame: Frame };
  expect(event.frame.req).toBe(req);
  return event.frame;
}

describe("the agent's channels over a sealed session", () => {
  beforeEach(() => connect(true));

  it("lists, takes the approval mode, and saves, tests and removes a mailbox that arrived sealed", async () => {
    agent.channels.foreignChannel = { id: "sms-1", label: "SMS", kind: "sms", enabled: true, status: "ok" };
    expect(await ask((s) => s.requestChannels())).toMatchObject({
      send_approval_mode: "chat",
      channels: [{ id: "sms-1", kind: "sms" }],
    });
    expect(await ask((s) => s.setChannelApprovalMode("voice"))).toMatchObject({ send_approval_mode: "voice" });

    const saved = await ask((s) =>
      s.saveMailChannel({
        provider: "custom",
        label: "Работа",
        email: "ivan@example.org",
        password: "app pass",
        imap_host: "imap.example.org",
        imap_port: 993,
        smtp_host: "smtp.example.org",
        smtp_port: 465,
      }),
    );
    const [mailbox] = saved.channels as Frame[];
    const id = String(mailbox?.id);
    expect(mailbox).toEqual({ id: expect.any(String), label: "Работа", email: "ivan@example.org", enabled: true, status: "unknown", kind: "mail" });
    expect(session.received.find(({ frame }) => frame.t === "channel_mail_save")?.sealed).toBe(true);
    expect(agent.channels.mailboxes[0]?.saved).toMatchObject({ password: "app pass", imap_port: 993 });

    agent.channels.mailTestErrors.set("ivan@example.org", "AUTHENTICATIONFAILED");
    expect((await ask((s) => s.testMailChannel({ id })))?.channels).toContainEqual(
      expect.objectContaining({ id, status: "error", last_error: "AUTHENTICATIONFAILED" }),
    );
    agent.channels.mailTestErrors.clear();
    expect((await ask((s) => s.testMailChannel({ id })))?.channels).toContainEqual({
      id,
      label: "Работа",
      email: "ivan@example.org",
      enabled: true,
      status: "ok",
      kind: "mail",
    });
    expect((await ask((s) => s.removeChannel(id))).channels).toEqual([expect.objectContaining({ kind: "sms" })]);
  });

  it("walks a Telegram login from its link through the cloud password to a connected channel", async () => {
    agent.channels.telegramPollsBefore2fa = 2;
    const started = await ask((s) => s.startTelegramQrLogin());
    const auth = started.tg_auth as { login_id: string; step: string; qr_url: string };
    expect(auth.step).toBe("qr");
    expect(auth.qr_url).toMatch(/^tg:\/\/login\?token=[A-Za-z0-9_-]+={0,2}$/);
    expect((await ask((s) => s.pollTelegramQrLogin(auth.login_id))).tg_auth).toMatchObject({ step: "qr" });
    expect((await ask((s) => s.pollTelegramQrLogin(auth.login_id))).tg_auth).toMatchObject({ step: "2fa" });
    const wrong = await ask((s) => s.verifyTelegramLogin({ login_id: auth.login_id, password: "guess" }));
    expect(wrong.tg_auth).toMatchObject({ step: "2fa" });
    const right = await ask((s) => s.verifyTelegramLogin({ login_id: auth.login_id, password: agent.channels.telegramPassword }));
    expect(right.tg_auth).toBeUndefined();
    expect(right.channels).toEqual([{ id: "tg-1", label: "@orv_tester", kind: "telegram", enabled: true, status: "ok" }]);
    expect(session.received.filter(({ frame }) => frame.t === "channel_tg_verify").every(({ sealed }) => sealed)).toBe(true);
  });

  it("pairs WhatsApp by a code for a well-formed number or by a QR text, until the phone confirms", async () => {
    expect((await ask((s) => s.startWhatsAppPairing({ mode: "code", phone: "89991234567" }))).wa_pair).toBeUndefined();
    const coded = await ask((s) => s.startWhatsAppPairing({ mode: "code", phone: "+79991234567" }));
    expect(coded.wa_pair).toEqual({ connected: false, channel_id: "wa-pairing", pairing_code: expect.stringMatching(/^[0-9a-f]{8}$/) });
    const qr = await ask((s) => s.startWhatsAppPairing({ mode: "qr" }));
    expect((qr.wa_pair as { qr: string }).qr).toMatch(/^2@/);
    agent.channels.completeWhatsApp();
    const listed = await ask((s) => s.requestChannels());
    expect(listed.wa_pair).toBeUndefined();
    expect(listed.channels).toEqual([expect.objectContaining({ id: "wa-1", kind: "whatsapp", status: "ok" })]);
  });
});

describe("the agent's channels over a plaintext session", () => {
  beforeEach(async () => {
    agent.behaviour.upgradeV1 = false;
    await connect(false);
  });

  it("never receives a password: the socket refuses the save and sends nothing", async () => {
    expect(() => socket.saveMailChannel({ email: "ivan@example.org", password: "app pass" })).toThrow("insecure_transport");
    await ask((s) => s.requestChannels());
    expect(agent.channels.requests.map((frame) => frame.t)).toEqual(["channels_list"]);
    expect(session.received.some(({ frame }) => frame.t === "channel_mail_save")).toBe(false);
  });
});
