// The quick launcher in the real program against the test suite.peer. WebDriver reaches only the main
// window's page, so the launcher's page is driven by a script the harness injects into both pages:
// in the launcher (its address carries "window=quick-launcher") it takes commands the test posts
// from the main page on a broadcast channel of its own, works the capsule with DOM events as a
// keyboard does, and reports what it saw on the program's test output ("page quick-launcher …").
// Alt+Space, Tab and the drag of the launcher's agent bar go through the X server as real key presses and
// pointer moves (./xInput.ts). A request the locked main window refuses comes back into the capsule.
import { describe, expect, it } from "vitest";
import { hashAppLockPin } from "../../ui/dialogs/appLockPin";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, sleep, TestHome } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { findWindow, focusedWindow, leftButton, movePointer, pressKeys, typeText, windowPosition, type Point } from "./xInput";

const DRIVE_CHANNEL = "orv-e2e-launcher-drive";
const LAUNCHER_TITLE = "Orv Quick Launcher";

/** Runs in both pages before their own scripts; acts only in the launcher's page. */
const LAUNCHER_DRIVER = `
if (new URLSearchParams(location.search).get("window") === "quick-launcher") {
  const report = (what) => window.webkit.messageHandlers.orvtest.postMessage(what);
  // While held, the main window's agent lists do not reach the launcher's page: it keeps listing
  // the agents it last heard of, as when a lock's empty list is still on its way.
  const hold = { agents: false };
  const wrapped = new WeakMap();
  const add = BroadcastChannel.prototype.addEventListener;
  const remove = BroadcastChannel.prototype.removeEventListener;
  BroadcastChannel.prototype.addEventListener = function (type, listener, options) {
    if (type !== "message" || this.name !== "orv-desktop-launcher") return add.call(this, type, listener, options);
    // The driver's own lists (showAgents) pass.
    const filtered = (event) => (hold.agents && event.data && event.data.type === "agents" && !event.data.fromDriver ? undefined : listener(event));
    wrapped.set(listener, filtered);
    return add.call(this, type, filtered, options);
  };
  BroadcastChannel.prototype.removeEventListener = function (type, listener, options) {
    return remove.call(this, type, wrapped.get(listener) ?? listener, options);
  };
  const until = async (find) => {
    for (let waited = 0; waited < 20000; waited += 100) {
      const found = find();
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return null;
  };
  const commands = {
    holdAgents({ on }) {
      hold.agents = on;
      return on;
    },
    // Holds the main window's lists and shows these agents instead.
    showAgents({ agents }) {
      hold.agents = true;
      const channel = new BroadcastChannel("orv-desktop-launcher");
      channel.postMessage({ type: "agents", agents, fromDriver: true });
      channel.close();
      return agents.length;
    },
    // The selected pill's name and whether the strip shows the whole pill.
    async selectedPill() {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const strip = document.querySelector(".orv-ql-agent-pills");
      const pill = document.querySelector(".orv-ql-agent-pill.is-active");
      if (!strip || !pill) return "no selected pill";
      const room = strip.getBoundingClientRect();
      const box = pill.getBoundingClientRect();
      const whole = box.left >= room.left - 0.5 && box.right <= room.right + 0.5;
      return pill.querySelector(".orv-ql-agent-name").textContent + (whole ? " in sight" : " out of sight: " + JSON.stringify([room.left, room.right, box.left, box.right, strip.scrollLeft]));
    },
    async agents() {
      await until(() => document.querySelector(".orv-ql-agent-pill"));
      return [...document.querySelectorAll(".orv-ql-agent-pill .orv-ql-agent-name")].map((name) => name.textContent);
    },
    async send({ text }) {
      const field = await until(() => document.querySelector(".orv-ql-textarea"));
      if (!field) return "no field";
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((resolve) => setTimeout(resolve, 100));
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true, cancelable: true }));
      // The window may hide now, and a hidden page's timers slow down: message ports do not.
      for (let turn = 0; turn < 20 && field.value !== ""; turn += 1) {
        await new Promise((resolve) => { const port = new MessageChannel(); port.port1.onmessage = resolve; port.port2.postMessage(0); });
      }
      return { cleared: field.value === "" };
    },
    // A point, in the page's coordinates, where a press lands on the agent bar itself and not on
    // one of its parts: a press there drags the window.
    async dragSpot() {
      const bar = await until(() => document.querySelector(".orv-ql-agent-bar"));
      if (!bar) return "no agent bar";
      const box = bar.getBoundingClientRect();
      for (let x = Math.ceil(box.right) - 4; x > box.left; x -= 4) {
        for (let y = Math.ceil(box.top) + 2; y < box.bottom; y += 4) {
          if (document.elementFromPoint(x, y) === bar) return { x, y };
        }
      }
      return "no free spot on the agent bar";
    },
    // What the request field holds, and whether it has the keyboard focus.
    field() {
      const field = document.querySelector(".orv-ql-textarea");
      return { value: field ? field.value : null, focused: field !== null && document.activeElement === field && document.hasFocus() };
    },
    async alert() {
      const alert = document.querySelector(".orv-launcher-alert");
      return alert ? alert.textContent : null;
    },
    // Waits on the channel's own messages, not on timers: the window may be hidden by now.
    forge({ req, localPath }) {
      const channel = new BroadcastChannel("orv-desktop-launcher");
      const answers = [];
      return new Promise((resolve) => {
        channel.onmessage = ({ data }) => {
          if (data && data.type === "agents" && data.agents.length > 0 && !channel.sent) {
            channel.sent = true;
            const attachment = { id: req, name: "capture.png", mime: "image/png", sizeBytes: 10, kind: "image", localPath };
            channel.postMessage({ type: "send", req, payload: { agentId: data.agents[0].id, text: "forged", attachments: [attachment], hideAfterSend: false } });
          }
          if (data && data.req === req) answers.push(data);
          if (data && data.req === req && data.accepted !== true) {
            channel.close();
            resolve(answers);
          }
        };
        channel.postMessage({ type: "list" });
      });
    },
  };
  new BroadcastChannel(${JSON.stringify(DRIVE_CHANNEL)}).onmessage = async (event) => {
    const { id, command, args } = event.data;
    try {
      report({ id, answer: await commands[command](args) });
    } catch (error) {
      report({ id, answer: "failed: " + String(error) });
    }
  };
}
`;

