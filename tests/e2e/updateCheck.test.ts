// The update check against the real program's update checker, pointed by its test switches at a
// local HTTPS server with a signed manifest: the host's answer, taken from the running program, goes
// through the interface's updater module and the updates card's check exactly as the page's would.
import { afterEach, describe, expect, it } from "vitest";
import { APP_VERSION, checkForUpdates, loadUpdaterModule } from "../../ui/dialogs/settings/updateCheck";
import { HOST_HANDLER_NAME } from "../../ui/state/host/hostBridge";
import { pageHost } from "../support/pageHost";
import { startUpdateServer, type UpdateServer } from "../support/updateServer";
import { DesktopProcess, endRun, PageDriver, TestHome, type ProgramRun } from "./harness";

/** The program's own answer to the page's update check, or its refusal text. */
const HOST_CHECK = `
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.orv.postMessage({ cmd: "plugin:updater|check", args: {} })
  .then((answer) => done({ answer }), (error) => done({ refused: String(error && error.message || error) }));`;

type HostReply = { answer: unknown } | { refused: string };

/** Runs the card's check in this process over a host handler that replays the program's reply. */
async function cardResult(reply: HostReply) {
  const page = globalThis as typeof globalThis & { webkit?: unknown };
  page.webkit = {
    messageHandlers: {
      [HOST_HANDLER_NAME]: { postMessage: () => ("answer" in reply ? Promise.resolve(reply.answer) : Promise.reject(reply.refused)) },
    },
  };
  try {
    return await checkForUpdates(APP_VERSION, { host: pageHost(), loadUpdater: loadUpdaterModule });
  } finally {
    delete page.webkit;
  }
}

describe("the update check in the real program", () => {
  const running: ProgramRun = {};
  let server: UpdateServer | undefined;
  afterEach(async () => {
    await endRun(running);
    await server?.close();
    server = undefined;
  });

  async function hostReply(options: { version: string; notes: string }): Promise<HostReply> {
    server = await startUpdateServer(options);
    running.home = new TestHome();
    running.app = await DesktopProcess.launch(running.home, { env: server.env });
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector(".orv-shell, .orv-applock-overlay") !== null;`, 30_000);
    return running.driver.executeAsync<HostReply>(HOST_CHECK);
  }

  it("reports a newer version with its notes", async () => {
    const reply = await hostReply({ version: "1.3.0", notes: "Быстрее запуск\nи спокойный трей" });
    expect(reply).toMatchObject({ answer: { version: "1.3.0", currentVersion: "1.0.0", body: "Быстрее запуск\nи спокойный трей" } });
    expect(await cardResult(reply)).toEqual({
      status: "available",
      version: "1.3.0",
      notes: "Быстрее запуск\nи спокойный трей",
      message: "Доступно обновление Orv Desktop 1.3.0.",
    });
  });

  it("reports the running version as the newest when the manifest's is not newer", async () => {
    const reply = await hostReply({ version: "1.0.0", notes: "" });
    expect(reply).toEqual({ answer: null });
    expect(await cardResult(reply)).toEqual({ status: "up-to-date", version: "1.0.0", message: "У вас установлена последняя версия Orv Desktop (1.0.0)." });
  });
});
