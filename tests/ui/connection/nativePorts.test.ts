import { describe, expect, it, vi } from "vitest";
import type { HostEventRecord } from "../../../ui/connection/platform/hostTypes";
import type { PageStringStore } from "../../../ui/connection/platform/nativePorts";
import { createNativePlatformPorts } from "../../../ui/connection/platform/nativePorts";
import type { PlatformPorts } from "../../../ui/connection/platform/platformPorts";

/** A page store with the browser's shape: keys in the order first set. */
function pageStore(entries: Record<string, string> = {}, refuse = false): PageStringStore & { map: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    map,
    get length() {
      return map.size;
    },
    key: (index) => [...map.keys()][index] ?? null,
    getItem: (key) => map.get(key) ?? null,
    setItem(key, value) {
      if (refuse) throw new Error("QuotaExceededError: the quota has been exceeded.");
      map.set(key, value);
    },
    removeItem: (key) => void map.delete(key),
  };
}

function nativePorts(answers: Record<string, unknown> = {}, store = pageStore()) {
  const calls: Array<[string, unknown]> = [];
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    if (command in answers) return answers[command];
    return null;
  });
  const handlers = new Map<string, (record: HostEventRecord) => void>();
  const stops: string[] = [];
  const listen = vi.fn(async (event: string, handler: (record: HostEventRecord) => void) => {
    handlers.set(event, handler);
    return () => void stops.push(event);
  });
  return { ports: createNativePlatformPorts(invoke, listen, () => store), calls, handlers, stops, store };
}

type Case = [string, (ports: PlatformPorts) => Promise<unknown>, string, unknown, unknown, unknown];

// operation, call, command, arguments, host answer, port result
const commandCases: Case[] = [
  ["secureStore.getItem", (p) => p.secureStore.getItem("k"), "keyring_get", { service: "orv", key: "k" }, "v", "v"],
  ["secureStore.getItem absent", (p) => p.secureStore.getItem("k"), "keyring_get", { service: "orv", key: "k" }, null, null],
  ["secureStore.setItem", (p) => p.secureStore.setItem("k", "v"), "keyring_set", { service: "orv", key: "k", value: "v" }, null, undefined],
  ["secureStore.deleteItem", (p) => p.secureStore.deleteItem("k"), "keyring_delete", { service: "orv", key: "k" }, null, undefined],
  [
    "files.readChunk",
    (p) => p.files.readChunk("a/b", 5, 10),
    "read_file_chunk",
    { path: "a/b", offset: 5, length: 10 },
    { dataBase64: "YQ==", bytesRead: 1, totalSize: 6, eof: true },
    { dataBase64: "YQ==", bytesRead: 1, totalSize: 6, eof: true },
  ],
  [
    "files.writeChunk",
    (p) => p.files.writeChunk("a/b", 3, "YQ==", true),
    "write_file_chunk",
    { path: "a/b", offset: 3, dataBase64: "YQ==", truncate: true },
    1,
    1,
  ],
  [
    "files.hashFile",
    (p) => p.files.hashFile("x/y.txt"),
    "hash_file_sha256",
    { path: "x/y.txt" },
    { sha256: "00", sizeBytes: 0, name: "y.txt" },
    { sha256: "00", sizeBytes: 0, name: "y.txt" },
  ],
  [
    "files.listFolder",
    (p) => p.files.listFolder("orv-agents/d/orv-files"),
    "list_folder_files",
    { path: "orv-agents/d/orv-files" },
    { files: [{ name: "a.png", sizeBytes: 3 }], truncated: false },
    { files: [{ name: "a.png", sizeBytes: 3 }], truncated: false },
  ],
  ["files.pickFiles cancelled", (p) => p.files.pickFiles(), "plugin:dialog|open", { options: { multiple: true } }, null, []],
  ["files.pickFiles one", (p) => p.files.pickFiles(), "plugin:dialog|open", { options: { multiple: true } }, "/a", ["/a"]],
  ["files.pickFiles many", (p) => p.files.pickFiles(), "plugin:dialog|open", { options: { multiple: true } }, ["/a", "/b"], ["/a", "/b"]],
  ["notifications.notify", (p) => p.notifications.notify("T", "B"), "desktop_notify", { title: "T", body: "B" }, null, undefined],
  [
    "notifications.notifyApproval",
    (p) => p.notifications.notifyApproval("T", "B", "ap1"),
    "desktop_notify",
    { title: "T", body: "B", approvalId: "ap1" },
    null,
    undefined,
  ],
  ["audio.start", (p) => p.audio.start(), "audio_start", {}, null, null],
  ["audio.stop", (p) => p.audio.stop(), "audio_stop", {}, null, null],
  ["audio.setMuted", (p) => p.audio.setMuted(true), "audio_set_muted", { muted: true }, null, null],
  ["audio.playPcm24k", (p) => p.audio.playPcm24k("c1", "AAA="), "audio_play_pcm24k", { chunkId: "c1", pcm16Base64: "AAA=" }, 1, 1],
  ["audio.flushPlayback", (p) => p.audio.flushPlayback(), "audio_flush_playback", {}, 2, 2],
  ["audio.listDevices", (p) => p.audio.listDevices(), "audio_list_devices", {}, { inputs: [], outputs: [] }, { inputs: [], outputs: [] }],
  ["audio.selectDevices", (p) => p.audio.selectDevices("in:Mic:0", null), "audio_select_devices", { inputId: "in:Mic:0", outputId: null }, null, null],
];

