import { describe, expect, it } from "vitest";
import { receiveCacheTimer, updateCacheTyping } from "../../../ui/connection/protocol/cacheTimer";

const timer = { provider: "anthropic", ttl_sec: 300, last_activity_ts: 1000, expires_at: 1300, server_now: 1010, exact: true };
const frame = (over: Record<string, unknown> = {}, timerOver: Record<string, unknown> = {}) => ({
  t: "state",
  provider: "anthropic",
  cache_timer: { ...timer, ...timerOver },
  ...over,
});

describe("prompt-cache countdown", () => {
  it("takes a copy of the timer and the clock offset", () => {
    const snapshot = receiveCacheTimer(frame(), 1_020_000);
    expect(snapshot).toEqual({ timer, provider: "anthropic", clockOffsetSec: 10, typing: false });
  });

  it.each([
    ["no timer", { cache_timer: undefined }, {}],
    ["no provider", { provider: undefined }, {}],
    ["other provider in the timer", {}, { provider: "openai" }],
    ["a local provider in capitals", { provider: "LMStudio" }, { provider: "LMStudio" }],
    ["ollama", { provider: "my-ollama" }, { provider: "my-ollama" }],
    ["ttl 0", {}, { ttl_sec: 0 }],
    ["exact missing", {}, { exact: undefined }],
    ["server_now not finite", {}, { server_now: "1" }],
  ])("%s gives null", (_name, over, timerOver) => {
    expect(receiveCacheTimer(frame(over, timerOver), 1_020_000)).toBeNull();
  });

  it("typing on then off restarts the countdown at the agent's current time plus ttl", () => {
    const start = receiveCacheTimer(frame(), 1_020_000);
    const typing = updateCacheTyping(start, true, 1_030_000);
    expect(typing?.timer.expires_at).toBe(1300);
    const done = updateCacheTyping(typing, false, 1_050_000);
    expect(done?.timer.expires_at).toBe(1050 - 10 + 300);
    expect(done?.typing).toBe(false);
    expect(updateCacheTyping(null, false, 0)).toBeNull();
  });
});
