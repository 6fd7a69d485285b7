// A live call in the real program against the test peer, with a private PulseAudio server (a null
// sink, and a silent null source as the microphone): the header's call button starts it on the host's
// audio engine; the agent receives "live.audio" every 20 ms in rising order; the agent's speech is
// acknowledged only once it has played; the agent closing the call stops the audio. While the call
// runs the main window shows the call pill, which expands into the overlay, mutes and ends the call.
// Locking the window ("lock now" in the settings) ends the call (the agent is told, the audio stops,
// the sound server's streams close) and shows the lock screen. During a call the settings' audio
// check cannot change the engine's devices. The tray menu's live-voice entry, activated as a tray
// does, starts the call; while the call runs it brings the call's overlay back and leaves the call
// running. While the overlay is open the workspace's keys do not act behind it: Alt+Y leaves an
// approval card pending until the overlay is minimised.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { hashAppLockPin } from "../../ui/dialogs/appLockPin";
import { BUILD_DIR } from "../support/paths";
import { CHOOSE_OPTION, CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, sleep, TestHome, TYPE_INTO } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { findWindow, focusWindow, pressKeys } from "./xInput";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const CALL_BUTTON = '.orv-header-actions button[title="Живой голос"]';
const PIN = "4711";
const INPUT_SELECT = ".orv-ac-grid .orv-ac-select";

