// The watch on where the vault's key lies: asked once at the start, then told by the host's events,
// with no timer; each change reported once, a failed or missing answer ignored, an answer that comes
// after an event dropped, nothing reported once stopped.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { watchVaultKey, type ListenVaultKey } from "../../../ui/state/host/vaultKeyWatch";

/** The host's side of the events: what is subscribed, and telling the subscribers. */
function fakeEvents() {
  const handlers = new Set<(onDisk: boolean) => void>();
  const listen: ListenVaultKey = (handler) => {
    handlers.add(handler);
    return () => handlers.delete(handler);
  };
  return { listen, tell: (onDisk: boolean) => [...handlers].forEach((handler) => handler(onDisk)), listeners: () => handlers.size };
}

/** An ask whose answer the test gives. */
function pendingAsk() {
  let answer: (onDisk: boolean | undefined) => void = () => {};
  let refuse: (error: Error) => void = () => {};
  const ask = vi.fn(
    () =>
      new Promise<boolean | undefined>((resolve, reject) => {
        answer = resolve;
        refuse = reject;
      }),
  );
  return { ask, answer: (onDisk: boolean | undefined) => answer(onDisk), refuse: (error: Error) => refuse(error) };
}

describe("watchVaultKey", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks once, then follows the host's events, each change once, with no timer", async () => {
    const events = fakeEvents();
    const { ask, answer } = pendingAsk();
    const seen: boolean[] = [];
    const stop = watchVaultKey(ask, events.listen, (onDisk) => seen.push(onDisk));
    expect(events.listeners()).toBe(1);
    answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([true]);
    expect(vi.getTimerCount()).toBe(0);
    events.tell(true); // no change
    events.tell(false);
    events.tell(false);
    events.tell(true); // the key went back to disk
    expect(seen).toEqual([true, false, true]);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(ask).toHaveBeenCalledTimes(1);
    stop();
    expect(events.listeners()).toBe(0);
  });

  it.each([
    ["a failed answer", (p: ReturnType<typeof pendingAsk>) => p.refuse(new Error("host command failed"))],
    ["a missing answer", (p: ReturnType<typeof pendingAsk>) => p.answer(undefined)],
  ])("takes %s as no news and still follows the events", async (_, give) => {
    const events = fakeEvents();
    const pending = pendingAsk();
    const seen: boolean[] = [];
    watchVaultKey(pending.ask, events.listen, (onDisk) => seen.push(onDisk));
    give(pending);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([]);
    events.tell(true);
    expect(seen).toEqual([true]);
  });

  it("drops the start's answer once an event came before it", async () => {
    const events = fakeEvents();
    const { ask, answer } = pendingAsk();
    const seen: boolean[] = [];
    watchVaultKey(ask, events.listen, (onDisk) => seen.push(onDisk));
    events.tell(false); // the keyring took the key while the ask was out
    answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([false]);
  });

  it("reports nothing after the stop, neither the answer nor an event", async () => {
    const events = fakeEvents();
    const { ask, answer } = pendingAsk();
    const seen: boolean[] = [];
    const stop = watchVaultKey(ask, events.listen, (onDisk) => seen.push(onDisk));
    stop();
    answer(true);
    events.tell(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([]);
    expect(ask).toHaveBeenCalledTimes(1);
  });
});
