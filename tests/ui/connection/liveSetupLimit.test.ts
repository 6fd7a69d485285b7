// A live start the agent never answers: the connection gives it up by itself after the setup time.
import { describe, expect, it } from "vitest";
import { flush } from "./fakeTransport";
import { ready, start } from "./liveFixture";
import { connectSealed } from "./sealedPeer";

describe("the live gate's setup limit", () => {
  it("forgets an unanswered start after the limit, sends nothing, and releases waiting transfers", async () => {
    const env = await connectSealed({ timings: { liveSetupTimeoutMs: 1000 } });
    env.socket.sendLive(start());
    env.runDeferred();
    const sentBefore = env.ws.sent.length;
    let released = false;
    void env.socket.waitForLiveEnd().then(() => {
      released = true;
    });
    expect(() => env.socket.sendText("held")).toThrow("LIVE_BULK_PAUSED");
    env.clock.advance(999);
    await flush();
    expect([env.socket.liveActive, released]).toEqual([true, false]);
    env.clock.advance(1);
    await flush();
    expect([env.socket.liveActive, released]).toEqual([false, true]);
    expect(env.ws.sent.length).toBe(sentBefore);
    expect(() => env.socket.sendText("free")).not.toThrow();
  });

  it("a ready in time keeps the call past the limit", async () => {
    const env = await connectSealed({ timings: { liveSetupTimeoutMs: 1000 } });
    env.socket.sendLive(start());
    env.runDeferred();
    env.peer.sendSealed(ready);
    await flush();
    env.clock.advance(5000);
    expect(env.socket.liveActive).toBe(true);
  });
});