describe("a live call in the real program", () => {
  const suite = usePeerSuite({ pulse: true, folder: SCREENSHOTS });
  const { running } = suite;

  /** Starts the program and pairs it with the peer; answers the main page once the agent is online. */
  async function pairedPage({ trayHost = false, pageScript }: { trayHost?: boolean; pageScript?: string } = {}): Promise<PageDriver> {
    const home = (running.home = new TestHome());
    running.app = await DesktopProcess.launch(home, {
      args: [suite.peer.pairingLink().link],
      relayUrls: suite.relayUrls(),
      env: suite.pulse.env,
      trayHost,
      pageScript,
    });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
    return page;
  }

  /** Waits until the header's call button shows the call running (true) or not (false). */
  const callShown = (page: PageDriver, active: boolean) =>
    page.waitFor(`return document.querySelector(arguments[0]).classList.contains("is-live-active") === arguments[1];`, 20_000, CALL_BUTTON, active);

  /** Waits until the window shows the call as the pill, as the overlay, or not at all (""). */
  type CallView = "pill" | "overlay" | "";
  const callViewShown = (page: PageDriver, what: CallView) =>
    page.waitFor(
      `return [document.querySelector(".orv-voice-pill") ? "pill" : "", document.querySelector(".orv-voice-backdrop") ? "overlay" : ""].join("") === arguments[0];`,
      20_000,
      what,
    );

  /** Pairs the program with the peer and starts a call from the header's button. */
  async function startCall(pageScript?: string): Promise<PageDriver> {
    const page = await pairedPage({ pageScript });
    await page.click(CALL_BUTTON);
    await callShown(page, true);
    return page;
  }

  /**
   * Mutes the call from its pill before a test opens the settings drawer: muted, the call sends no
   * audio while the drawer is drawn (a stall of a busy machine can otherwise overflow the call's send
   * buffer), and the engine keeps its streams until the call ends.
   */
  async function muteForTheDrawer(page: PageDriver): Promise<void> {
    await page.waitFor(`return document.querySelector(".orv-voice-pill") !== null;`, 20_000);
    await page.click('.orv-voice-pill button[aria-label="Заглушить микрофон"]');
    await page.waitFor(`return document.querySelector(".orv-voice-pill.is-muted") !== null;`, 20_000);
  }

  it("sends 20 ms audio in order, acknowledges speech once played, and stops when the agent closes", async () => {
    const live = suite.peer.agent.transfers.live;
    const page = await startCall();
    for (let waited = 0; live.audio.length < 100 && waited < 20_000; waited += 100) await sleep(100);
    const audio = live.audio.slice(0, 100);
    expect(audio).toHaveLength(100);
    expect(audio.map((frame) => frame.seq)).toEqual(audio.map((_, i) => audio[0]!.seq + i));
    expect(new Set(audio.map((frame) => frame.samples))).toEqual(new Set([320]));
    // a steady cadence: 99 gaps of 20 ms, with slack for a loaded machine
    const spanMs = audio[99]!.atMs - audio[0]!.atMs;
    expect(spanMs / 99).toBeGreaterThan(15);
    expect(spanMs / 99).toBeLessThan(30);
    writeFileSync(join(SCREENSHOTS, "real-live-call.png"), await page.screenshotPng());

    // 10 chunks of 20 ms: the last acknowledgement comes only once they have played
    const spokenAt = performance.now();
    live.speak(10, 480);
    for (let waited = 0; live.of("live.played").length === 0 && waited < 20_000; waited += 20) await sleep(20);
    const played = live.of("live.played");
    expect(played.length).toBeGreaterThan(0);
    for (let waited = 0; Number(live.of("live.played").at(-1)?.last_seq) < 9 && waited < 20_000; waited += 20) await sleep(20);
    expect(Number(live.of("live.played").at(-1)?.last_seq)).toBe(9);
    expect(performance.now() - spokenAt).toBeGreaterThanOrEqual(200);

    live.close();
    await callShown(page, false);
    await sleep(500);
    const after = live.audio.length;
    await sleep(1000);
    expect(live.audio.length).toBe(after);
  });

  it("ends the call on lock now and shows the lock screen, and the call is gone once unlocked", async () => {
    const live = suite.peer.agent.transfers.live;
    const stopsBefore = live.of("live.stop").length;
    const audioBefore = live.audio.length;
    // A PIN stored earlier, with the lock itself off: the window starts unlocked and can lock.
    const settings = { appLockEnabled: false, appLockPinHash: await hashAppLockPin(PIN) };
    const page = await startCall(`localStorage.setItem("desktop.settings", ${JSON.stringify(JSON.stringify(settings))});`);
    await page.click('.orv-voice-backdrop button[aria-label="Свернуть в мини-пилюлю"]');
    for (let waited = 0; live.audio.length === audioBefore && waited < 20_000; waited += 20) await sleep(20);
    expect(live.audio.length).toBeGreaterThan(audioBefore);
    await muteForTheDrawer(page);
    await expect.poll(async () => (await suite.pulse.streams()).recording, { timeout: 10_000 }).toBeGreaterThan(0);

    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Заблокировать сейчас", ".orv-applock-settings")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-applock-overlay") !== null && document.querySelector(".orv-shell") === null;`, 20_000);
    for (let waited = 0; live.of("live.stop").length === stopsBefore && waited < 20_000; waited += 100) await sleep(100);
    expect(live.of("live.stop")).toHaveLength(stopsBefore + 1);
    await expect.poll(() => suite.pulse.streams(), { timeout: 10_000 }).toEqual({ recording: 0, playing: 0 });
    writeFileSync(join(SCREENSHOTS, "real-live-call-locked.png"), await page.screenshotPng());

    expect(await page.execute(TYPE_INTO, 'input[aria-label="PIN-код разблокировки"]', PIN)).toBe(true);
    expect(await page.execute(CLICK_BUTTON, "Разблокировать", ".orv-applock-card")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-shell") !== null;`, 20_000);
    expect(await page.execute(`return document.querySelector(arguments[0]).classList.contains("is-live-active");`, CALL_BUTTON)).toBe(false);
    expect(await page.execute(`return document.querySelector(".orv-voice-pill, .orv-voice-backdrop") === null;`)).toBe(true);
  });

  it("keeps the engine's devices when the audio check picks another microphone during the call", async () => {
    const page = await startCall();
    await page.click('.orv-voice-backdrop button[aria-label="Свернуть в мини-пилюлю"]');
    await muteForTheDrawer(page);

    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Клавиатура и ввод", ".orv-ps-tabs")).toBe(true);
    await page.waitFor(`return document.querySelector(arguments[0])?.options.length === 2;`, 20_000, INPUT_SELECT);
    expect(await page.execute(CHOOSE_OPTION, INPUT_SELECT, "in:pulse:0")).toBe(true);
    // The host refuses while its engine runs, and the panel shows the pair the engine holds again.
    await page.waitFor(`return document.querySelector(arguments[0]).value === "in:default:0";`, 20_000, INPUT_SELECT);
    expect(await page.execute(`return document.querySelector(".orv-voice-pill.is-muted") !== null;`)).toBe(true);
    expect((await suite.pulse.streams()).recording).toBeGreaterThan(0);
  });

  it("shows the call pill, expands it into the overlay, mutes, and ends the call from the pill; Alt+Y acts only without the overlay", async () => {
    const live = suite.peer.agent.transfers.live;
    const stopsBefore = live.of("live.stop").length;
    const mutesBefore = live.of("live.mute").length;
    const page = await startCall();
    // a call opens in the overlay; minimised it becomes the pill, which expands back
    const showing = (what: CallView) => callViewShown(page, what);
    await showing("overlay");

    // An approval arrives under the overlay: a real Alt+Y press leaves it pending, and answers it
    // once the overlay is minimised.
    const talk = suite.peer.agent.enableConversations();
    const deviceId = suite.peer.agent.sessions.at(-1)?.deviceId ?? "";
    const choices = [
      { label: "Да", data: "appr:ap-under:once" },
      { label: "Нет", data: "appr:ap-under:deny" },
    ];
    expect(talk.push(deviceId, { t: "approval", id: "ap-under", description: "Удалить сборку?", choices })).toBe(true);
    const pending = `return document.querySelector('[data-approval-id="ap-under"] .orv-btn-approve') !== null;`;
    await page.waitFor(pending, 20_000);
    const callbacks = () => suite.peer.agent.sessions.flatMap((session) => session.framesOf("cb")).map((frame) => frame.data);
    const mainWindow = findWindow(running.app!.programPid(), "Orv Desktop", { mappedOnly: true });
    if (mainWindow === null) throw new Error("the main window is not mapped");
    focusWindow(mainWindow);
    pressKeys("alt+y");
    await sleep(1500);
    expect(callbacks()).toEqual([]);
    expect(await page.execute(pending)).toBe(true);

    await page.click('.orv-voice-backdrop button[aria-label="Свернуть в мини-пилюлю"]');
    await showing("pill");
    focusWindow(mainWindow);
    pressKeys("alt+y");
    await expect.poll(callbacks, { timeout: 20_000 }).toEqual(["appr:ap-under:once"]);
    await page.waitFor(`return document.querySelector('[data-approval-id="ap-under"] .orv-approval-settled') !== null;`, 20_000);
    expect(await page.execute(`return document.querySelector(".orv-voice-pill-name").textContent;`)).toBe("Пир");
    // the timer runs between frames (the pill redraws once a second)
    await page.waitFor(`return document.querySelector(".orv-voice-pill-timer").textContent !== "00:00";`, 30_000);
    writeFileSync(join(SCREENSHOTS, "real-live-pill.png"), await page.screenshotPng());

    await page.click('.orv-voice-pill button[aria-label="Развернуть оверлей"]');
    await showing("overlay");
    expect(await page.execute(`return document.querySelector(".orv-voice-agent-title").textContent;`)).toBe("Пир");
    writeFileSync(join(SCREENSHOTS, "real-live-overlay.png"), await page.screenshotPng());
    await page.click('.orv-voice-backdrop button[aria-label="Свернуть в мини-пилюлю"]');
    await showing("pill");
    expect((await suite.pulse.streams()).recording).toBeGreaterThan(0);

    // mute: the agent is told and the audio pauses; unmute resumes it
    const audioCount = async (quietMs: number) => {
      const before = live.audio.length;
      await sleep(quietMs);
      return live.audio.length - before;
    };
    await page.click('.orv-voice-pill button[aria-label="Заглушить микрофон"]');
    await page.waitFor(`return document.querySelector(".orv-voice-pill.is-muted") !== null;`, 20_000);
    for (let waited = 0; live.of("live.mute").length === mutesBefore && waited < 20_000; waited += 100) await sleep(100);
    await sleep(300);
    expect(await audioCount(1000)).toBe(0);
    await page.click('.orv-voice-pill button[aria-label="Включить микрофон"]');
    for (let waited = 0; live.of("live.mute").length < mutesBefore + 2 && waited < 20_000; waited += 100) await sleep(100);
    expect(
      live
        .of("live.mute")
        .slice(mutesBefore)
        .map((frame) => frame.muted),
    ).toEqual([true, false]);
    expect(await audioCount(1000)).toBeGreaterThan(10);

    await page.click('.orv-voice-pill button[aria-label="Завершить звонок"]');
    for (let waited = 0; live.of("live.stop").length === stopsBefore && waited < 20_000; waited += 100) await sleep(100);
    expect(live.of("live.stop")).toHaveLength(stopsBefore + 1);
    await showing("");
    await callShown(page, false);
    await sleep(500);
    const after = live.audio.length;
    await sleep(1000);
    expect(live.audio.length).toBe(after);
    expect(await suite.pulse.streams()).toEqual({ recording: 0, playing: 0 });
  });

  it("starts a call from the tray's live-voice item, and brings the running call's overlay back from there", async () => {
    const live = suite.peer.agent.transfers.live;
    const stopsBefore = live.of("live.stop").length;
    const page = await pairedPage({ trayHost: true });
    const app = running.app!;
    // The item registers with the tray while the page starts; its menu answers once it has.
    await expect.poll(() => app.clickTrayItem("Живой голос"), { timeout: 20_000 }).toBe(true);
    await callShown(page, true);
    await callViewShown(page, "overlay");
    const flowing = live.audio.length;
    await expect.poll(() => live.audio.length, { timeout: 20_000 }).toBeGreaterThan(flowing + 10);

    // With a call running the item opens its overlay again and leaves the call as it is.
    await page.click('.orv-voice-backdrop button[aria-label="Свернуть в мини-пилюлю"]');
    await callViewShown(page, "pill");
    expect(await app.clickTrayItem("Живой голос")).toBe(true);
    await callViewShown(page, "overlay");
    expect(live.of("live.stop")).toHaveLength(stopsBefore);
    expect(await page.execute(`return document.querySelector(arguments[0]).classList.contains("is-live-active");`, CALL_BUTTON)).toBe(true);
  });
});
