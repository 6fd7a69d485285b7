import { afterEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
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

function closed(socket: WebSocket): Promise<number> {
  return new Promise((resolve) => socket.once("close", (code) => resolve(code)));
}

describe("fake relay", () => {
  it("echoes probe messages", async () => {
    relay = await FakeRelay.start();
    const probe = await open(`${relay.url}?role=probe`);
    const answer = nextMessage(probe);
    probe.send("0");
    expect(await answer).toBe("0");
    probe.close();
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
