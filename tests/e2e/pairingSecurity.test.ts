// What pairing protects, in the real program: a link without the agent's key is marked as not
// end-to-end, a ws:// address outside the local network waits for the user's confirmation, and a
// plain pairing with an agent that offers a rekey ends on a key that never crossed the wire.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { REKEY_REQUEST_FEATURE } from "../../ui/connection/protocol/protocolConstants";
import { DEFAULT_BEHAVIOUR } from "../peer/agent";
import { BUILD_DIR } from "../support/paths";
import { until } from "../peer/harness";
import { CLICK_BUTTON, DesktopProcess, LISTED_AGENTS, PageDriver, TYPE_INTO, TestHome } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { loadScaledMs } from "../support/loadFactor";

const SCREENSHOTS = join(BUILD_DIR, "screenshots");
const PUBLIC_PLAIN_LINK = `orv://connect?server=${encodeURIComponent("ws://203.0.113.9/ws")}&ticket=ABCD2345`;

describe("pairing security in the real program", () => {
  const suite = usePeerSuite({ behaviour: { features: [...DEFAULT_BEHAVIOUR.features, REKEY_REQUEST_FEATURE] }, folder: SCREENSHOTS });
  const { running } = suite;

  it("warns before a public ws:// address, and a plain pairing is rekeyed at once", { timeout: loadScaledMs(180_000) }, async () => {
    const home = (running.home = new TestHome());
    running.app = await DesktopProcess.launch(home, { args: [PUBLIC_PLAIN_LINK], relayUrls: suite.relayUrls() });
    const page = (running.driver = await PageDriver.attach(running.app));
    await page.waitFor(`const area = document.querySelector("#orv-link-textarea"); return area && area.value;`, 30_000);
    await page.waitFor(`return document.querySelector(".orv-pairing-security-note") !== null;`);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    const warning = await page.waitFor<string>(`const box = document.querySelector('[role="alertdialog"]'); return box && box.textContent;`);
    expect(warning).toContain("ws://203.0.113.9/ws");
    writeFileSync(join(SCREENSHOTS, "real-pairing-plain-ws.png"), await page.screenshotPng());
    expect(await page.execute(CLICK_BUTTON, "Отмена", '[role="alertdialog"]')).toBe(true);
    await page.waitFor(`return document.querySelector('[role="alertdialog"]') === null;`);

    // a link on the relay without the agent's key: paired plain, then sealed and rekeyed
    const handedOver = new Map<string, Buffer>();
    suite.peer.agent.onPaired = (device) => handedOver.set(device.deviceId, Buffer.from(device.deviceKey));
    const { ticket } = suite.peer.agent.createTicket({ relay: suite.peer.relay.url });
    const link = `orv://pair?${new URLSearchParams({ ticket, relay: suite.peer.relay.url }).toString()}`;
    expect(await page.execute(TYPE_INTO, "#orv-link-textarea", link)).toBe(true);
    await page.waitFor(`return document.querySelector(".orv-pairing-security-note") !== null;`);
    expect(await page.execute(CLICK_BUTTON, "Подключить", "form")).toBe(true);
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
    const [deviceId, clearKey] = [...handedOver][0]!;
    await until(() => !suite.peer.agent.deviceKeyOf(deviceId)!.equals(clearKey), 30_000);
    const rekeyed = suite.peer.agent.sessions.find((session) => session.received.some((entry) => entry.frame.t === "rekey_request"));
    expect(rekeyed?.received.find((entry) => entry.frame.t === "rekey_request")?.sealed).toBe(true);
    // the program talks on the new key
    await page.waitFor(`const rows = (() => { ${LISTED_AGENTS} })(); return JSON.stringify(rows) === '["Пир|в сети"]' && rows;`, 30_000);
    expect(suite.peer.agent.sessions.flatMap((session) => session.violations)).toEqual([]);
  });
});
