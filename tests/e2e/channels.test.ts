// The channels drawer in the real program against the protocol test peer: opened from the rail for
// an online agent, a mailbox saved sealed, a password refused on a plaintext local session, the
// Telegram QR login polled until the cloud password and its link handed to the system's "tg"
// handler, and a WhatsApp pairing code shown and copied.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TYPE_INTO, TestHome, sleep } from "./harness";
import { usePeerSuite } from "./peerSuite";

const SCREENSHOTS = join(BUILD_DIR, "screenshots", "channels");
const POLL_MS = 2000;

/** Registers a handler for "tg:" links in the test's own data and configuration folders; it writes
 *  every link it is handed to a file. Answers that file's path. */
function registerTelegramRecorder(home: TestHome): string {
  const env = home.env() as { XDG_DATA_HOME: string; XDG_CONFIG_HOME: string };
  const record = join(home.root, "tg-links.txt");
  const script = join(home.root, "record-tg.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(env.XDG_DATA_HOME, "applications"), { recursive: true });
  writeFileSync(
    join(env.XDG_DATA_HOME, "applications", "orv-tg-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=tg recorder\nExec=${script} %u\nMimeType=x-scheme-handler/tg;\nNoDisplay=true\n`,
  );
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/tg=orv-tg-recorder.desktop\n");
  return record;
}

describe("the channels drawer in the real program", () => {
  const suite = usePeerSuite({ folder: SCREENSHOTS });
  const { running } = suite;

  it('hands only a Telegram login link opened in a new window to the system\'s "tg" handler', async () => {
    const home = (running.home = new TestHome());
    const tgRecord = registerTelegramRecorder(home);
    running.app = await DesktopProcess.launch(home);
    const page = (running.driver = await PageDriver.attach(running.app));
    // A button the test clicks with a real pointer: the page may open a window only on a user's click.
    const open = async (link: string) => {
      await page.execute(
        `
        const button = document.createElement("button");
        button.id = "orv-open-probe";
        button.textContent = "open";
        button.style.cssText = "position:fixed;left:0;top:0;z-index:9999;width:80px;height:40px";
        button.onclick = () => { window.open(arguments[0], "_blank", "noopener,noreferrer"); button.remove(); };
        document.body.append(button);
        return true;`,
        link,
      );
      await page.click("#orv-open-probe");
    };
    for (const dropped of ["tg://login?token=abc&next=x", "tg://resolve?domain=orv", "javascript:void(0)", "file:///etc/hostname"]) await open(dropped);
    const shellOpen = await page.execute<string>(
      `return window.webkit.messageHandlers.orv.postMessage({ cmd: "plugin:shell|open", args: { path: "tg://login?token=abc" } }).then(() => "opened", String);`,
    );
    expect(shellOpen).toMatch(/not allowed/);
    await open("tg://login?token=AQAD_x-9==");
    // only this link reaches the opener: the record holds it alone once it is written
    await expect.poll(() => (existsSync(tgRecord) ? readFileSync(tgRecord, "utf8") : ""), { timeout: 20_000 }).toBe("tg://login?token=AQAD_x-9==\n");
  });

  /** Starts the program with a pairing link, confirms it and waits until the agent is online. */
  async function pairedProgram(link: string): Promise<{ page: PageDriver; tgRecord: string }> {
    const home = (running.home = new TestHome());
    const tgRecord = registerTelegramRecorder(home);
    running.app = await DesktopProcess.launch(home, { args: [link], relayUrls: suite.relayUrls() });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`);
    await page.waitFor(CLICK_BUTTON, 20_000, "Подключить", "form");
    await page.waitFor(`return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`, 30_000);
    return { page, tgRecord };
  }

  const channelRequests = () => suite.peer.agent.channels.requests.map((frame) => String(frame.t));
  const shot = async (page: PageDriver, name: string) => writeFileSync(join(SCREENSHOTS, `real-${name}.png`), await page.screenshotPng());
  const lastSession = () => suite.peer.agent.sessions[suite.peer.agent.sessions.length - 1];

  async function openDrawer(page: PageDriver): Promise<void> {
    const before = channelRequests().filter((type) => type === "channels_list").length;
    await page.click('.orv-rail-action[aria-label="Внешние каналы"]');
    await page.waitFor(`return document.querySelector(".orv-channels-drawer") !== null;`);
    expect(channelRequests().filter((type) => type === "channels_list").length).toBe(before + 1);
  }

  it("saves a mailbox sealed, logs Telegram in through the poll and the cloud password, and shows a WhatsApp code", async () => {
    const { page, tgRecord } = await pairedProgram(suite.peer.pairingLink().link);
    await openDrawer(page);
    const look = await page.execute<{ backdrop: string; panel: string; width: number }>(`
      const filter = (el) => { const s = getComputedStyle(el); return s.getPropertyValue("-webkit-backdrop-filter") || s.getPropertyValue("backdrop-filter"); };
      return { backdrop: filter(document.querySelector(".orv-ps-drawer-backdrop")), panel: filter(document.querySelector(".orv-ps-drawer")),
        width: document.querySelector(".orv-ps-drawer").getBoundingClientRect().width };`);
    expect(look.backdrop).toBe("blur(8px)");
    expect(look.panel).toMatch(/^blur\(28px\) saturate\((180%|1\.8)\)$/);
    expect(look.width).toBe(560);

    // A mailbox: sealed on the wire, then listed from the agent's answer.
    await page.execute(TYPE_INTO, "#orv-mail-email", "ivan@gmail.com");
    await page.execute(TYPE_INTO, "#orv-mail-app-password", "abcd efgh ijkl mnop");
    await shot(page, "mail-form");
    expect(await page.execute(CLICK_BUTTON, "Сохранить ящик")).toBe(true);
    await page.waitFor(`return document.querySelectorAll(".orv-ch-mailbox").length === 1;`);
    const save = lastSession()?.received.find(({ frame }) => frame.t === "channel_mail_save");
    expect(save?.sealed).toBe(true);
    expect(save?.frame).toMatchObject({
      provider: "custom",
      email: "ivan@gmail.com",
      password: "abcd efgh ijkl mnop",
      imap_host: "imap.gmail.com",
      imap_port: 993,
    });
    expect(await page.execute(`return document.querySelector(".orv-ps-alert.is-ok").textContent;`)).toBe("Ящик ivan@gmail.com добавлен.");
    await shot(page, "mail-listed");

    // Telegram: the QR step is polled every 2 s; its link goes to the "tg" handler.
    suite.peer.agent.channels.telegramPollsBefore2fa = null;
    expect(await page.execute(CLICK_BUTTON, "Telegram", ".orv-ps-tabs")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Начать вход в Telegram")).toBe(true);
    await page.waitFor(`return document.querySelector('[aria-label="QR-код для входа в Telegram"] path') !== null;`);
    const pollTimes: number[] = [];
    const watch = setInterval(() => {
      const count = channelRequests().filter((type) => type === "channel_tg_qr_poll").length;
      while (pollTimes.length < count) pollTimes.push(Date.now());
    }, 50);
    await shot(page, "telegram-qr");
    await page.click(".orv-channels-drawer .orv-ps-btn.is-primary");
    const link = suite.peer.agent.channels.telegramLogin?.qrUrl;
    for (let waited = 0; waited < 20_000 && !existsSync(tgRecord); waited += 200) await sleep(200);
    expect(readFileSync(tgRecord, "utf8")).toBe(`${link}\n`);
    while (pollTimes.length < 3) await sleep(100);
    const gaps = pollTimes.slice(1).map((time, index) => time - (pollTimes[index] as number));
    for (const gap of gaps) expect(gap).toBeGreaterThan(POLL_MS - 400);
    suite.peer.agent.channels.telegramPollsBefore2fa = 1;
    await page.waitFor(`return document.querySelector("#orv-tg-2fa-input") !== null;`, 10_000);
    const pollsAt2fa = channelRequests().filter((type) => type === "channel_tg_qr_poll").length;
    await page.execute(TYPE_INTO, "#orv-tg-2fa-input", suite.peer.agent.channels.telegramPassword);
    await shot(page, "telegram-2fa");
    expect(await page.execute(CLICK_BUTTON, "Подтвердить 2FA")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-channels-drawer").textContent.includes("Аккаунт @orv_tester активен.");`);
    await sleep(POLL_MS + 500);
    clearInterval(watch);
    expect(channelRequests().filter((type) => type === "channel_tg_qr_poll").length).toBe(pollsAt2fa);

    // WhatsApp: a code for a number, shown and copied with its dash.
    expect(await page.execute(CLICK_BUTTON, "WhatsApp", ".orv-ps-tabs")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "8-значный код по номеру")).toBe(true);
    await page.execute(TYPE_INTO, "#orv-wa-phone-input", "8 (999) 123-45-67");
    expect(await page.execute(CLICK_BUTTON, "Получить 8-значный код")).toBe(true);
    const shown = await page.waitFor<string>(`const code = document.querySelector(".orv-wa-code-display"); return code && code.textContent;`);
    const code = String(suite.peer.agent.channels.whatsappPairing?.pairing_code).toUpperCase();
    expect(shown).toBe(`${code.slice(0, 4)}-${code.slice(4)}`);
    expect(suite.peer.agent.channels.requests.at(-1)).toMatchObject({ t: "channel_wa_start", mode: "code", phone: "+79991234567" });
    await page.click(".orv-ch-code-column .orv-ps-btn.is-sm"); // a real click: copying needs the user's gesture
    await page.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Скопировано");`);
    // Reading the clipboard also takes a user's click.
    await page.execute(`
      const button = document.createElement("button");
      button.id = "orv-read-probe";
      button.style.cssText = "position:fixed;left:0;top:0;z-index:9999;width:80px;height:40px";
      button.onclick = () => navigator.clipboard.readText().then((text) => { window.__clipboard = text; }, String);
      document.body.append(button);
      return true;`);
    await page.click("#orv-read-probe");
    expect(await page.waitFor(`return window.__clipboard;`)).toBe(shown);
    await shot(page, "whatsapp-code");
  });

  it("refuses the password on a plaintext local session and the agent receives nothing", async () => {
    suite.peer.agent.behaviour.upgradeV1 = false;
    suite.peer.agent.channels.mailboxes.length = 0; // the form shows while no mailbox is listed
    try {
      const { ticket } = suite.peer.agent.createTicket({ v2: false });
      const query = new URLSearchParams({ server: suite.peer.directUrl, ticket });
      const { page } = await pairedProgram(`orv://connect?${query.toString()}`);
      await openDrawer(page);
      const received = lastSession()?.received.length ?? 0;
      await page.execute(TYPE_INTO, "#orv-mail-email", "ivan@gmail.com");
      await page.execute(TYPE_INTO, "#orv-mail-app-password", "abcd efgh ijkl mnop");
      expect(await page.execute(CLICK_BUTTON, "Сохранить ящик")).toBe(true);
      const alert = await page.waitFor<string>(`const a = document.querySelector(".orv-ch-mail-form .orv-ps-alert.is-error"); return a && a.textContent;`);
      expect(alert).toContain("не зашифровано");
      expect(await page.execute(`return document.querySelector("#orv-mail-app-password").value;`)).toBe("abcd efgh ijkl mnop");
      await shot(page, "mail-refused");
      await sleep(500);
      expect(
        lastSession()
          ?.received.slice(received)
          .map(({ frame }) => frame.t),
      ).not.toContain("channel_mail_save");
    } finally {
      suite.peer.agent.behaviour.upgradeV1 = true;
    }
  });
});