describe("native ports over host commands", () => {
  it.each(commandCases)("%s", async (_name, call, command, args, answer, result) => {
    const { ports, calls } = nativePorts({ [command]: answer });
    expect(await call(ports)).toEqual(result);
    expect(calls).toEqual([[command, args]]);
  });

  it("passes a host rejection through with its text unchanged", async () => {
    const invoke = async () => {
      throw new Error("chunk exceeds 8 MiB");
    };
    const ports = createNativePlatformPorts(
      invoke,
      async () => () => {},
      () => pageStore(),
    );
    await expect(ports.files.readChunk("f", 0, 9_000_000)).rejects.toThrow(new Error("chunk exceeds 8 MiB"));
  });

  it("refuses a keyring answer that is neither text nor null", async () => {
    const { ports } = nativePorts({ keyring_get: 42 });
    await expect(ports.secureStore.getItem("k")).rejects.toThrow("keyring_get answered neither text nor null");
  });

  it.each([
    ["read_file_chunk", { dataBase64: "YQ==" }, (p: PlatformPorts) => p.files.readChunk("f", 0, 1), "read_file_chunk answered no file chunk"],
    ["read_file_chunk", null, (p: PlatformPorts) => p.files.readChunk("f", 0, 1), "read_file_chunk answered no file chunk"],
    ["write_file_chunk", "1", (p: PlatformPorts) => p.files.writeChunk("f", 0, "YQ==", true), "write_file_chunk answered no byte count"],
    ["plugin:dialog|open", [1], (p: PlatformPorts) => p.files.pickFiles(), "plugin:dialog|open answered neither paths nor null"],
    [
      "list_folder_files",
      { files: [{ name: "a" }], truncated: false },
      (p: PlatformPorts) => p.files.listFolder("d"),
      "list_folder_files answered no folder listing",
    ],
    ["list_folder_files", null, (p: PlatformPorts) => p.files.listFolder("d"), "list_folder_files answered no folder listing"],
  ])("refuses a malformed answer of %s", async (command, answer, call, message) => {
    const { ports } = nativePorts({ [command]: answer });
    await expect(call(ports)).rejects.toThrow(message);
  });

  it("hands each audio event's payload to the listener and ends the subscription on request", async () => {
    const { ports, handlers, stops } = nativePorts();
    const frames: unknown[] = [];
    const rendered: unknown[] = [];
    const offCapture = await ports.audio.onCaptureFrame((frame) => frames.push(frame));
    await ports.audio.onPlaybackRendered((event) => rendered.push(event));
    handlers.get("orv://audio-capture")!({ event: "orv://audio-capture", payload: { seq: 1 } });
    handlers.get("orv://audio-rendered")!({ event: "orv://audio-rendered", payload: { chunkId: "c", queuedMs: 0, flushed: true } });
    offCapture();
    expect(frames).toEqual([{ seq: 1 }]);
    expect(rendered).toEqual([{ chunkId: "c", queuedMs: 0, flushed: true }]);
    expect(stops).toEqual(["orv://audio-capture"]);
  });
});

describe("native key-value store under the page prefix", () => {
  it("lists only prefixed keys, prefix cut, in the store's order", async () => {
    const store = pageStore({
      "desktop.settings": "{}",
      "orv.desktop.orv.agents.index.v1": "{}",
      other: "x",
    });
    const { ports } = nativePorts({}, store);
    expect(await ports.kv.getAllKeys()).toEqual(["orv.agents.index.v1"]);
    await ports.kv.setItem("orv.outbox.v1.d1", "[]");
    expect(await ports.kv.getAllKeys()).toEqual(["orv.agents.index.v1", "orv.outbox.v1.d1"]);
  });

  it("reads, writes and removes under the prefix at the moment of the call", async () => {
    const { ports, store } = nativePorts();
    const write = ports.kv.setItem("a", "1");
    expect(store.map.get("orv.desktop.a")).toBe("1");
    await write;
    expect(await ports.kv.getItem("a")).toBe("1");
    expect(await ports.kv.getItem("desktop.settings")).toBeNull();
    const removal = ports.kv.removeItem("a");
    expect(store.map.has("orv.desktop.a")).toBe(false);
    await removal;
  });

  it("rejects a write the page store refuses", async () => {
    const { ports } = nativePorts({}, pageStore({}, true));
    await expect(ports.kv.setItem("a", "1")).rejects.toThrow("QuotaExceededError");
  });

  it("rejects when the page has no store", async () => {
    const ports = createNativePlatformPorts(
      async () => null,
      async () => () => {},
    );
    await expect(ports.kv.getItem("a")).rejects.toThrow("page storage unavailable");
  });
});