describe("the quick launcher in the real program", () => {
  const suite = usePeerSuite();
  const { running } = suite;
  let asked = 0;

  /** Hands a command to the launcher's page through the main page; answers what the launcher reported. */
  async function launcher(page: PageDriver, command: string, args: unknown = {}): Promise<unknown> {
    const id = `#${(asked += 1)}#`;
    await page.execute(`new BroadcastChannel(arguments[0]).postMessage(arguments[1]); return true;`, DRIVE_CHANNEL, { id, command, args });
    const line = await running.app!.waitForLine(`"id":"${id}"`, 40_000).catch((error: Error) => {
      throw new Error(`${error.message}\nlines: ${running.app!.lines.join("\n")}`);
    });
    return (JSON.parse(line.slice("page quick-launcher ".length)) as { answer: unknown }).answer;
  }

  const uploadStarts = () => suite.peer.agent.sessions.flatMap((session) => session.received).filter((entry) => entry.frame.t === "upload_start");

  /**
   * Starts the program with the launcher's driver (after `pageScript`, when given), pairs it with the
   * peer from a start link, and waits until the agent is online.
   */
  async function startPaired(pageScript = ""): Promise<{ home: TestHome; app: DesktopProcess; page: PageDriver }> {
    const home = (running.home = new TestHome());
    const app = (running.app = await DesktopProcess.launch(home, {
      args: [suite.peer.pairingLink().link],
      relayUrls: suite.relayUrls(),
      pageScript: pageScript + LAUNCHER_DRIVER,
    }));
    const page = (running.driver = await PageDriver.attach(app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
    return { home, app, page };
  }

  it("opens on a second start with --toggle, lists the paired agent, sends once and refuses a foreign file", async () => {
    const talk = suite.peer.agent.enableConversations();
    const { home, app, page } = await startPaired();

    expect(app.lines.some((line) => line.startsWith("mapped quick-launcher"))).toBe(false);
    expect(app.startAgain(home, ["--toggle"])).toBe(0);
    await app.waitForLine("mapped quick-launcher");
    expect(await launcher(page, "agents")).toEqual(["Пир"]);

    expect(await launcher(page, "send", { text: "из быстрого запуска" })).toEqual({ cleared: true });
    for (let waited = 0; talk.received.length === 0 && waited < 20_000; waited += 100) await sleep(100);
    await sleep(1500); // time for a second copy to arrive, were one sent
    expect(talk.received.map((frame) => frame.text)).toEqual(["из быстрого запуска"]);
    expect(await launcher(page, "alert")).toBeNull();

    // Requests no capsule sends: files other than the host's screen captures are refused unread.
    const readable = home.writeHomeFile("notes.txt", "private notes");
    const forged = [
      { req: "forged-other-name", localPath: readable },
      { req: "forged-relative", localPath: "tmp/.tmpAbC123.png" },
      { req: "forged-climbing", localPath: "/tmp/../tmp/.tmpAbC123.png" },
    ];
    for (const { req, localPath } of forged) {
      expect(await launcher(page, "forge", { req, localPath }), req).toEqual([{ req, error: "Error: Файл недоступен" }]);
    }
    await sleep(1000);
    expect(uploadStarts()).toEqual([]);
    expect(talk.received.map((frame) => frame.text)).toEqual(["из быстрого запуска"]);
  });

  it("keeps the agent pill that real Tab and Shift+Tab presses select in sight when the pills overflow their strip", async () => {
    const { app, page } = await startPaired();
    pressKeys("alt+space");
    await expect.poll(() => findWindow(app.programPid(), LAUNCHER_TITLE, { mappedOnly: true }) !== null, { timeout: 20_000 }).toBe(true);
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "", focused: true });
    const names = Array.from({ length: 8 }, (_, i) => `Агент сборочного сервера ${i + 1}`);
    const agents = names.map((name, i) => ({ id: `many-${i}`, name, online: true, transport: "lan", latencyMs: 12, unreadCount: 0, pendingApprovals: 0 }));
    expect(await launcher(page, "showAgents", { agents })).toBe(8);
    await expect.poll(() => launcher(page, "agents"), { timeout: 20_000 }).toEqual(names);
    expect(await launcher(page, "selectedPill")).toBe(`${names[0]} in sight`);
    const seen: unknown[] = [];
    for (const keys of [...Array<string>(8).fill("Tab"), "shift+Tab"]) {
      pressKeys(keys);
      await sleep(300);
      seen.push(await launcher(page, "selectedPill"));
    }
    expect(seen).toEqual([...names.slice(1), names[0], names[7]].map((name) => `${name} in sight`));
  });

  it("shows the launcher on Alt+Space and hides it on the next press, with Num Lock and Caps Lock on too", async () => {
    const home = (running.home = new TestHome());
    const app = (running.app = await DesktopProcess.launch(home, { automation: false }));
    const shownWindow = () => findWindow(app.programPid(), LAUNCHER_TITLE, { mappedOnly: true });
    expect(app.errors).not.toContain("Global shortcut unavailable");
    expect(shownWindow()).toBeNull();
    // Each press toggles; a lock key turned on before a press stays on for the presses after it.
    const presses = [
      { lock: "", shown: true },
      { lock: "", shown: false },
      { lock: "Num_Lock", shown: true },
      { lock: "Caps_Lock", shown: false },
    ];
    const locksOn: string[] = [];
    try {
      for (const { lock, shown } of presses) {
        if (lock) {
          pressKeys(lock);
          locksOn.push(lock);
        }
        pressKeys("alt+space");
        await expect.poll(() => shownWindow() !== null, { timeout: 20_000 }).toBe(shown);
        if (shown) await expect.poll(() => focusedWindow(), { timeout: 20_000 }).toBe(shownWindow());
      }
    } finally {
      for (const lock of locksOn) pressKeys(lock); // the display outlives this program: its locks go off again
    }
  });

  it("takes a request typed with real keys after Alt+Space, sends it on Ctrl+Enter and hides, hides on Escape, and gets a request back that the locked main window refuses", async () => {
    const talk = suite.peer.agent.enableConversations();
    // A PIN stored earlier, with the lock itself off: the main window starts unlocked and can lock.
    const settings = { appLockEnabled: false, appLockPinHash: await hashAppLockPin("4711") };
    const { app, page } = await startPaired(`localStorage.setItem("desktop.settings", ${JSON.stringify(JSON.stringify(settings))});`);
    const shownWindow = () => findWindow(app.programPid(), LAUNCHER_TITLE, { mappedOnly: true });

    pressKeys("alt+space");
    await expect.poll(() => shownWindow() !== null, { timeout: 20_000 }).toBe(true);
    expect(await launcher(page, "agents")).toEqual(["Пир"]);
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "", focused: true });
    typeText("status report");
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "status report", focused: true });
    const sentBefore = talk.received.length;
    pressKeys("ctrl+Return");
    await expect.poll(() => shownWindow(), { timeout: 20_000 }).toBeNull();
    for (let waited = 0; talk.received.length === sentBefore && waited < 20_000; waited += 100) await sleep(100);
    expect(talk.received.slice(sentBefore).map((frame) => frame.text)).toEqual(["status report"]);

    // Shown again with a new request typed, Escape hides it and sends nothing.
    pressKeys("alt+space");
    await expect.poll(() => shownWindow() !== null, { timeout: 20_000 }).toBe(true);
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "", focused: true });
    typeText("never sent");
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "never sent", focused: true });
    pressKeys("Escape");
    await expect.poll(() => shownWindow(), { timeout: 20_000 }).toBeNull();
    await sleep(1000);
    expect(talk.received.slice(sentBefore).map((frame) => frame.text)).toEqual(["status report"]);

    // The main window locks while the launcher still lists the agent: the request typed and sent
    // with real keys is refused, and comes back into the capsule beside the reason.
    expect(await launcher(page, "holdAgents", { on: true })).toBe(true);
    await page.click('button[aria-label="Настройки"]');
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Безопасность", ".orv-ps-tabs")).toBe(true);
    expect(await page.waitFor(CLICK_BUTTON, 20_000, "Заблокировать сейчас", ".orv-applock-settings")).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-applock-overlay") !== null;`, 20_000);
    pressKeys("alt+space");
    await expect.poll(() => shownWindow() !== null, { timeout: 20_000 }).toBe(true);
    expect(await launcher(page, "agents")).toEqual(["Пир"]);
    // the request left behind by Escape is still there: select it and type over it
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "never sent", focused: true });
    pressKeys("ctrl+a");
    typeText("while locked");
    await expect.poll(() => launcher(page, "field"), { timeout: 20_000 }).toEqual({ value: "while locked", focused: true });
    pressKeys("ctrl+Return");
    await expect.poll(() => launcher(page, "alert"), { timeout: 20_000 }).toBe("Error: Приложение заблокировано");
    expect(await launcher(page, "field")).toEqual(expect.objectContaining({ value: "while locked" }));
    expect(shownWindow()).not.toBeNull();
    expect(talk.received.slice(sentBefore).map((frame) => frame.text)).toEqual(["status report"]);
  });

  it("moves the launcher window as far as the pointer that drags its agent bar", async () => {
    const home = (running.home = new TestHome());
    const app = (running.app = await DesktopProcess.launch(home, { pageScript: LAUNCHER_DRIVER }));
    const page = (running.driver = await PageDriver.attach(app));
    expect(app.startAgain(home, ["--toggle"])).toBe(0);
    await app.waitForLine("mapped quick-launcher");
    const window = findWindow(app.programPid(), LAUNCHER_TITLE, { mappedOnly: true });
    if (window === null) throw new Error("the launcher is not mapped");
    const spot = (await launcher(page, "dragSpot")) as Point;
    expect(spot).toEqual({ x: expect.any(Number), y: expect.any(Number) });
    const start = windowPosition(window);
    const press = { x: start.x + spot.x, y: start.y + spot.y };
    const by = { x: -240, y: 150 };
    const near = (a: Point, b: Point) => Math.abs(a.x - b.x) <= 4 && Math.abs(a.y - b.y) <= 4;

    movePointer(press);
    leftButton(true);
    try {
      // The move starts once the page's request has reached the host; until then the window stays
      // put, so the pointer rocks by 3 pixels until the window follows it.
      const unmoved = () => {
        const now = windowPosition(window);
        return now.x === start.x && now.y === start.y;
      };
      for (let rock = 0; unmoved(); rock += 1) {
        if (rock > 100) throw new Error("the window did not follow the pointer within 20 s");
        movePointer(rock % 2 === 0 ? { x: press.x + 3, y: press.y + 3 } : press);
        await sleep(200);
      }
      for (let step = 1; step <= 12; step += 1) movePointer({ x: press.x + Math.round((by.x * step) / 12), y: press.y + Math.round((by.y * step) / 12) });
    } finally {
      leftButton(false);
    }
    const moved = { x: start.x + by.x, y: start.y + by.y };
    await expect.poll(() => near(windowPosition(window), moved), { timeout: 20_000 }).toBe(true);

    // Released, the window no longer follows the pointer.
    const settled = windowPosition(window);
    movePointer({ x: press.x + 100, y: press.y - 100 });
    await sleep(1000);
    expect(windowPosition(window)).toEqual(settled);
  });
});
