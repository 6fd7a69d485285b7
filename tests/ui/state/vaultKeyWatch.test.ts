// The watch on where the vault's key lies: asked at once and every minute while it runs, each change
// of the answer reported once, a failed or missing answer ignored, nothing asked once stopped.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../../../ui/connection/platform/clock";
import { VAULT_KEY_ASK_MS, watchVaultKey } from "../../../ui/state/host/vaultKeyWatch";

describe("watchVaultKey", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("reports each change of the host's answer and keeps asking every minute", async () => {
    const answers: (boolean | undefined | Error)[] = [true, true, new Error("host command failed"), undefined, false, true];
    const ask = vi.fn(() => {
      const next = answers.shift();
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    });
    const seen: boolean[] = [];
    const stop = watchVaultKey(ask, (onDisk) => seen.push(onDisk), systemClock);
    await vi.advanceTimersByTimeAsync(0);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(seen).toEqual([true]);
    await vi.advanceTimersByTimeAsync(VAULT_KEY_ASK_MS - 1);
    expect(ask).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1 + 3 * VAULT_KEY_ASK_MS);
    expect(ask).toHaveBeenCalledTimes(5);
    expect(seen).toEqual([true, false]); // the failure and the missing answer changed nothing
    await vi.advanceTimersByTimeAsync(VAULT_KEY_ASK_MS);
    expect(seen).toEqual([true, false, true]); // the key went back to disk
    stop();
    await vi.advanceTimersByTimeAsync(5 * VAULT_KEY_ASK_MS);
    expect(ask).toHaveBeenCalledTimes(6);
  });

  it("drops an answer that comes after the stop and asks no more", async () => {
    let answer: (onDisk: boolean) => void = () => {};
    const ask = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const seen: boolean[] = [];
    const stop = watchVaultKey(ask, (onDisk) => seen.push(onDisk), systemClock);
    stop();
    answer(true);
    await vi.advanceTimersByTimeAsync(3 * VAULT_KEY_ASK_MS);
    expect(seen).toEqual([]);
    expect(ask).toHaveBeenCalledTimes(1);
  });
});
