// What each request operation writes, as the agent opens it, and what it refuses before writing.
import { describe, expect, it } from "vitest";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeClock, FakeNetwork, flush } from "./fakeTransport";
import { connectSealed, e2eDevice } from "./sealedPeer";

/** Fresh ids ("client-<time>-<random>") stand as <id> so the texts can be written out. */
const normalise = (text: string) => text.replace(/client-[0-9a-z]+-[0-9a-z]*/g, "<id>");

type Call = (socket: OrvSocket) => unknown;

/** The plaintext of the last frame the socket wrote, ids normalised. */
async function written(call: Call, features: string[] = []) {
  const { socket, peer } = await connectSealed({ welcome: { features } });
  const before = peer.written().length;
  const result = call(socket);
  const frames = peer.written().slice(before);
  expect(frames).toHaveLength(1);
  expect(frames[0]?.sealed).toBe(true);
  return { text: JSON.stringify(frames[0]?.frame), result, socket };
}

describe("frame layout", () => {
  const mail = {
    provider: "custom",
    label: "Work",
    email: "a@b.c",
    password: "app-pass",
    imap_host: "imap.b.c",
    imap_port: 993,
    smtp_host: "smtp.b.c",
    smtp_port: 465,
  };
  it.each<[string, Call, string, string[]?]>([
    ["text trimmed, no optional keys", (s) => s.sendMessage("  hi  "), '{"t":"msg","id":"<id>","text":"hi"}'],
    [
      "attachments, upload ids and reply target in order",
      (s) => s.sendMessage(" ", [{ name: "a.png", mime: "image/png", data_b64: "AA==" }], ["up-1"], "m-0", "own-id"),
      '{"t":"msg","id":"own-id","text":"","attachments":[{"name":"a.png","mime":"image/png","data_b64":"AA=="}],"attachment_ids":["up-1"],"reply_to":"m-0"}',
    ],
    ["empty lists are left out", (s) => s.sendMessage("x", [], []), '{"t":"msg","id":"<id>","text":"x"}'],
    ["sendText", (s) => s.sendText(" /new "), '{"t":"msg","id":"<id>","text":"/new"}'],
    [
      "voice note",
      (s) => s.sendVoice("AAAA", 1500),
      '{"t":"msg","id":"<id>","text":"","attachments":[{"name":"voice-1000000.m4a","mime":"audio/mp4","data_b64":"AAAA","kind":"voice","duration_ms":1500}]}',
    ],
    ["callback", (s) => s.sendCallback("appr:0123456789ab:once"), '{"t":"cb","data":"appr:0123456789ab:once"}'],
    ["history defaults", (s) => s.requestHistory(), '{"t":"history","session_key":null,"before_ts":null,"limit":50}'],
    ["history page", (s) => s.requestHistory("s1", 1700000000, 20), '{"t":"history","session_key":"s1","before_ts":1700000000,"limit":20}'],
    ["sessions", (s) => s.requestSessions(), '{"t":"sessions","limit":30}'],
    ["session key as given", (s) => s.openSession(" s 2 "), '{"t":"session_open","session_key":" s 2 "}'],
    ["search", (s) => s.searchMessages("кот"), '{"t":"search","q":"кот","limit":30}'],
    ["voice choice", (s) => s.setVoice("v1"), '{"t":"voice_set","id":"v1"}'],
    ["voice preview", (s) => s.previewVoice("v1"), '{"t":"voice_preview","id":"v1"}'],
    ["tasks", (s) => s.requestTasks(), '{"t":"tasks_list","req":"<id>"}'],
    [
      "task action, target as given",
      (s) => s.sendTaskAction("cron_pause", " job 1 "),
      '{"t":"task_action","req":"<id>","action":"cron_pause","target_id":" job 1 "}',
    ],
    ["channels", (s) => s.requestChannels(), '{"t":"channels_list","req":"<id>"}'],
    ["approval mode", (s) => s.setChannelApprovalMode("voice"), '{"t":"channel_approval_mode_set","req":"<id>","mode":"voice"}'],
    [
      "mail save: req, then the form",
      (s) => s.saveMailChannel(mail),
      '{"t":"channel_mail_save","req":"<id>","provider":"custom","label":"Work","email":"a@b.c","password":"app-pass","imap_host":"imap.b.c","imap_port":993,"smtp_host":"smtp.b.c","smtp_port":465}',
    ],
    ["mail test", (s) => s.testMailChannel({ id: "acc-1" }), '{"t":"channel_mail_test","req":"<id>","id":"acc-1"}'],
    ["caller fields never replace t or req", (s) => s.testMailChannel({ t: "x", req: "r", id: "a" }), '{"t":"channel_mail_test","req":"<id>","id":"a"}'],
    ["channel remove", (s) => s.removeChannel(" c1 "), '{"t":"channel_remove","req":"<id>","id":" c1 "}'],
    ["telegram qr start", (s) => s.startTelegramQrLogin(), '{"t":"channel_tg_qr_start","req":"<id>"}'],
    ["telegram qr poll", (s) => s.pollTelegramQrLogin("L1"), '{"t":"channel_tg_qr_poll","req":"<id>","login_id":"L1"}'],
    ["telegram start", (s) => s.startTelegramLogin({ phone: "+1" }), '{"t":"channel_tg_start","req":"<id>","phone":"+1"}'],
    [
      "telegram verify",
      (s) => s.verifyTelegramLogin({ login_id: "L1", password: "pw" }),
      '{"t":"channel_tg_verify","req":"<id>","login_id":"L1","password":"pw"}',
    ],
    ["telegram test", (s) => s.testTelegramChannel("tg1"), '{"t":"channel_tg_test","req":"<id>","id":"tg1"}'],
    [
      "whatsapp by code",
      (s) => s.startWhatsAppPairing({ mode: "code", phone: "79001234567" }),
      '{"t":"channel_wa_start","req":"<id>","mode":"code","phone":"79001234567"}',
    ],
    ["whatsapp status without id", (s) => s.pollWhatsAppStatus(), '{"t":"channel_wa_status","req":"<id>"}'],
    ["whatsapp status with id", (s) => s.pollWhatsAppStatus("w1"), '{"t":"channel_wa_status","req":"<id>","id":"w1"}'],
    ["transfer ticket", (s) => s.requestTransferTicket(), '{"t":"transfer_ticket_create","req":"<id>"}'],
    ["devices", (s) => s.requestDevicesList(), '{"t":"devices_list"}'],
    ["revoke", (s) => s.revokeDevice("d9"), '{"t":"device_revoke","device_id":"d9"}'],
    ["pick without result_v", (s) => s.sendPick("p1", "gpt", "openai"), '{"t":"pick","id":"p1","value":"gpt","provider":"openai"}'],
    ["pick null, no provider", (s) => s.sendPick("p1", null), '{"t":"pick","id":"p1","value":null}'],
    ["pick with result_v when offered", (s) => s.sendPick("p1", "m"), '{"t":"pick","id":"p1","value":"m","result_v":1}', ["picker_result_v1"]],
    [
      "favourites keep only id and provider",
      (s) => s.setFavorites([{ id: "m1", provider: "p", extra: 1 } as never]),
      '{"t":"favorites_set","models":[{"id":"m1","provider":"p"}]}',
    ],
    ["push token", (s) => s.sendPushToken("tok"), '{"t":"push_token","token":"tok","platform":"desktop"}'],
    ["push prefs spread", (s) => s.sendPushPrefs({ quiet: true, t: "x" }), '{"t":"push_prefs","quiet":true}'],
    ["push read", (s) => s.markPushRead(), '{"t":"push_read"}'],
    [
      "archive page",
      (s) => void s.requestArchivePage().catch(() => undefined),
      '{"t":"archive_list","req":"<id>","cursor":null,"limit":200}',
      ["archive_list_v1"],
    ],
    ["message status keeps repeats", (s) => void s.requestMessageStatus(["a", "a", "b"]).catch(() => undefined), '{"t":"msg_status","ids":["a","a","b"]}'],
    [
      "media preparation",
      (s) => void s.prepareBackgroundMedia("m1", { files: [1] }).catch(() => undefined),
      '{"t":"media_prepare","req":"<id>","id":"m1","manifest":{"files":[1]}}',
      ["background_media_v1"],
    ],
  ])("%s", async (_name, call, expected, features) => {
    const { text, result } = await written(call, features);
    expect(normalise(text)).toBe(expected);
    // an operation that returns an id returns the one it wrote
    if (typeof result === "string") expect(text).toContain(`"${result}"`);
  });
});

