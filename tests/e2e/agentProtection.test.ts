// What the real program shows of an agent paired without its key, with an agent that offers no rekey:
// its first session runs plain and later ones are sealed with the key that crossed the wire, so the
// rail, the header and the settings' devices tab say "без сквозного шифрования" until a rekey. The
// same run receives files whose names try to read otherwise than they are, one of 300 characters,
// one without a size and one padded before its real extension. Pictures of every theme at both window sizes go to
// build/test-artifacts/agent-protection/. Last, a pairing link with a user part is refused in words.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { AgentSession } from "../peer/agentSession";
import { until } from "../peer/harness";
import { BUILD_DIR } from "../support/paths";
import { CLICK_BUTTON, DesktopProcess, endRun, LISTED_AGENTS, PageDriver, TestHome, TYPE_INTO } from "./harness";
import { LAYOUT_FAULTS, type LayoutRules } from "./layoutFaults";
import { usePeerSuite } from "./peerSuite";
import { findWindow, resizeWindow } from "./xInput";
import { loadScaledMs } from "../support/loadFactor";

const ARTIFACTS = join(BUILD_DIR, "test-artifacts", "agent-protection");
const LABEL = "без сквозного шифрования";
const THEMES = ["warm-dark", "light", "vice-sunset"] as const;
const SIZES = [
  { width: 1280, height: 820 },
  { width: 860, height: 580 },
] as const;
const COMPOSER = 'textarea[aria-label="Поле ввода сообщения"]';
const REVERSED = "\u202Etxt.exe";
const LONG_NAME = `${"отчёт-о-проверке-".repeat(17)}итог.pdf`;
const PADDED_NAME = `${"счёт-за-услуги-".repeat(12)}invoice.pdf${"\u00A0".repeat(80)}.desktop`;
const HEADER_RULES: LayoutRules = {
  rows: [".orv-chat-header"],
  labels: [".orv-chat-header", ".orv-ps-drawer"],
  singleLines: [],
  insideWindow: [],
  hints: [],
  wrapsAlone: [],
};

/** Opens the settings' devices tab, whatever the count in its label. */
const DEVICES_TAB = `const tab = [...document.querySelectorAll(".orv-ps-tabs [role=tab]")].find((each) => each.textContent.trim().startsWith("Устройства"));
if (!tab) return false;
tab.click();
return true;`;

/** Whether each of the three places says the label, and whether the header's pill and the devices badge are whole. */
const PROTECTION_SHOWN = `
const railMark = document.querySelector(".orv-rail-item .orv-rail-protection");
const railTab = document.querySelector(".orv-rail-item");
const pill = document.querySelector(".orv-protection-pill");
const whole = (element) => !element || (element.scrollWidth <= element.clientWidth + 1 && element.getBoundingClientRect().right <= innerWidth);
return {
  rail: railMark !== null && railTab.title.includes(arguments[0]),
  header: pill ? pill.textContent : null,
  pillWhole: whole(pill),
};`;

