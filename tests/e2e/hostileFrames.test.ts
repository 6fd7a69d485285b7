// Frames of tens of megabytes from a hostile (or merely verbose) paired agent in the real program,
// on a page that cannot run for a while: the page is held for longer than the pong wait right after
// its ping goes out, as a loaded machine holds it, and the pong comes only once it runs again. A
// message of 30 MB (a sealed frame of about 40 million characters) and one of 35 MB (about 47
// million, just under the inbound bound) are shown on the link they came on, and a frame over the
// bound is refused while the link stays and carries the next message: none costs a reconnection.
import { describe, expect, it } from "vitest";
import { MAX_INBOUND_FRAME_CHARS } from "../../ui/connection/socket/socketSession";
import { DEFAULT_TIMINGS } from "../../ui/connection/socketTypes";
import type { AgentConversations } from "../peer/agentConversation";
import type { FakeAgent } from "../peer/agent";
import { sleep, type PageDriver } from "./harness";
import { usePeerSuite } from "./peerSuite";
import { loadScaledMs } from "../support/loadFactor";

/** How long the page is held after its ping: longer than the whole wait for a pong. */
const STALL_MS = DEFAULT_TIMINGS.pongTimeoutMs + 2_000;
/** The pong comes this long after the ping, once the page runs again. */
const PONG_AFTER_MS = STALL_MS + 500;
const SHOWN_WITHIN_MS = 180_000;
/** How long the link is watched after a row is shown (a reconnection after it counts too). */
const WATCHED_AFTER_MS = 5_000;

/** Run in the page: the next ping it writes holds the page for `ms` right after it is written. */
function stallAfterNextPing(ms: number): void {
  const proto = WebSocket.prototype as WebSocket & { __orvStall?: number };
  if (!("__orvStall" in proto)) {
    const send = proto.send;
    proto.send = function (this: WebSocket, data: string | ArrayBufferLike | Blob | ArrayBufferView) {
      send.call(this, data);
      const stall = proto.__orvStall ?? 0;
      if (data !== '{"t":"ping"}' || stall <= 0) return;
      proto.__orvStall = 0;
      const end = performance.now() + stall;
      while (performance.now() < end) {
        // the page's thread is held, as on a machine with no core to spare
      }
    };
  }
  proto.__orvStall = ms;
}

const welcomedLinks = (agent: FakeAgent, deviceId: string) => agent.sessions.filter((session) => session.deviceId === deviceId && session.welcomed).length;

/** `chars` characters of plain ASCII prose: sealed, a frame of about 4/3 as many characters. */
const prose = (chars: number) => "A line of a long answer. ".repeat(Math.ceil(chars / 25)).slice(0, chars);

describe("a hostile agent's large frames in the real program", () => {
  const suite = usePeerSuite({ runPerTest: false });

  it.each([
    ["a 30 MB message", 30 * 1024 * 1024],
    ["a 35 MB message", 35 * 1024 * 1024],
  ])(
    "%s on a page held past its pong wait is shown without a reconnection",
    async (_name, chars) => {
      const agent = suite.peer.agent;
      const talk: AgentConversations = agent.enableConversations();
      const page: PageDriver = suite.running.driver ?? (await suite.launchPaired());
      const deviceId = [...agent.devices.keys()][0] as string;
      const links = welcomedLinks(agent, deviceId);
      const session = agent.liveSession(deviceId);
      if (!session) throw new Error("the agent has no live link to the program");
      const text = prose(chars);
      const id = talk.upcomingRowId(deviceId);

      await page.execute(`(${stallAfterNextPing.toString()})(arguments[0]); return true;`, STALL_MS);
      agent.behaviour.pongDelayMs = PONG_AFTER_MS;
      await session.waitFor("ping");
      agent.behaviour.pongDelayMs = 0;
      // the page is held now, with its ping out: the message is on its way meanwhile
      talk.say(deviceId, text);
      await page.waitFor(`return document.querySelector('[data-message-id="${id}"]') !== null;`, SHOWN_WITHIN_MS);
      await sleep(WATCHED_AFTER_MS);
      expect(welcomedLinks(agent, deviceId)).toBe(links);
      expect(agent.liveSession(deviceId)).toBe(session);
    },
    600_000,
  );

  it("a frame over the inbound bound is refused, the link stays and carries the next message", { timeout: loadScaledMs(600_000) }, async () => {
    const agent = suite.peer.agent;
    const talk = agent.enableConversations();
    const page = suite.running.driver ?? (await suite.launchPaired());
    const deviceId = [...agent.devices.keys()][0] as string;
    const links = welcomedLinks(agent, deviceId);
    const session = agent.liveSession(deviceId);

    talk.say(deviceId, prose(MAX_INBOUND_FRAME_CHARS));
    const after = talk.upcomingRowId(deviceId);
    talk.say(deviceId, "Сообщение после слишком длинного");
    await page.waitFor(`return document.querySelector('[data-message-id="${after}"]') !== null;`, SHOWN_WITHIN_MS);
    await sleep(WATCHED_AFTER_MS);
    expect(welcomedLinks(agent, deviceId)).toBe(links);
    expect(agent.liveSession(deviceId)).toBe(session);
  });
});
