// The link of the real program under a large frame on a busy machine: eight busy loops run beside
// it while a paired agent sends bursts of short messages with a 20 MB document among them, which
// the relay carries as a slow link would, spread over 40 s (a loaded machine takes as long). A ping
// sent meanwhile gets its pong only behind the document. Every burst arrives whole, in order, on
// the link it was sent on: the peer sees no second connection and the page closes no socket.
import { spawn, type ChildProcess } from "node:child_process";
import { loadavg } from "node:os";
import { describe, expect, it } from "vitest";
import { loadScaledMs } from "../support/loadFactor";
import { sleep } from "./harness";
import { usePeerSuite } from "./peerSuite";

const BUSY_LOOPS = 8;
const BURSTS = 3;
const DOCUMENT_BYTES = 20 * 1000 * 1000;
const MESSAGES_AFTER = 10;
/** Longer than a keepalive interval and a pong wait together: some ping goes out while the document is on its way, with more than a pong wait of it to come. */
const DOCUMENT_SPREAD_MS = 40_000;

/** Records, before the page's own script runs, every end of its WebSockets and every close the page asks for (with its caller). */
const LINK_WATCH = `
window.__orvLinkEnds = [];
{
  const Platform = window.WebSocket;
  window.WebSocket = class extends Platform {
    constructor(...args) {
      super(...args);
      this.addEventListener("close", (event) => window.__orvLinkEnds.push({ at: Date.now(), url: this.url, code: event.code, reason: event.reason }));
    }
    close(code, reason) {
      window.__orvLinkEnds.push({ at: Date.now(), url: this.url, closedByPage: code ?? null, caller: new Error().stack });
      return super.close(code, reason);
    }
  };
}`;

/** Eight shell loops that keep the cores busy until the returned stop is called. */
function startBusyLoops(): () => void {
  const loops: ChildProcess[] = [];
  for (let i = 0; i < BUSY_LOOPS; i += 1) loops.push(spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
  return () => loops.forEach((loop) => loop.kill("SIGKILL"));
}

describe("a 20 MB document in a burst on a busy machine", () => {
  // the agent names no local-network server: the link stays on the relay that carries the document slowly
  const suite = usePeerSuite({ behaviour: { localServer: "" } });

  it("arrives whole with the messages around it, on the same link", { timeout: loadScaledMs(1_200_000) }, async () => {
    const talk = suite.peer.agent.enableConversations();
    const page = await suite.launchPaired({ pageScript: LINK_WATCH });
    const deviceId = [...suite.peer.agent.devices.keys()][0]!;
    const sessionsBefore = suite.peer.agent.sessions.length;
    suite.peer.relay.slowLink = { overChars: 1_000_000, spreadMs: DOCUMENT_SPREAD_MS, fragments: 40 };
    const row = (id: string) => `return document.querySelector('[data-message-id="${id}"]') !== null;`;
    const stopLoops = startBusyLoops();
    try {
      await sleep(5000);
      for (let burst = 0; burst < BURSTS; burst += 1) {
        const started = Date.now();
        const before = talk.say(deviceId, `Перед документом ${burst}`);
        const documentId = `large-${burst}`;
        talk.push(deviceId, {
          t: "document",
          id: documentId,
          name: `${documentId}.bin`,
          mime: "application/octet-stream",
          data_b64: Buffer.alloc(DOCUMENT_BYTES, burst + 1).toString("base64"),
          ts: Date.now() / 1000,
        });
        let last = before;
        for (let i = 0; i < MESSAGES_AFTER; i += 1) last = talk.say(deviceId, `После документа ${burst}.${i}`);
        await page.waitFor(row(before.id), loadScaledMs(120_000));
        await page.waitFor(
          `return document.querySelector('[data-message-id="${documentId}"] .orv-att-file-chip:not(.orv-att-loading)') !== null;`,
          loadScaledMs(180_000),
        );
        await page.waitFor(row(last.id), loadScaledMs(120_000));
        console.log(`burst ${burst}: whole after ${Date.now() - started} ms at load ${loadavg()[0]!.toFixed(1)}`);
      }
    } finally {
      stopLoops();
    }
    expect(await page.execute<unknown[]>("return window.__orvLinkEnds;")).toEqual([]);
    expect(suite.peer.agent.sessions.length).toBe(sessionsBefore);
  });
});
