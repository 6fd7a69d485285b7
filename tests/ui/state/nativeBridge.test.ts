import { describe, expect, it, vi } from "vitest";
import { pictureAddress } from "../../../ui/connection/platform/fileBytes";
import { createNativePlatformPorts } from "../../../ui/connection/platform/nativePorts";
import type { HostBridge } from "../../../ui/state/host/hostBridge";
import { DEFAULT_COMMAND_TIMEOUT_MS, commandTimeoutMs, commandTimeoutText, createHostBridge } from "../../../ui/state/host/hostBridge";
import { createPagePlatformPorts } from "../../../ui/state/host/pagePorts";
import { createNativeBridge, orFallback, SCREENSHOT_FAILED, SCREENSHOT_OUTSIDE_HOST, SCREENSHOT_UNAVAILABLE } from "../../../ui/state/host/nativeBridge";
import type { FakeHostOptions } from "../../support/fakeHost";
import { createFakeHostWindow } from "../../support/fakeHost";

function setup(options: FakeHostOptions = {}) {
  const { win, host } = createFakeHostWindow(options);
  const bridge = createHostBridge(() => win);
  const warn = vi.fn();
  const native = createNativeBridge(bridge, { console: { warn }, clipboard: () => undefined, document: () => undefined });
  const commands = () => host.calls.map((call) => call.cmd);
  /** The bridge as code the command map does not check calls it. */
  const untyped = bridge.invoke as (command: string, args?: unknown) => Promise<unknown>;
  return { win, host, bridge, native, warn, commands, untyped };
}

function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

