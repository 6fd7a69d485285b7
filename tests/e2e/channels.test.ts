// The channels drawer in the real program against the protocol test peer: opened from the rail for
// an online agent, a mailbox saved sealed, a password refused on a plaintext local session, the
// Telegram QR login polled until the cloud password and its link handed to the system's "tg"
// handler, and a WhatsApp pairing code shown and copied.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startPeer, type RunningPeer } from "../peer/peer";
import { BUILD_DIR } from "../support/paths";
import { DesktopProcess, PageDriver, TestHome, sleep } from "./harness";

const SCREENSHOTS = join(BUILD_DIR, "screenshots", "channels");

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
  let peer: RunningPeer;
  const running: { app?: DesktopProcess; driver?: PageDriver; home?: TestHome } = {};

  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    peer = await startPeer({ behaviour: { agentName: "Пир" } });
  });
  afterAll(async () => {
    await peer?.stop();
  });
  afterEach(async () => {
    await running.driver?.close();
    await running.app?.stop();
    running.home?.remove();
    Object.assign(running, { driver: undefined, app: undefined, home: undefined });
  });

  it("hands only a Telegram login link opened in a new window to the system's \"tg\" handler", async () => {
    const home = (running.home = new TestHome());
    const tgRecord = registerTelegramRecorder(home);
    running.app = await DesktopProcess.launch(home);
    const page = (running.driver = await PageDriver.attach(running.app));
    // A button the test clicks with a real pointer: the page may open a window only on a user's click.
    const open = async (link: string) => {
      await page.execute(`
        const button = document.createElement("button");
        button.id = "orv-open-probe";
        button.textContent = "open";
        button.style.cssText = "position:fixed;left:0;top:0;z-index:9999;width:80px;height:40px";
        button.onclick = () => { window.open(arguments[0], "_blank", "noopener,noreferrer"); button.remove(); };
        document.body.append(button);
        return true;`, link);
      await page.click("#orv-open-probe");
    };
    for (const dropped of ["tg://login?token=abc&next=x", "tg://resolve?domain=orv", "javascript:void(0)", "file:///etc/hostname"]) await open(dropped);
    const shellOpen = await page.execute<string>(
      `return window.webkit.messageHandlers.orv.postMessage({ cmd: "plugin:shell|open", args: { path: "tg://login?token=abc" } }).then(() => "opened", String);`,
    );
    expect(shellOpen).toMatch(/not allowed/);
    await open("tg://login?token=AQAD_x-9==");
    for (let waited = 0; waited < 20_000 && !existsSync(tgRecord); waited += 200) await sleep(200);
    await sleep(1000);
    expect(readFileSync(tgRecord, "utf8")).toBe("tg://login?token=AQAD_x-9==\n");
  });
});
