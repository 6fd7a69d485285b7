// What the benchmarks over fresh programs paired with the test peer share: a fresh program on a home
// of its own, paired through its pairing form and online, and the figures of the runs (the median
// with the range, and the load average they ran at).
import { availableParallelism } from "node:os";
import { CLICK_BUTTON, DesktopProcess, PageDriver, TestHome, type LaunchOptions } from "../../tests/e2e/harness";
import type { startPeer } from "../../tests/peer/peer";

const ONLINE = `return document.querySelector(".orv-rail-item .orv-rail-transport-dot:not(.tone-offline)") !== null;`;

export interface PairedProgram {
  home: TestHome;
  app: DesktopProcess;
  page: PageDriver;
  /** The device the peer's agent knows this program by. */
  deviceId: string;
}

/** A fresh program that paired with `peer` and is online; `options` are added to the launch's. */
export async function launchPairedProgram(peer: Awaited<ReturnType<typeof startPeer>>, options: Partial<LaunchOptions> = {}): Promise<PairedProgram> {
  const home = new TestHome();
  const app = await DesktopProcess.launch(home, { args: [peer.pairingLink().link], relayUrls: { ru: peer.relay.url, se: peer.relay.url }, ...options });
  try {
    const page = await PageDriver.attach(app);
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    if (!(await page.execute(CLICK_BUTTON, "Подключить", "form"))) throw new Error("no «Подключить» in the pairing form");
    await page.waitFor(ONLINE, 30_000);
    return { home, app, page, deviceId: [...peer.agent.devices.keys()].at(-1)! };
  } catch (error) {
    await app.stop();
    home.remove();
    throw error;
  }
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

/** The median of the runs with their range: "12 [10–15]". */
export const medianRange = (values: number[]) => `${median(values).toFixed(0)} [${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}]`;

/** The load average the runs saw: the median, the range and the cores. */
export const loadLine = (loads: number[]) =>
  `load average ${median(loads).toFixed(1)} (${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}) on ${availableParallelism()} cores`;