describe("raw host bridge", () => {
  it("answers with the host's value and passes an empty argument object by default", async () => {
    const { bridge, host } = setup({ answers: { detect_local_daruva: { value: { found: false } } } });
    expect(await bridge.invoke("detect_local_daruva")).toEqual({ found: false });
    expect(host.calls).toEqual([{ cmd: "detect_local_daruva", args: {} }]);
  });

  it.each([
    ["a text", "missing window quick-launcher"],
    ["an Error", new Error("missing window quick-launcher")],
    ["an object with a message", { message: "missing window quick-launcher" }],
  ])("rejects with exactly the host's text when the page receives %s", async (_name, reason) => {
    const { win, bridge } = setup();
    win.webkit!.messageHandlers!.orv = { postMessage: () => Promise.reject(reason) };
    const error = await bridge.invoke("show_main_window").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe("missing window quick-launcher");
  });

  it("rejects, rather than throws, when the arguments cannot be handed to the host", async () => {
    const { untyped, host } = setup();
    const result = untyped("keyring_set", { value: () => 1 });
    await expect(result).rejects.toThrow(/could not be cloned/);
    expect(host.calls).toEqual([]);
  });

  it("posts commands in the order they are issued, the listen signal included", async () => {
    const { native, bridge, commands } = setup();
    void orFallback(native.call("show_main_window"));
    bridge.invoke("audio_start", {}).catch(() => {});
    native.listenNative("orv://deep-link", () => {});
    void orFallback(native.call("update_tray_status", { summary: { totalCount: 0, onlineCount: 0, unreadCount: 0 } }));
    native.listenNative("orv://live-voice", () => {});
    expect(commands()).toEqual(["show_main_window", "audio_start", "__orv_listen", "update_tray_status"]);
    await settle();
  });

  it("settles every call: one the host never answers fails after its command's time-out, a file dialog waits", async () => {
    vi.useFakeTimers();
    try {
      const { win, untyped } = setup();
      win.webkit!.messageHandlers!.orv = { postMessage: () => new Promise(() => undefined) };
      const outcomes: Record<string, string> = {};
      for (const command of ["keyring_get", "hash_file_sha256", "plugin:dialog|open"]) {
        untyped(command).then(
          () => (outcomes[command] = "answered"),
          (error: Error) => (outcomes[command] = error.message),
        );
      }
      await vi.advanceTimersByTimeAsync(DEFAULT_COMMAND_TIMEOUT_MS - 1);
      expect(outcomes).toEqual({});
      await vi.advanceTimersByTimeAsync(1);
      expect(outcomes).toEqual({ keyring_get: commandTimeoutText("keyring_get", DEFAULT_COMMAND_TIMEOUT_MS) });
      await vi.advanceTimersByTimeAsync(24 * 60 * 60_000);
      expect(outcomes.hash_file_sha256).toBe(commandTimeoutText("hash_file_sha256", commandTimeoutMs("hash_file_sha256")!));
      expect(outcomes["plugin:dialog|open"]).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it("refuses a subscription outside the host", async () => {
    const { bridge, untyped, host } = setup();
    host.uninstall();
    await expect(bridge.listen("orv://deep-link", () => {})).rejects.toThrow("native host unavailable");
    await expect(untyped("x")).rejects.toThrow("native host unavailable");
  });
});

describe("orFallback over the call", () => {
  it("answers the fallback at once outside the host and calls nothing", async () => {
    const { native, host, warn } = setup();
    host.uninstall();
    expect(native.isNativeHost()).toBe(false);
    expect(
      await orFallback(native.call("update_tray_status", { summary: { totalCount: 1, onlineCount: 0, unreadCount: 0 } }), undefined, { warn }),
    ).toBeUndefined();
    expect(await orFallback(native.call("audio_list_devices", {}), { inputs: [] }, { warn })).toEqual({ inputs: [] });
    expect(host.calls).toEqual([]);
  });

  it("answers the fallback and writes one warning when the command rejects", async () => {
    const { native, warn } = setup({ answers: { audio_stop: { error: "audio thread stopped" } } });
    expect(native.isNativeHost()).toBe(true);
    expect(await orFallback(native.call("audio_stop", {}), "fallback", { warn })).toBe("fallback");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]![0]).toBe('[nativeBridge] invoke("audio_stop") failed:');
    expect((warn.mock.calls[0]![1] as Error).message).toBe("audio thread stopped");
  });

  it("never throws, also when the message cannot be posted", async () => {
    const { native, warn } = setup();
    expect(await orFallback(native.call("keyring_set", { service: "orv", key: "k", value: Symbol("x") as unknown as string }), false, { warn })).toBe(false);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe("listenNative", () => {
  it("delivers events the host held back, payload only, in order, after the page listens", async () => {
    const { native, host } = setup();
    const early = host.emit("orv://deep-link", "orv://pair?ticket=ABCDEFGH&server=wss%3A%2F%2Frelay");
    const second = host.emit("orv://deep-link", "orv://connect?ticket=HGFEDCBA&server=wss%3A%2F%2Frelay");
    const seen: unknown[] = [];
    native.listenNative("orv://deep-link", (payload) => seen.push(payload));
    await Promise.all([early, second]);
    expect(seen).toEqual(["orv://pair?ticket=ABCDEFGH&server=wss%3A%2F%2Frelay", "orv://connect?ticket=HGFEDCBA&server=wss%3A%2F%2Frelay"]);
  });

  it("signals listening once, however many subscriptions there are", async () => {
    const { native, host } = setup();
    const a: unknown[] = [];
    const b: unknown[] = [];
    native.listenNative("orv://audio-capture", (p) => a.push(p));
    native.listenNative("orv://audio-rendered", (p) => b.push(p));
    native.listenNative("orv://audio-rendered", (p) => b.push(p));
    await host.emit("orv://audio-rendered", { chunkId: "c1", queuedMs: 0, flushed: false });
    expect(host.callsOf("__orv_listen")).toHaveLength(1);
    expect(a).toEqual([]);
    expect(b).toHaveLength(2);
  });

  it("stops calling the handler once unsubscribed; unsubscribing twice is harmless", async () => {
    const { native, host } = setup();
    const seen: unknown[] = [];
    const off = native.listenNative("orv://live-voice", (p) => seen.push(p));
    await host.emit("orv://live-voice", null);
    await settle();
    off();
    off();
    await host.emit("orv://live-voice", null);
    expect(seen).toEqual([null]);
  });

  it("ends a subscription unsubscribed before it settled, without a handler call in between", async () => {
    const { host, bridge } = setup();
    const gate = deferred();
    host.respond("__orv_listen", () => gate.promise);
    const stops: string[] = [];
    const spyBridge: HostBridge = {
      ...bridge,
      listen: async (event, handler) => {
        const stop = await bridge.listen(event, handler);
        return () => {
          stops.push(event);
          stop();
        };
      },
    };
    const native = createNativeBridge(spyBridge, { console: { warn: vi.fn() } });
    const handler = vi.fn();
    const off = native.listenNative("orv://deep-link", handler);
    off();
    // The host already knows the page listens and delivers while the reply is still on its way.
    await host.emit("orv://deep-link", "orv://pair?ticket=AAAAAAAA");
    expect(stops).toEqual([]);
    gate.resolve(null);
    await settle();
    expect(stops).toEqual(["orv://deep-link"]);
    await host.emit("orv://deep-link", "orv://pair?ticket=BBBBBBBB");
    expect(handler).not.toHaveBeenCalled();
  });

  it("writes a warning when the subscription fails, and a later subscription asks again", async () => {
    const { native, host, warn } = setup({ answers: { __orv_listen: { error: "listen refused" } } });
    const handler = vi.fn();
    native.listenNative("orv://deep-link", handler);
    await settle();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]![0]).toBe('[nativeBridge] listen("orv://deep-link") failed:');
    expect((warn.mock.calls[0]![1] as Error).message).toBe("listen refused");
    host.respond("__orv_listen", { value: null });
    const later = vi.fn();
    native.listenNative("orv://deep-link", later);
    await host.emit("orv://deep-link", "x");
    expect(host.callsOf("__orv_listen")).toHaveLength(2);
    expect(handler).not.toHaveBeenCalled();
    expect(later).toHaveBeenCalledWith("x");
  });

  it("never throws, also when the page refuses the event listener", async () => {
    const { win, native, warn } = setup();
    win.addEventListener = () => {
      throw new Error("listeners refused");
    };
    const off = native.listenNative("orv://deep-link", () => {});
    off();
    await settle();
    expect(warn).toHaveBeenCalledTimes(1);
    expect((warn.mock.calls[0]![1] as Error).message).toBe("listeners refused");
  });

  it("subscribes to nothing outside the host", async () => {
    const { native, host } = setup();
    host.uninstall();
    const off = native.listenNative("orv://deep-link", () => {});
    off();
    expect(host.calls).toEqual([]);
  });

  it("keeps delivering to the other handlers when one throws", async () => {
    const { native, host } = setup();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    native.listenNative("orv://live-voice", () => {
      throw new Error("handler broke");
    });
    native.listenNative("orv://live-voice", (p) => seen.push(p));
    await host.emit("orv://live-voice", 1);
    expect(seen).toEqual([1]);
    expect(error).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});

describe("screenshot and tray", () => {
  it("answers a hint outside the host", async () => {
    const { native, host } = setup();
    host.uninstall();
    expect(await native.requestScreenshot()).toEqual({ ok: false, cancelled: false, error: SCREENSHOT_OUTSIDE_HOST });
  });

  it.each([
    ["the capture record", { value: { ok: true, path: "/tmp/s.png", mime: "image/png" } }, { ok: true, path: "/tmp/s.png", mime: "image/png" }],
    ["the host's own failure record", { value: { ok: false, error: "Screenshot failed" } }, { ok: false, error: "Screenshot failed" }],
    ["null", { value: null }, { ok: false, error: SCREENSHOT_FAILED }],
    ["a rejection", { error: "missing key: mode" }, { ok: false, error: SCREENSHOT_UNAVAILABLE }],
  ])("asks for the whole screen and passes on %s", async (_name, answer, expected) => {
    const { native, host } = setup({ answers: { capture_screenshot: answer } });
    expect(await native.requestScreenshot()).toEqual(expected);
    expect(host.callsOf("capture_screenshot")).toEqual([{ mode: "full" }]);
  });

  it("pushes the tray summary and only logs a failure", async () => {
    const { native, host, warn } = setup({ answers: { update_tray_status: { error: "tray unavailable" } } });
    const summary = { totalCount: 3, onlineCount: 2, unreadCount: 5, pendingApprovals: 1, liveCallActive: false };
    await expect(native.updateTrayStatus(summary)).resolves.toBeUndefined();
    expect(host.callsOf("update_tray_status")).toEqual([{ summary }]);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe("a stored picture's address", () => {
  it.each([
    ["the host's own under this run's key", "k5", pictureAddress("k5", "orv-agents/a/orv-files/p.png")],
    ["none where the host hands no key", undefined, undefined],
  ])("is %s", (_name, key, expected) => {
    const { bridge } = setup();
    const native = createNativeBridge({ ...bridge, fileBytesKey: () => key });
    expect(native.pictureAddress("orv-agents/a/orv-files/p.png")).toBe(expected);
  });
});

describe("native ports over the host bridge", () => {
  it("carry answers and the host's rejection texts unchanged, and subscribe through it", async () => {
    const { bridge, host } = setup({
      answers: {
        keyring_get: { value: "device-key" },
        write_file_chunk: { error: "No such file or directory" },
      },
    });
    const ports = createNativePlatformPorts(bridge.invoke, bridge.listen, () => ({
      length: 0,
      key: () => null,
      getItem: () => null,
      setItem() {},
      removeItem() {},
    }));
    expect(await ports.secureStore.getItem("orv.agent.secret.d1")).toBe("device-key");
    await expect(ports.files.writeChunk("orv-archive/x", 0, "", true)).rejects.toThrow(new Error("No such file or directory"));
    const frames: unknown[] = [];
    const off = await ports.audio.onCaptureFrame((frame) => frames.push(frame));
    await host.emit("orv://audio-capture", { seq: 7 });
    off();
    await host.emit("orv://audio-capture", { seq: 8 });
    expect(frames).toEqual([{ seq: 7 }]);
    expect(host.callsOf("keyring_get")).toEqual([{ service: "orv", key: "orv.agent.secret.d1" }]);
  });
});

describe("the ports a page starts with", () => {
  it("are native inside the host and in memory outside it", async () => {
    const { bridge, host } = setup({ answers: { keyring_get: { value: "from-host" } } });
    const inside = createPagePlatformPorts(bridge, () => ({ length: 0, key: () => null, getItem: () => null, setItem() {}, removeItem() {} }));
    expect(await inside.secureStore.getItem("k")).toBe("from-host");
    host.uninstall();
    const outside = createPagePlatformPorts(bridge);
    expect(await outside.secureStore.getItem("k")).toBeNull();
    await outside.kv.setItem("a", "1");
    expect(await outside.kv.getAllKeys()).toEqual(["a"]);
    expect(host.callsOf("keyring_get")).toHaveLength(1);
  });
});
