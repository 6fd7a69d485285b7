// Pairing in the real program: a pairing link given at start, the transfer code on a custom relay,
// the local agent in one click, and the paired agents still listed after a restart. The protocol
// test peer plays the relay and the agents.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startPeer, type RunningPeer } from "../peer/peer";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, endRun, LISTED_AGENTS, PageDriver, TYPE_INTO, TestHome, type ProgramRun } from "./harness";

const LOCAL_AGENT_PORT = 8790;
const LOCAL_PORT_WAIT_MS = 5 * 60_000;
const SCREENSHOTS = join(BUILD_DIR, "screenshots");

describe("pairing in the real program", () => {
  let peer: RunningPeer;
  const running: ProgramRun = {};

  // The local agent's port is the machine's, not this run's: a second run of the tiers beside this one
  // holds it while its own pairing tests run, so the peer waits its turn for a while.
  beforeAll(async () => {
    mkdirSync(SCREENSHOTS, { recursive: true });
    const deadline = Date.now() + LOCAL_PORT_WAIT_MS;
    for (;;) {
      try {
        peer = await startPeer({ directPort: LOCAL_AGENT_PORT, behaviour: { agentName: "Пир" } });
        return;
      } catch (error) {
        if ((error as NodeJS.ErrnoException).code !== "EADDRINUSE" || Date.now() > deadline) {
          throw new Error(`the test peer needs 127.0.0.1:${LOCAL_AGENT_PORT} for the local agent, and it is taken (${String(error)})`);
        }
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
    }
  }, LOCAL_PORT_WAIT_MS + 60_000);
  afterAll(async () => {
    await peer?.stop();
  });
  afterEach(() => endRun(running));

  const relayUrls = () => ({ ru: peer.relay.url, se: peer.relay.url });

  async function launch(home: TestHome, args: string[] = []): Promise<PageDriver> {
    running.app = await DesktopProcess.launch(home, { args, relayUrls: relayUrls() });
    running.driver = await PageDriver.attach(running.app);
    await running.driver.waitFor(`return document.querySelector(".orv-shell") !== null;`, 30_000);
    return running.driver;
  }

  async function stopProgram(): Promise<void> {
    await running.driver?.close();
    await running.app?.stop();
    running.driver = undefined;
    running.app = undefined;
  }

  const listedOnline = (page: PageDriver, names: string[]) =>
    page.waitFor(
      `const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === JSON.stringify(arguments[0]) && rows;`,
      30_000,
      names.map((n) => `${n}|в сети`),
    );

  it("opens the link tab for a pairing link given at start, pairs on «Подключить», and lists the agent after a restart", async () => {
    const home = (running.home = new TestHome());
    const { link } = peer.pairingLink();
    let page = await launch(home, [link]);
    const shown = await page.waitFor<string>(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`);
    expect(shown).toBe(link);
    expect(await page.execute(`return document.querySelector('[role="tab"][aria-selected="true"]').textContent;`)).toBe("Ссылка orv://");
    // WebKitGTK takes the prefixed backdrop filters, and the modal keeps its width limit there too.
    const look = await page.execute<{ backdrop: string; sheet: string; width: number; zIndex: string }>(`
      const filter = (el) => { const s = getComputedStyle(el); return s.getPropertyValue("-webkit-backdrop-filter") || s.getPropertyValue("backdrop-filter"); };
      const backdrop = document.querySelector(".orv-ps-backdrop");
      const modal = document.querySelector(".orv-ps-modal");
      return { backdrop: filter(backdrop), sheet: filter(modal), width: modal.getBoundingClientRect().width, zIndex: getComputedStyle(backdrop).zIndex };`);
    expect(look.backdrop).toBe("blur(10px)");
    expect(look.sheet).toMatch(/^blur\(28px\) saturate\((180%|1\.8)\)$/);
    expect(look.width).toBeLessThanOrEqual(760);
    expect(look.zIndex).toBe("600");
    writeFileSync(join(SCREENSHOTS, "real-pairing-link.png"), await page.screenshotPng());
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await listedOnline(page, ["Пир"]);
    writeFileSync(join(SCREENSHOTS, "real-workspace.png"), await page.screenshotPng());

    // WebKit writes the page's storage to disk a moment after a change, not at once.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await stopProgram();
    page = await launch(home);
    await listedOnline(page, ["Пир"]);
  });

  it("pastes a link from the system clipboard with the paste button", async () => {
    const home = (running.home = new TestHome());
    const { link } = peer.pairingLink();
    const page = await launch(home);
    const written = await page.execute(
      `return window.webkit.messageHandlers.orv.postMessage({ cmd: "plugin:clipboard-manager|write_text", args: { text: arguments[0] } }).then(() => "written", String);`,
      ` ${link}\n`,
    );
    expect(written).toBe("written");
    await page.waitFor(CLICK_BUTTON, 30_000, "Подключить агента");
    await page.waitFor(CLICK_BUTTON, 20_000, "Ссылка orv://");
    await page.click("form.orv-ps-card .orv-ps-btn.is-sm");
    const pasted = await page.waitFor<string>(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`);
    expect(pasted).toBe(link);
  });

  it("pairs a transfer code on a custom relay URL", async () => {
    const home = (running.home = new TestHome());
    const { ticket } = peer.agent.createTicket({ v2: false, relay: peer.relay.url });
    const page = await launch(home);
    await page.waitFor(CLICK_BUTTON, 30_000, "Подключить агента");
    await page.waitFor(CLICK_BUTTON, 20_000, "Код переноса");
    await page.execute(TYPE_INTO, "#orv-transfer-code-input", ticket.toLowerCase());
    expect(await page.execute(CLICK_BUTTON, "Свой URL")).toBe(true);
    await page.waitFor(`return document.querySelector("#orv-custom-relay-url") !== null;`);
    await page.execute(TYPE_INTO, "#orv-custom-relay-url", ` ${peer.relay.url} `);
    writeFileSync(join(SCREENSHOTS, "real-pairing-code.png"), await page.screenshotPng());
    expect(await page.execute(CLICK_BUTTON, "Подключиться")).toBe(true);
    await listedOnline(page, ["Пир"]);
  });

  it("finds the local agent through its script and port, and pairs it in one click", async () => {
    const home = (running.home = new TestHome());
    const { ticket, spk } = peer.agent.createTicket({ v2: true });
    const query = new URLSearchParams({ server: `ws://127.0.0.1:${LOCAL_AGENT_PORT}`, ticket, spk: spk! });
    home.writeHomeFile(
      ".daruva/plugins/orv-platform/orvctl.py",
      `import sys\nif sys.argv[1:] != ["ticket", "--direct"]:\n    sys.exit(2)\nprint("ticket issued")\nprint("orv://connect?${query.toString()}")\n`,
      0o755,
    );
    const page = await launch(home);
    await page.waitFor(CLICK_BUTTON, 30_000, "Подключить агента");
    await page.waitFor(`return [...document.querySelectorAll('[role="tab"]')].some((t) => t.textContent === "Localhost 1-ClickНайден");`);
    await page.execute(CLICK_BUTTON, "Localhost 1-ClickНайден");
    const rows = await page.waitFor<string[]>(
      `const rows = [...document.querySelectorAll(".orv-qr-info-row")].map((r) => r.textContent); return rows.length > 0 && rows;`,
    );
    expect(rows).toEqual([
      "Источникorvctl",
      `Прямой адресws://127.0.0.1:${LOCAL_AGENT_PORT}`,
      `Локальный порт:${LOCAL_AGENT_PORT}`,
      `Утилита orvctl.py${home.env().HOME}/.daruva/plugins/orv-platform/orvctl.py`,
    ]);
    writeFileSync(join(SCREENSHOTS, "real-pairing-local.png"), await page.screenshotPng());
    expect(await page.execute(CLICK_BUTTON, "Подключить локальный агент в 1 клик")).toBe(true);
    await listedOnline(page, ["Пир"]);
  });
});
