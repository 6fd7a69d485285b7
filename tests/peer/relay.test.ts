import { afterEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import { FakeAgent } from "./agent";
import { FakeRelay } from "./relay";

let relay: FakeRelay | undefined;
afterEach(async () => {
  await relay?.stop();
  relay = undefined;
});

const inboxes = new WeakMap<WebSocket, { texts: string[]; waiters: ((text: string) => void)[] }>();

/** Opens a socket whose messages are kept from the first one on (they may arrive with the open). */
function open(url: string): Promise<WebSocket> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const inbox = { texts: [] as string[], waiters: [] as ((text: string) => void)[] };
    inboxes.set(socket, inbox);
    socket.on("message", (data) => {
      const waiter = inbox.waiters.shift();
      if (waiter) waiter(String(data));
      else inbox.texts.push(String(data));
    });
    socket.once("open", () => resolve(socket));
    socket.once("error", reject);
  });
}

function nextMessage(socket: WebSocket): Promise<string> {
  const inbox = inboxes.get(socket);
  if (!inbox) throw new Error("socket was not opened by open()");
  const text = inbox.texts.shift();
  if (text !== undefined) return Promise.resolve(text);
  return new Promise((resolve) => inbox.waiters.push(resolve));
}

/** A probe connection answers a text with the same text. */
async function expectProbeEcho(base: string, text: string): Promise<void> {
  const probe = await open(`${base}?role=probe`);
  const answer = nextMessage(probe);
  probe.send(text);
  expect(await answer).toBe(text);
  probe.close();
}

function closed(socket: WebSocket): Promise<number> {
  return new Promise((resolve) => socket.once("close", (code) => resolve(code)));
}

describe("fake relay", () => {
  it("echoes probe messages", async () => {
    relay = await FakeRelay.start();
    await expectProbeEcho(relay.url, "0");
  });

  it("joins a frontend with a waiting agent and carries texts both ways, backlog included", async () => {
    relay = await FakeRelay.start();
    const frontend = await open(relay.roomUrl("dev-1", "frontend"));
    frontend.send("early");
    await relay.waitForFrontend("dev-1");
    const agent = await open(relay.roomUrl("dev-1", "agent"));
    expect(await nextMessage(agent)).toBe("early");
    const reply = nextMessage(frontend);
    agent.send("hi");
    expect(await reply).toBe("hi");
    const frontendClosed = closed(frontend);
    agent.close(4003, "bad_frame");
    expect(await frontendClosed).toBe(4003);
    expect(relay.sentByFrontend("dev-1")).toEqual(["early"]);
  });

  it("carries a large text as a slow link: whole, no sooner than its spread, with what follows it behind", async () => {
    relay = await FakeRelay.start();
    relay.slowLink = { overChars: 1000, spreadMs: 300, fragments: 4 };
    const frontend = await open(relay.roomUrl("dev-1", "frontend"));
    await relay.waitForFrontend("dev-1");
    const agent = await open(relay.roomUrl("dev-1", "agent"));
    const large = "x".repeat(4001);
    const started = Date.now();
    agent.send("small");
    agent.send(large);
    agent.send("after");
    expect(await nextMessage(frontend)).toBe("small");
    expect(await nextMessage(frontend)).toBe(large);
    expect(Date.now() - started).toBeGreaterThanOrEqual(300);
    expect(await nextMessage(frontend)).toBe("after");
  });

  it("refuses scripted joins with 4409 and then lets the next one in", async () => {
    relay = await FakeRelay.start();
    relay.refuseNextFrontends("pair-ABC", 1);
    const first = new WebSocket(relay.roomUrl("pair-ABC", "frontend"));
    expect(await closed(first)).toBe(4409);
    await open(relay.roomUrl("pair-ABC", "agent"));
    const second = await open(relay.roomUrl("pair-ABC", "frontend"));
    expect(relay.hasFrontend("pair-ABC")).toBe(true);
    second.close();
  });
});

describe("the peer under a misbehaving client", () => {
  const INVALID_UTF8 = Buffer.from([0x7b, 0xff, 0xfe, 0x7d]);

  /** Sends bytes that are not UTF-8 as a text frame, then garbage texts; resolves with the close code. */
  async function misbehave(url: string): Promise<number> {
    const socket = await open(url);
    socket.on("error", () => undefined);
    const end = closed(socket);
    for (const text of ["garbage", "null", "[]", '{"t":null}', "5"]) socket.send(text);
    socket.send(INVALID_UTF8, { binary: false });
    return end;
  }

  it.each([
    ["a probe", (r: FakeRelay) => `${r.url}?role=probe`],
    ["a frontend", (r: FakeRelay) => r.roomUrl("dev-1", "frontend")],
    ["an agent", (r: FakeRelay) => r.roomUrl("dev-1", "agent")],
  ])("the relay drops %s that sends invalid UTF-8 and goes on serving", async (_name, urlOf) => {
    relay = await FakeRelay.start();
    expect(await misbehave(urlOf(relay))).toBe(1007);
    await expectProbeEcho(relay.url, "still here");
  });

  it("the agent drops a client that sends garbage and invalid UTF-8, and pairs the next one", async () => {
    const agent = new FakeAgent();
    try {
      const direct = await agent.listenDirect();
      // the garbage may end the session first (4003, no hello or pair), else the bytes do (1007)
      expect([1007, 4003]).toContain(await misbehave(direct));
      const { ticket } = agent.createTicket({ v2: false });
      const socket = await open(direct);
      const answer = nextMessage(socket);
      socket.send(JSON.stringify({ t: "pair", v: 1, ticket, device_name: "after" }));
      expect(JSON.parse(await answer)).toMatchObject({ t: "paired" });
      socket.close();
    } finally {
      await agent.stop();
    }
  });
});