describe("an agent without end-to-end keys and its file names, in the real program", () => {
  const suite = usePeerSuite({ folder: ARTIFACTS, runPerTest: false });
  const { running } = suite;

  it("says it is not end to end wherever its connection shows until a rekey, and shows its file names clean", { timeout: loadScaledMs(240_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const home = (running.home = new TestHome());
    const { ticket } = suite.peer.agent.createTicket({ relay: suite.peer.relay.url });
    const link = `orv://pair?${new URLSearchParams({ ticket, relay: suite.peer.relay.url, agentName: "Пир" }).toString()}`;
    const app = (running.app = await DesktopProcess.launch(home, { args: [link], relayUrls: suite.relayUrls() }));
    const page = (running.driver = await PageDriver.attach(app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
    const mainWindow = findWindow(app.programPid(), "Orv Desktop");
    if (mainWindow === null) throw new Error("no main window");

    // the first session is the pairing's own, plain: a message typed now reaches the agent unsealed
    expect(await page.execute(TYPE_INTO, COMPOSER, "первое")).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Отправить")).toBe(true);
    await until(() => talk.received.some((frame) => frame.text === "первое"), 20_000);
    const first = suite.peer.agent.sessions.at(-1)!;
    expect(first.received.find((entry) => entry.frame.t === "msg")?.sealed).toBe(false);
    expect(await page.waitFor(`const shown = (() => { ${PROTECTION_SHOWN} })(); return shown.header && shown;`, 20_000, LABEL)).toEqual({
      rail: true,
      header: LABEL,
      pillWhole: true,
    });

    // files whose names would read otherwise, one too long for the bubble, one without a size
    first.send({ t: "document", id: "doc-rlo", attachment_id: "att-rlo", name: REVERSED, mime: "application/octet-stream", data_b64: "QUJD" });
    first.send({ t: "document", id: "doc-long", name: LONG_NAME, mime: "application/pdf", size: 2048, data_b64: "QUJD" });
    const chips = await page.waitFor<{ text: string; title: string; cut: boolean; inside: boolean }[]>(
      `
      const chips = [...document.querySelectorAll(".orv-msg-row.is-assistant .orv-att-file-chip:not(.orv-att-loading)")];
      if (chips.length < 2) return false;
      return chips.map((chip) => {
        const name = chip.querySelector(".orv-att-file-name");
        const bubble = chip.closest(".orv-msg-bubble").getBoundingClientRect();
        const box = chip.getBoundingClientRect();
        return { text: chip.textContent, title: chip.title, cut: name.scrollWidth > name.clientWidth, inside: box.right <= bubble.right + 0.5 };
      });`,
      30_000,
    );
    expect(chips).toEqual([
      { text: "txt.exe", title: "txt.exe", cut: false, inside: true },
      { text: `${LONG_NAME}2.0 КБ`, title: LONG_NAME, cut: true, inside: true },
    ]);
    // the inspector names the file as the bubble does
    await page.click(".orv-msg-row.is-assistant .orv-att-file-chip:not(.orv-att-loading)");
    expect(await page.waitFor(`return document.querySelector(".orv-ins-artifact-name")?.textContent;`, 20_000)).toBe("txt.exe");
    await page.pressKey("\uE00C");
    await page.waitFor(`return document.querySelector(".orv-ins-root") === null;`);

    // a long name padded with no-break spaces before its real extension: the inspector's header
    // shows the padding as one space, cuts the stem and keeps the extension in view
    first.send({ t: "document", id: "doc-padded", name: PADDED_NAME, mime: "application/pdf", data_b64: "QUJD" });
    await page.waitFor(`return document.querySelector('[data-message-id="doc-padded"] .orv-att-file-chip:not(.orv-att-loading)') !== null;`, 30_000);
    await page.click('[data-message-id="doc-padded"] .orv-att-file-chip:not(.orv-att-loading)');
    const header = await page.waitFor<{ text: string; extension: string; stemCut: boolean; extensionInView: boolean }>(
      `
      const name = document.querySelector(".orv-ins-artifact-name");
      const extension = name?.querySelector(".orv-file-name-extension");
      if (!extension) return false;
      const stem = name.querySelector(".orv-file-name-stem");
      const [box, end] = [name.getBoundingClientRect(), extension.getBoundingClientRect()];
      return { text: name.textContent, extension: extension.textContent, stemCut: stem.scrollWidth > stem.clientWidth, extensionInView: end.width > 0 && end.right <= box.right + 0.5 };`,
      20_000,
    );
    writeFileSync(join(ARTIFACTS, "padded-name-inspector.png"), await page.screenshotPng());
    expect(header).toEqual({ text: PADDED_NAME.replace(/\u00A0+/, " "), extension: ".desktop", stemCut: true, extensionInView: true });
    await page.pressKey("\uE00C");
    await page.waitFor(`return document.querySelector(".orv-ins-root") === null;`);

    // every theme at both sizes: the workspace and the devices tab, the label whole and nothing crossing
    const faults: Record<string, string[]> = {};
    const look = async (name: string) => {
      await page.execute(`const stream = document.querySelector(".orv-chat-stream"); if (stream) stream.scrollTop = stream.scrollHeight; return true;`);
      await page.stillFrame();
      writeFileSync(join(ARTIFACTS, `${name}.png`), await page.screenshotPng());
      const found = await page.execute<string[]>(LAYOUT_FAULTS, HEADER_RULES);
      const shown = await page.execute<{ pillWhole: boolean }>(PROTECTION_SHOWN, LABEL);
      const badge = await page.execute<boolean>(
        `const badge = document.querySelector(".orv-ps-badge.tone-caution"); return !badge || badge.scrollWidth <= badge.clientWidth + 1;`,
      );
      if (!shown.pillWhole) found.push("the header's protection pill is cut");
      if (!badge) found.push("the devices tab's protection badge is cut");
      if (found.length > 0) faults[name] = found;
    };
    for (const { width, height } of SIZES) {
      resizeWindow(mainWindow, width, height);
      await page.waitFor(`return innerWidth === arguments[0] && innerHeight === arguments[1];`, 20_000, width, height);
      for (const theme of THEMES) {
        await page.execute(`document.documentElement.setAttribute("data-theme", arguments[0]); return true;`, theme);
        await look(`${width}x${height}-${theme}-workspace`);
        await page.click('button[aria-label="Настройки"]');
        expect(await page.waitFor(DEVICES_TAB, 20_000)).toBe(true);
        expect(await page.waitFor(`return document.querySelector(".orv-devices-protection")?.textContent;`, 20_000)).toContain(LABEL);
        await look(`${width}x${height}-${theme}-devices`);
        await page.pressKey("\uE00C");
        await page.waitFor(`return document.querySelector(".orv-ps-drawer") === null;`);
      }
    }
    expect(faults).toEqual({});
    resizeWindow(mainWindow, 1280, 820);
    await page.execute(`document.documentElement.setAttribute("data-theme", "warm-dark"); return true;`);

    // the next connection is sealed, but with the key that crossed the wire: the label stays
    first.closeWith(1001, "going away");
    await until(() => suite.peer.agent.sessions.length >= 2 && suite.peer.agent.sessions.at(-1)!.received.some((entry) => entry.frame.t === "hello"), 30_000);
    const sealed: AgentSession = suite.peer.agent.sessions.at(-1)!;
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
    expect(sealed.received[0]?.frame).toMatchObject({ t: "hello", upgrade_e2e: true });
    expect((await page.execute<{ header: string | null }>(PROTECTION_SHOWN, LABEL)).header).toBe(LABEL);

    // a rekey replaces the key: end to end from now on, and every place drops the label
    await sealed.rekey();
    expect(await page.waitFor(`const shown = (() => { ${PROTECTION_SHOWN} })(); return shown.header === null && !shown.rail && shown;`, 20_000, LABEL)).toEqual(
      {
        rail: false,
        header: null,
        pillWhole: true,
      },
    );
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(DEVICES_TAB, 20_000)).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-ps-drawer") !== null;`);
    expect(await page.execute(`return document.querySelector(".orv-ps-drawer").textContent.includes(arguments[0]);`, LABEL)).toBe(false);
    writeFileSync(join(ARTIFACTS, "after-rekey-devices.png"), await page.screenshotPng());
    expect(sealed.violations).toEqual([]);
  });

  it("refuses a pairing link whose server carries a user part, saying why", { timeout: loadScaledMs(120_000) }, async () => {
    await endRun(running);
    const home = (running.home = new TestHome());
    const link = `orv://connect?ticket=ABCD2345&server=${encodeURIComponent("ws://relay.example@203.0.113.9/ws")}`;
    running.app = await DesktopProcess.launch(home, { args: [link], relayUrls: suite.relayUrls() });
    const page = (running.driver = await PageDriver.attach(running.app));
    const alert = await page.waitFor<string>(`return document.querySelector(".orv-alert-strip")?.textContent;`, 30_000);
    expect(alert).toContain("Ссылка сопряжения отклонена: Адрес WebSocket с именем пользователя или паролем");
    await page.waitFor(`return document.querySelector(".orv-rail-footer") !== null;`, 30_000);
    await page.stillFrame();
    expect(await page.execute(`return document.querySelector(".orv-alert-strip") !== null && document.querySelector("#orv-link-textarea") === null;`)).toBe(
      true,
    );
    writeFileSync(join(ARTIFACTS, "refused-link.png"), await page.screenshotPng());
  });
});