describe("refusals send nothing", () => {
  it.each<[string, Call, string]>([
    ["blank text without attachments", (s) => s.sendMessage("  \n "), "empty_message"],
    ["blank text with empty lists", (s) => s.sendMessage(" ", [], []), "empty_message"],
    ["blank session key", (s) => s.openSession("   "), "Invalid session key"],
    ["blank channel id", (s) => s.removeChannel(" "), "invalid_channel_id"],
    ["unknown task action", (s) => s.sendTaskAction("restart" as never, "p1"), "invalid_task_action"],
    ["blank task target", (s) => s.sendTaskAction("process_kill", "  "), "invalid_task_action"],
  ])("%s", async (_name, call, code) => {
    const { socket, peer } = await connectSealed();
    const before = peer.written().length;
    expect(() => call(socket)).toThrow(code);
    expect(peer.written().length).toBe(before);
  });

  it("a socket that is not connected refuses with not_connected", async () => {
    const { socket, ws, peer } = await connectSealed();
    ws.finishClose(1006);
    await flush();
    const before = peer.written().length;
    expect(() => socket.requestTasks()).toThrow("not_connected");
    expect(peer.written().length).toBe(before);
  });
});

describe("cache countdown", () => {
  const timer = { provider: "anthropic", ttl_sec: 300, last_activity_ts: 1000, expires_at: 1300, server_now: 1000, exact: true };

  it.each<[string, Call, boolean]>([
    ["/new", (s) => s.sendText("/new"), true],
    ["/model with a model", (s) => s.sendText("/model gpt-5"), true],
    ["/model alone", (s) => s.sendText("/model"), false],
    ["/modelx", (s) => s.sendText("/modelx y"), false],
    ["a pick with a value", (s) => s.sendPick("p", "m"), true],
    ["a pick with null", (s) => s.sendPick("p", null), false],
  ])("%s", async (_name, call, clears) => {
    const { socket, peer } = await connectSealed();
    peer.sendSealed({ t: "state", provider: "anthropic", cache_timer: timer });
    await flush();
    expect(socket.getCacheTimerSnapshot()).not.toBeNull();
    call(socket);
    expect(socket.getCacheTimerSnapshot() === null).toBe(clears);
  });

  it("a failed send clears nothing", async () => {
    const { socket, peer, ws } = await connectSealed();
    peer.sendSealed({ t: "state", provider: "anthropic", cache_timer: timer });
    await flush();
    ws.send = () => {
      throw new Error("socket gone");
    };
    expect(() => socket.sendText("/new")).toThrow("socket gone");
    expect(socket.getCacheTimerSnapshot()).not.toBeNull();
  });
});

