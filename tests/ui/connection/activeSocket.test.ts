// The active socket proxy: subscriptions follow the active agent with the replay order, and
// operations read through the proxy reach the socket active when they are called.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type * as ActiveSocketModule from "../../../ui/connection/activeSocket";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import type { SocketEvent } from "../../../ui/connection/socketTypes";

let mod: typeof ActiveSocketModule;

beforeEach(async () => {
  vi.resetModules();
  mod = await import("../../../ui/connection/activeSocket");
});

function quietSocket(): OrvSocket {
  return new OrvSocket({
    log: () => undefined,
    WebSocket: () => {
      throw new Error("no network in this test");
    },
  });
}

function describeEvent(event: SocketEvent): string {
  if (event.type === "state") return `state:${event.state}`;
  if (event.type === "cache_timer") return `cache_timer:${event.snapshot === null ? "null" : event.snapshot.provider}`;
  if (event.type === "welcome") return `welcome:${String(event.frame.device_id)}`;
  return event.type;
}

const snapshot = {
  timer: { provider: "p", ttl_sec: 1, last_activity_ts: 0, expires_at: 1, server_now: 0, exact: true },
  provider: "p",
  clockOffsetSec: 0,
  typing: false,
};

describe("orvSocket", () => {
  it("before the pool boots, a subscriber hears the standalone socket: disconnected, then a null countdown", () => {
    const heard: string[] = [];
    mod.orvSocket.subscribe((event) => heard.push(describeEvent(event)));
    expect(heard).toEqual(["state:disconnected", "cache_timer:null"]);
    expect(mod.activeSocket()).toBe(mod.standaloneOrvSocket);
  });

  it("moves subscriptions to the new active socket in order: state, welcome, countdown; old events stop", () => {
    const a = quietSocket();
    const b = quietSocket();
    b.setState("connected");
    b.setWelcome({ t: "welcome", device_id: "agent-b" });
    b.setCacheTimer(snapshot, false);
    let active: OrvSocket | null = a;
    mod.registerActiveSocketDelegate(() => active);

    const first: string[] = [];
    const second: string[] = [];
    const rtts: (number | null)[] = [];
    mod.orvSocket.subscribe((event) => first.push(describeEvent(event)));
    mod.orvSocket.subscribe((event) => second.push(describeEvent(event)));
    mod.orvSocket.subscribeRtt((rtt) => rtts.push(rtt));
    b.updateRtt(42);

    active = b;
    mod.refreshActiveSocketDelegate();
    expect(first).toEqual(["state:disconnected", "cache_timer:null", "state:connected", "welcome:agent-b", "cache_timer:p"]);
    expect(second).toEqual(first);
    expect(rtts).toEqual([null, 42]);

    a.setState("connecting");
    expect(first).toHaveLength(5);
    b.setState("error");
    expect(first.slice(-2)).toEqual(["cache_timer:null", "state:error"]);
  });

  it("a refresh with the same active socket calls no listener", () => {
    const a = quietSocket();
    mod.registerActiveSocketDelegate(() => a);
    const heard: string[] = [];
    mod.orvSocket.subscribe((event) => heard.push(describeEvent(event)));
    const count = heard.length;
    mod.refreshActiveSocketDelegate();
    expect(heard).toHaveLength(count);
  });

  it("falls back to the standalone socket when the resolver names none", () => {
    const a = quietSocket();
    let active: OrvSocket | null = a;
    mod.registerActiveSocketDelegate(() => active);
    const heard: string[] = [];
    mod.orvSocket.subscribe((event) => heard.push(describeEvent(event)));
    active = null;
    mod.refreshActiveSocketDelegate();
    expect(mod.activeSocket()).toBe(mod.standaloneOrvSocket);
    mod.standaloneOrvSocket.setState("pairing");
    expect(heard.at(-1)).toBe("state:pairing");
  });

  it("the unsubscribe of a moved subscription ends it on the new socket", () => {
    const a = quietSocket();
    const b = quietSocket();
    let active = a;
    mod.registerActiveSocketDelegate(() => active);
    const heard: string[] = [];
    const stop = mod.orvSocket.subscribe((event) => heard.push(describeEvent(event)));
    active = b;
    mod.refreshActiveSocketDelegate();
    stop();
    const count = heard.length;
    b.setState("connecting");
    a.setState("connecting");
    expect(heard).toHaveLength(count);
    expect(b.listenerCount).toBe(0);
  });

  it("an operation read before a change of agent runs on the socket active when it is called", () => {
    const a = quietSocket();
    const b = quietSocket();
    let active = a;
    mod.registerActiveSocketDelegate(() => active);
    const getState = mod.orvSocket.getState;
    b.setState("connected");
    expect(getState()).toBe("disconnected");
    active = b;
    expect(getState()).toBe("connected");
    expect(mod.orvSocket.getState()).toBe("connected");
    (mod.orvSocket as unknown as Record<string, unknown>).probe = "written through";
    expect((b as unknown as Record<string, unknown>).probe).toBe("written through");
    expect(mod.orvSocket.liveActive).toBe(false);
  });

  it("without a resolver an operation is the standalone socket's, bound to it", () => {
    const send = mod.orvSocket.getActiveServer;
    mod.standaloneOrvSocket.link.target("wss://x");
    expect(send()).toBe("wss://x");
  });
});
