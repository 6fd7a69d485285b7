// The setup most real-program suites share: one test peer (and, when asked, one private PulseAudio
// server) started before the suite's first test and stopped after its last, the folder its pictures
// go to, and the program run that each test (or the whole suite) ends.
import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll } from "vitest";
import { startPeer, type PeerOptions, type RunningPeer } from "../peer/peer";
import { loadScaledMs } from "../support/loadFactor";
import { CLICK_BUTTON, DesktopProcess, endRun, PageDriver, sleep, TestHome, type LaunchOptions, type ProgramRun } from "./harness";
import { PulseServer } from "./pulseServer";

export interface PeerSuiteOptions {
  /** What the agent does; it is named "Пир" unless this says otherwise. */
  behaviour?: PeerOptions["behaviour"];
  /** Starts a PulseAudio server beside the peer. */
  pulse?: boolean;
  /** A folder the suite writes pictures into, made before the first test. */
  folder?: string;
  /** True (default): each test's program run ends after it; false: the tests share one run, ended after the last. */
  runPerTest?: boolean;
}

export interface PeerSuite {
  /** The peer; read it inside hooks and tests (it is started before the first one). */
  readonly peer: RunningPeer;
  /** The PulseAudio server of a suite started with `pulse`. */
  readonly pulse: PulseServer;
  /** The program run the suite's tests fill in; ended by the suite. */
  readonly running: ProgramRun;
  /** The program's relay of every region: the peer's relay. */
  relayUrls(): { ru: string; se: string };
  /**
   * Starts the program in a fresh home with a pairing link of the peer, confirms the pairing and
   * answers the page once the agent shows online; the run is the suite's to end. A page script
   * runs before the page's own.
   */
  launchPaired(options?: Pick<LaunchOptions, "pageScript">): Promise<PageDriver>;
  /**
   * Starts the program again in the home of the suite's run, whose program has ended (cleanly or
   * killed), as a person's next start does; answers the page once the agent `deviceId` is online on a
   * connection of this run, the one its frames go to (its first, or the one it moved to), not one the
   * last run left open.
   */
  startAgain(deviceId: string): Promise<PageDriver>;
}

/** True once the rail shows an agent online. */
const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;

/** Registers the hooks of a suite around one test peer; call it at the top of a `describe`. */
export function usePeerSuite(options: PeerSuiteOptions = {}): PeerSuite {
  let peer: RunningPeer | undefined;
  let pulse: PulseServer | undefined;
  const running: ProgramRun = {};
  const runPerTest = options.runPerTest ?? true;

  beforeAll(async () => {
    if (options.folder) mkdirSync(options.folder, { recursive: true });
    peer = await startPeer({ behaviour: { agentName: "Пир", ...options.behaviour } });
    if (options.pulse) pulse = await PulseServer.start();
  });
  afterAll(async () => {
    if (!runPerTest) await endRun(running);
    await peer?.stop();
    pulse?.stop();
  });
  if (runPerTest) afterEach(() => endRun(running));

  return {
    get peer() {
      if (!peer) throw new Error("the test peer is not running: read it inside a hook or a test");
      return peer;
    },
    get pulse() {
      if (!pulse) throw new Error("this suite runs no PulseAudio server");
      return pulse;
    },
    running,
    relayUrls() {
      const { url } = this.peer.relay;
      return { ru: url, se: url };
    },
    async launchPaired(options = {}) {
      const home = (running.home = new TestHome());
      running.app = await DesktopProcess.launch(home, { ...options, args: [this.peer.pairingLink().link], relayUrls: this.relayUrls() });
      const page = (running.driver = await PageDriver.attach(running.app));
      await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
      if (!(await page.execute(CLICK_BUTTON, "Подключить", "form"))) throw new Error("no «Подключить» in the pairing form");
      await page.waitFor(ONLINE, 30_000);
      return page;
    },
    async startAgain(deviceId) {
      const earlier = new Set(this.peer.agent.sessions);
      running.app = await DesktopProcess.launch(running.home!, { relayUrls: this.relayUrls() });
      const page = (running.driver = await PageDriver.attach(running.app));
      await page.waitFor(ONLINE, loadScaledMs(60_000)).catch((error: unknown) => {
        throw new Error(`${String(error)}; the program said: ${running.app!.errors.slice(-1500)}`);
      });
      const deadline = Date.now() + loadScaledMs(60_000);
      for (;;) {
        const live = this.peer.agent.liveSession(deviceId);
        if (live && !earlier.has(live)) return page;
        if (Date.now() > deadline) throw new Error("the agent has no live connection of this run");
        await sleep(50);
      }
    },
  };
}