/** A version 1 device whose agent keeps the session plain (no upgrade): nothing is sealed. */
async function connectPlain(server: string) {
  const network = new FakeNetwork();
  const store = new MemoryConnectionStore({ deviceId: "d1", deviceKey: "A".repeat(43), e2e: false, server });
  const socket = new OrvSocket({ store, WebSocket: network.factory, clock: new FakeClock(), log: () => undefined });
  const attempt = socket.connect();
  await flush();
  network.last.open();
  network.last.receive({ t: "welcome", device_id: "d1", features: [] });
  await attempt;
  return { socket, ws: network.last };
}

describe("passwords travel only sealed or over TLS", () => {
  const secretCalls: [string, Call][] = [
    ["mail save", (s) => s.saveMailChannel({ email: "a@b.c", password: "secret" })],
    ["telegram verify", (s) => s.verifyTelegramLogin({ login_id: "L", password: "secret" })],
  ];

  it.each(secretCalls)("%s on a plain ws:// session fails with insecure_transport and writes nothing", async (_name, call) => {
    const { socket, ws } = await connectPlain("ws://192.168.1.9:8790");
    const before = ws.sent.length;
    expect(() => call(socket)).toThrow("insecure_transport");
    expect(ws.sent.length).toBe(before);
    // frames without a password still go out on the same session
    socket.testMailChannel({ id: "a" });
    expect(ws.sent.length).toBe(before + 1);
  });

  it.each(secretCalls)("%s goes out plain over wss:// and sealed over ws://", async (_name, call) => {
    const tls = await connectPlain("wss://relay.example/ws?room=dev-d1");
    call(tls.socket);
    expect(JSON.parse(tls.ws.sent[tls.ws.sent.length - 1] as string).password).toBe("secret");
    const device = e2eDevice("ws://192.168.1.9:8790");
    const sealed = await connectSealed(device);
    call(sealed.socket);
    const last = sealed.peer.written()[sealed.peer.written().length - 1];
    expect(last?.sealed).toBe(true);
    expect(last?.frame.password).toBe("secret");
  });
});
