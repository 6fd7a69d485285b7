// The keepalive through its own host: probes, the pong budget across restarts, the re-ping after a
// slow round trip, what a missing pong does, and the longer wait of a link in use.
import { describe, expect, it } from "vitest";
import { DEFAULT_TIMINGS } from "../../../ui/connection/socketTypes";
import { Keepalive, PONG_WAIT_STALL_MS, PONG_WAIT_STEP_MS } from "../../../ui/connection/socket/socketKeepalive";
import type { Clock } from "../../../ui/connection/platform/clock";
import type { WebSocketLike } from "../../../ui/connection/platform/webSocket";
import { FakeClock, FakeWebSocket } from "./fakeTransport";

function setup(options: { uploadWaiting?: boolean; transferRunning?: boolean } = {}) {
  const clock = new FakeClock();
  // the page's own clock: a stall moves it on while no timer of the fake clock can run
  let stalledMs = 0;
  const pageClock = { ...bound(clock), now: () => clock.now() + stalledMs };
  const stall = (ms: number) => {
    stalledMs += ms;
  };
  const ws = new FakeWebSocket("wss://relay.example/ws");
  ws.open();
  const lost: WebSocketLike[] = [];
  const rtts: (number | null)[] = [];
  let ticks = 0;
  const keepalive = new Keepalive({
    clock: pageClock,
    timings: DEFAULT_TIMINGS,
    probeTarget: () => ws,
    isCurrent: (socket) => socket === ws,
    uploadWaiting: () => options.uploadWaiting === true,
    transferRunning: () => options.transferRunning === true,
    reportRtt: (rtt) => rtts.push(rtt),
    lose: (socket) => lost.push(socket),
    tick: () => {
      ticks += 1;
    },
  });
  const pings = () => ws.sent.filter((text) => text === '{"t":"ping"}').length;
  return { clock, stall, ws, keepalive, lost, rtts, pings, ticks: () => ticks };
}

function bound(clock: FakeClock): Clock {
  return {
    now: () => clock.now(),
    setTimeout: (callback, delayMs) => clock.setTimeout(callback, delayMs),
    clearTimeout: (handle) => clock.clearTimeout(handle),
    setInterval: (callback, intervalMs) => clock.setInterval(callback, intervalMs),
    clearInterval: (handle) => clock.clearInterval(handle),
  };
}

const { pongTimeoutMs, pongBudgetSlackMs, keepaliveIntervalMs, repingDelayMs, earlyPingDelayMs } = DEFAULT_TIMINGS;

