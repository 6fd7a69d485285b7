import { afterEach, describe, expect, it, vi } from "vitest";
import { LiveWriter } from "../../../ui/connection/live/liveWriter";

function played(response: string, sample: number, session = "s1"): Record<string, unknown> {
  return {
    t: "live.played",
    v: 1,
    live_session_id: session,
    connection_epoch: 1,
    generation_epoch: 1,
    response_id: response,
    played_through_sample: sample,
    last_seq: 0,
    complete: false,
  };
}

function writerWithLog(options: { failOn?: string } = {}) {
  const written: unknown[] = [];
  const errors: unknown[] = [];
  const steps: Array<() => void> = [];
  const writer = new LiveWriter<unknown>(
    (frame) => {
      if (options.failOn && frame === options.failOn) throw new Error("socket gone");
      written.push(frame);
    },
    (error) => errors.push(error),
    (step) => steps.push(step),
  );
  const runDeferred = () => {
    for (const step of steps.splice(0)) step();
  };
  return { writer, written, errors, runDeferred, steps };
}

describe("LiveWriter", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("drains through the page's own queueMicrotask called on the window, as WebKit requires", async () => {
    const real = globalThis.queueMicrotask;
    vi.stubGlobal("queueMicrotask", function (this: unknown, task: () => void) {
      if (this !== undefined && this !== globalThis) throw new TypeError("Can only call Window.queueMicrotask on instances of Window");
      real(task);
    });
    const written: unknown[] = [];
    const writer = new LiveWriter<unknown>((frame) => written.push(frame));
    writer.enqueue("a1", "audio");
    await Promise.resolve();
    expect(written).toEqual(["a1"]);
  });

  it("writes everything queued in one run of work in one drain, control before audio", () => {
    const { writer, written, runDeferred, steps } = writerWithLog();
    writer.enqueue("a1", "audio");
    writer.enqueue("a2", "audio");
    writer.enqueue({ t: "live.mute" }, "control");
    expect(steps).toHaveLength(1);
    expect(written).toEqual([]);
    runDeferred();
    expect(written).toEqual([{ t: "live.mute" }, "a1", "a2"]);
    expect(writer.scheduled).toBe(false);
  });

  it("keeps only the newest played report of one generation, and queues another response behind it", () => {
    const { writer, written, runDeferred } = writerWithLog();
    writer.enqueue(played("r1", 10), "control");
    writer.enqueue(played("r1", 20), "control");
    writer.enqueue(played("r1", 30), "control");
    writer.enqueue(played("r2", 5), "control");
    runDeferred();
    expect(written).toEqual([played("r1", 30), played("r2", 5)]);
  });

  it("replaces a played report even when the control queue is full", () => {
    const { writer } = writerWithLog();
    for (let i = 0; i < 127; i += 1) writer.enqueue(`c${i}`, "control");
    writer.enqueue(played("r1", 1), "control");
    expect(() => writer.enqueue(played("r1", 2), "control")).not.toThrow();
    expect(writer.control.at(-1)).toEqual(played("r1", 2));
    expect(() => writer.enqueue("c-extra", "control")).toThrow("LIVE_QUEUE_OVERFLOW");
  });

  it.each([
    ["audio", 32],
    ["control", 128],
  ] as const)("refuses the frame after %s queue limit %d", (kind, limit) => {
    const { writer } = writerWithLog();
    for (let i = 0; i < limit; i += 1) writer.enqueue(`x${i}`, kind);
    expect(() => writer.enqueue("one-more", kind)).toThrow("LIVE_QUEUE_OVERFLOW");
    expect(kind === "audio" ? writer.audio : writer.control).toHaveLength(limit);
  });

  it("after clear an earlier scheduled drain writes nothing and the next enqueue schedules anew", () => {
    const { writer, written, runDeferred, steps } = writerWithLog();
    writer.enqueue("a1", "audio");
    writer.clear();
    writer.enqueue("a2", "audio");
    expect(steps).toHaveLength(2);
    runDeferred();
    expect(written).toEqual(["a2"]);
  });

  it("a failing deferred write clears both queues and reports the error", () => {
    const { writer, written, errors, runDeferred } = writerWithLog({ failOn: "bad" });
    writer.enqueue("c1", "control");
    writer.enqueue("bad", "control");
    writer.enqueue("a1", "audio");
    runDeferred();
    expect(written).toEqual(["c1"]);
    expect(errors).toHaveLength(1);
    expect(writer.control).toEqual([]);
    expect(writer.audio).toEqual([]);
  });

  it("a direct drain hands the error to the caller and keeps the rest queued", () => {
    const { writer } = writerWithLog({ failOn: "bad" });
    writer.enqueue("bad", "control");
    writer.enqueue("a1", "audio");
    expect(() => writer.drain()).toThrow("socket gone");
    expect(writer.audio).toEqual(["a1"]);
  });

  it("drains as a microtask by default", async () => {
    const written: unknown[] = [];
    const writer = new LiveWriter<string>((frame) => written.push(frame));
    writer.enqueue("a1", "audio");
    expect(written).toEqual([]);
    await Promise.resolve();
    expect(written).toEqual(["a1"]);
  });
});
