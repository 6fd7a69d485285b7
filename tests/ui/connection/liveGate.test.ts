// What the live gate holds back: queued audio on mute and on the agent's provider reconnect, a
// start held while the previous call closes when the page cancels it, and a start over a full
// send buffer.
import { describe, expect, it } from "vitest";
import { LIVE_SEND_BUFFER_LIMIT } from "../../../ui/connection/live/liveGate";
import { flush } from "./fakeTransport";
import { audio, header, liveCall, start } from "./liveFixture";
import { connectSealed } from "./sealedPeer";

const mute = (muted: boolean) => ({ t: "live.mute" as const, ...header, request_id: "req-1:mute", muted });
const stop = (reason: string, over: { live_session_id?: string } = {}) => ({
  t: "live.stop" as const,
  ...header,
  ...over,
  request_id: `req-1:${reason}`,
  reason,
});
const closed = { t: "live.closed", ...header, reason: "user" };
const reconnecting = { t: "live.state", ...header, state: "reconnecting" };

const writtenAudio = (env: Awaited<ReturnType<typeof liveCall>>) => env.peer.writtenTypes().filter((t) => t === "live.audio").length;

describe("the live gate's audio queue", () => {
  it.each([
    [true, 0],
    [false, 2],
  ])("a mute with muted %s leaves %i of the queued capture frames to send", async (muted, sent) => {
    const env = await liveCall();
    env.socket.sendLive(audio(0));
    env.socket.sendLive(audio(1));
    env.socket.sendLive(mute(muted));
    env.runDeferred();
    expect(writtenAudio(env)).toBe(sent);
    expect(env.peer.writtenTypes()).toContain("live.mute");
  });

  it("drops audio queued before the agent's provider reconnects and audio captured while it does", async () => {
    const env = await liveCall();
    env.socket.sendLive(audio(0));
    env.peer.sendSealed(reconnecting);
    await flush();
    env.socket.sendLive(audio(1));
    env.runDeferred();
    expect(env.socket.liveReconnecting).toBe(true);
    expect(writtenAudio(env)).toBe(0);
  });
});

describe("a start held while the previous call closes", () => {
  it.each([
    ["no cancel", null, 2],
    ["a cancel of this call", stop("cancel_pending_start"), 1],
    ["a cancel naming another session", stop("cancel_pending_start", { live_session_id: "ls-other" }), 2],
  ])("after %s, the close sends the held start or not", async (_name, cancel, starts) => {
    const env = await liveCall();
    env.socket.sendLive(stop("user"));
    env.socket.sendLive(start("req-2"));
    if (cancel) env.socket.sendLive(cancel);
    env.runDeferred();
    env.peer.sendSealed(closed);
    await flush();
    env.runDeferred();
    const types = env.peer.writtenTypes();
    expect(types.filter((t) => t === "live.start")).toHaveLength(starts);
    expect(types.filter((t) => t === "live.stop")).toHaveLength(1);
  });
});

describe("a start over the send buffer", () => {
  it.each([
    [LIVE_SEND_BUFFER_LIMIT, undefined],
    [LIVE_SEND_BUFFER_LIMIT + 1, "LIVE_BULK_BUSY"],
  ])("with %i bytes buffered: %s", async (buffered, code) => {
    expect(LIVE_SEND_BUFFER_LIMIT).toBe(32768);
    const env = await connectSealed();
    env.ws.bufferedAmount = buffered;
    if (code) {
      expect(() => env.socket.sendLive(start())).toThrow(code);
      expect(env.socket.liveActive).toBe(false);
    } else {
      env.socket.sendLive(start());
      expect(env.socket.liveActive).toBe(true);
    }
  });
});