describe("Keepalive", () => {
  it("pings at once on an immediate start, measures the round trip and pings again every interval", () => {
    const { clock, keepalive, rtts, pings, ticks } = setup();
    keepalive.start(true);
    expect(pings()).toBe(1);
    clock.advance(40);
    keepalive.pong(clock.now());
    expect(rtts.at(-1)).toBe(40);
    clock.advance(keepaliveIntervalMs);
    expect(pings()).toBe(2);
    expect(ticks()).toBe(1);
  });

  it("a missing pong loses the socket after the timeout", () => {
    const { clock, ws, keepalive, lost } = setup();
    keepalive.start(true);
    clock.advance(pongTimeoutMs - 1);
    expect(lost).toEqual([]);
    clock.advance(1);
    expect(lost).toEqual([ws]);
  });

  it("time the page could not run does not count against the pong wait", () => {
    const { clock, stall, ws, keepalive, lost } = setup();
    keepalive.start(true);
    clock.advance(PONG_WAIT_STEP_MS - 1);
    // the page is held for longer than the whole wait (its own long task): no timer runs meanwhile
    stall(pongTimeoutMs * 3);
    clock.advance(1);
    expect(lost).toEqual([]);
    // of the stall only one step and its slack counted; the rest of the wait runs as usual
    const left = pongTimeoutMs - PONG_WAIT_STEP_MS - PONG_WAIT_STALL_MS;
    clock.advance(left - 1);
    expect(lost).toEqual([]);
    clock.advance(PONG_WAIT_STEP_MS);
    expect(lost).toEqual([ws]);
  });

  it("any frame that arrives while a pong is awaited restarts the wait; a pong still ends it", () => {
    const { clock, ws, keepalive, lost, rtts } = setup();
    keepalive.start(true);
    clock.advance(pongTimeoutMs - 100);
    keepalive.heard(clock.now(), false);
    clock.advance(pongTimeoutMs - 100);
    expect(lost).toEqual([]);
    keepalive.pong(clock.now());
    expect(rtts.at(-1)).toBe(2 * (pongTimeoutMs - 100));
    expect(keepalive.awaitingPong).toBe(false);
    // with no ping out, the agent's own ping changes nothing: the next probe's pong is awaited for a timeout
    keepalive.heard(clock.now(), false);
    expect(keepalive.awaitingPong).toBe(false);
    clock.advance(keepaliveIntervalMs + pongTimeoutMs);
    expect(lost).toEqual([ws]);
  });

  it("while an upload waits, a missing pong restarts the probe with a full budget instead", () => {
    const { clock, keepalive, lost } = setup({ uploadWaiting: true });
    keepalive.start(true);
    clock.advance(pongTimeoutMs);
    expect(lost).toEqual([]);
    expect(keepalive.awaitingPong).toBe(false);
  });

  it("a restart keeps what the running probe has used of its budget", () => {
    const { clock, ws, keepalive, lost } = setup();
    keepalive.start();
    clock.advance(earlyPingDelayMs + 6000);
    keepalive.start();
    // the new probe waits only for what is left: budget minus the time already spent
    const spent = earlyPingDelayMs + 6000;
    clock.advance(pongTimeoutMs + pongBudgetSlackMs - spent - 1);
    expect(lost).toEqual([]);
    clock.advance(1);
    expect(lost).toEqual([ws]);
  });

  it("re-pings once after a slow round trip, not while a transfer runs", () => {
    const slow = DEFAULT_TIMINGS.slowRoundTripMs + 1;
    const quiet = setup({ transferRunning: true });
    quiet.keepalive.start(true);
    quiet.clock.advance(slow);
    quiet.keepalive.pong(quiet.clock.now());
    quiet.clock.advance(repingDelayMs);
    expect(quiet.pings()).toBe(1);

    const { clock, keepalive, pings } = setup();
    keepalive.start(true);
    clock.advance(slow);
    keepalive.pong(clock.now());
    clock.advance(repingDelayMs);
    expect(pings()).toBe(2);
    clock.advance(slow);
    keepalive.pong(clock.now());
    clock.advance(repingDelayMs);
    expect(pings()).toBe(2);
  });

  // When the agent's own frame came in (ms before the probe's ping; null: none), whether a download
  // runs, and how long the pong may then be late before the link is lost.
  const { inUsePongGraceMs } = DEFAULT_TIMINGS;
  it.each([
    ["an idle link", null, false, pongTimeoutMs],
    ["the agent's frame shortly before the ping", 5000, false, pongTimeoutMs + inUsePongGraceMs],
    ["the agent's frame an interval and a pong wait before the ping", keepaliveIntervalMs + pongTimeoutMs, false, pongTimeoutMs + inUsePongGraceMs],
    ["the agent's last frame longer ago", keepaliveIntervalMs + pongTimeoutMs + 1, false, pongTimeoutMs],
    ["a download running", null, true, pongTimeoutMs + inUsePongGraceMs],
  ])("a late pong on %s loses the link after %s ms", (_name, frameBeforePingMs, transferRunning, lostAfterMs) => {
    const { clock, ws, keepalive, lost } = setup({ transferRunning });
    if (frameBeforePingMs !== null) keepalive.heard(clock.now(), true);
    clock.advance(frameBeforePingMs ?? 0);
    keepalive.start(true);
    expect(keepalive.awaitingPong).toBe(true);
    clock.advance(lostAfterMs - 1);
    expect(lost).toEqual([]);
    clock.advance(1);
    expect(lost).toEqual([ws]);
  });

  it("the longer wait is taken once a probe, again after a frame arrives, and a new link forgets the old one's frames", () => {
    const { clock, ws, keepalive, lost } = setup();
    keepalive.start(true);
    keepalive.heard(clock.now(), true);
    clock.advance(pongTimeoutMs + inUsePongGraceMs - 1000);
    // the frame of megabytes is in: the wait starts over and may again grow once
    keepalive.heard(clock.now(), true);
    clock.advance(pongTimeoutMs + inUsePongGraceMs - 1);
    expect(lost).toEqual([]);
    keepalive.pong(clock.now());

    // the link ends; on the next one only its own frames count
    keepalive.stop();
    keepalive.start(true);
    clock.advance(pongTimeoutMs);
    expect(lost).toEqual([ws]);
  });

  it("answers whether the running probe's pong came: at once without one, true on its pong, false when the keepalive stops first", async () => {
    const { clock, keepalive } = setup();
    await expect(keepalive.whenAnswered()).resolves.toBe(true);
    keepalive.start(true);
    const answered = keepalive.whenAnswered();
    keepalive.pong(clock.now());
    await expect(answered).resolves.toBe(true);
    clock.advance(keepaliveIntervalMs);
    const abandoned = keepalive.whenAnswered();
    keepalive.stop();
    await expect(abandoned).resolves.toBe(false);
  });

  it("stop clears every timer and reports no round trip", () => {
    const { clock, keepalive, lost, rtts, pings } = setup();
    keepalive.start(true);
    keepalive.stop();
    expect(rtts.at(-1)).toBeNull();
    clock.advance(keepaliveIntervalMs * 2);
    expect(lost).toEqual([]);
    expect(pings()).toBe(1);
  });
});
