import { describe, expect, it, vi } from "vitest";
import { base64Encode as bytesToBase64 } from "../../../ui/connection/protocol/base64";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";

const b64 = (text: string) => bytesToBase64(new TextEncoder().encode(text));
const bytesOf = (base64: string) => [...Buffer.from(base64, "base64")];

describe("memory key-value stores", () => {
  it("answers null for absent keys and lists keys in insertion order", async () => {
    const { kv } = createMemoryPlatformPorts();
    expect(await kv.getItem("never")).toBeNull();
    await kv.setItem("b", "1");
    await kv.setItem("a", "2");
    await kv.setItem("b", "3");
    expect(await kv.getAllKeys()).toEqual(["b", "a"]);
    expect(await kv.getItem("b")).toBe("3");
    await kv.removeItem("b");
    expect(await kv.getAllKeys()).toEqual(["a"]);
  });

  it("keeps the secret store apart from kv, with deleteItem as removeItem", async () => {
    const ports = createMemoryPlatformPorts();
    await ports.secureStore.setItem("k", "secret");
    expect(await ports.kv.getItem("k")).toBeNull();
    expect(await ports.secureStore.getAllKeys()).toEqual(["k"]);
    await ports.secureStore.deleteItem("k");
    expect(await ports.secureStore.getItem("k")).toBeNull();
    await ports.secureStore.setItem("j", "x");
    await ports.secureStore.removeItem("j");
    expect(await ports.secureStore.getAllKeys()).toEqual([]);
  });

  it("gives each maker call its own stores", async () => {
    const first = createMemoryPlatformPorts();
    await first.kv.setItem("k", "v");
    expect(await createMemoryPlatformPorts().kv.getItem("k")).toBeNull();
  });

  it("refuses keys and values that are not strings, naming the argument", async () => {
    const { kv } = createMemoryPlatformPorts();
    await expect(kv.setItem("k", 1 as unknown as string)).rejects.toThrow("value must be a string");
    await expect(kv.getItem(undefined as unknown as string)).rejects.toThrow("key must be a string");
  });
});

describe("memory files", () => {
  // Each case: writes applied in order to "f", then the resulting bytes.
  const writeCases: Array<[string, Array<[number, string, boolean]>, number[]]> = [
    ["a new file", [[0, "abc", false]], [97, 98, 99]],
    [
      "a gap zero-filled",
      [
        [0, "ab", false],
        [4, "Z", false],
      ],
      [97, 98, 0, 0, 90],
    ],
    [
      "an overwrite inside keeps the length",
      [
        [0, "abcdef", false],
        [2, "XY", false],
      ],
      [97, 98, 88, 89, 101, 102],
    ],
    [
      "truncate at offset 3 drops the old content",
      [
        [0, "abcdef", false],
        [3, "Z", true],
      ],
      [0, 0, 0, 90],
    ],
    [
      "empty data with truncate empties the file",
      [
        [0, "abc", false],
        [0, "", true],
      ],
      [],
    ],
    [
      "empty data without truncate changes nothing",
      [
        [0, "abc", false],
        [1, "", false],
      ],
      [97, 98, 99],
    ],
    [
      "appending at the end",
      [
        [0, "ab", false],
        [2, "cd", false],
      ],
      [97, 98, 99, 100],
    ],
  ];

  it.each(writeCases)("writeChunk: %s", async (_name, writes, expected) => {
    const { files } = createMemoryPlatformPorts();
    for (const [offset, text, truncate] of writes) {
      expect(await files.writeChunk("f", offset, b64(text), truncate)).toBe(text.length);
    }
    const chunk = await files.readChunk("f", 0, 1000);
    expect(bytesOf(chunk.dataBase64)).toEqual(expected);
    expect(chunk).toMatchObject({ bytesRead: expected.length, totalSize: expected.length, eof: true });
  });

  it.each([
    [0, 2, "ab", false],
    [2, 10, "cdef", true],
    [6, 4, "", true],
    [9, 4, "", true],
    [1, 0, "", false],
  ])("readChunk at %i for %i bytes of a 6-byte file", async (offset, length, text, eof) => {
    const { files } = createMemoryPlatformPorts();
    await files.writeChunk("dir/f.bin", 0, b64("abcdef"), true);
    expect(await files.readChunk("dir/f.bin", offset, length)).toEqual({
      dataBase64: b64(text),
      bytesRead: text.length,
      totalSize: 6,
      eof,
    });
  });

  it("rejects missing files and bad input", async () => {
    const { files } = createMemoryPlatformPorts();
    await expect(files.readChunk("missing", 0, 1)).rejects.toThrow("file_not_found");
    await expect(files.hashFile("missing")).rejects.toThrow("file_not_found");
    await expect(files.writeChunk("f", 0, "Zm9", false)).rejects.toThrow("Invalid base64");
    await expect(files.writeChunk("f", -1, "", false)).rejects.toThrow("offset must be a non-negative integer");
    await expect(files.readChunk("f", 0, 1.5)).rejects.toThrow("length must be a non-negative integer");
  });

  it("hashes a file and names it after its last path part", async () => {
    const { files } = createMemoryPlatformPorts();
    await files.writeChunk("orv-archive/a/abc.txt", 0, b64("abc"), true);
    expect(await files.hashFile("orv-archive/a/abc.txt")).toEqual({
      sha256: "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      sizeBytes: 3,
      name: "abc.txt",
    });
    await files.writeChunk("plain", 0, "", true);
    expect((await files.hashFile("plain")).name).toBe("plain");
  });

  it("lists the files directly in a folder by name, with or without its final slash", async () => {
    const { files } = createMemoryPlatformPorts();
    await files.writeChunk("orv-agents/d/orv-files/b.bin", 0, "YWJj", true);
    await files.writeChunk("orv-agents/d/orv-files/a.png", 0, "", true);
    await files.writeChunk("orv-agents/d/orv-files/deeper/c", 0, "YQ==", true);
    await files.writeChunk("orv-agents/d/orv-filesX", 0, "YQ==", true);
    const listing = {
      files: [
        { name: "a.png", sizeBytes: 0 },
        { name: "b.bin", sizeBytes: 3 },
      ],
      truncated: false,
    };
    expect(await files.listFolder("orv-agents/d/orv-files")).toEqual(listing);
    expect(await files.listFolder("orv-agents/d/orv-files/")).toEqual(listing);
    expect(await files.listFolder("orv-agents/none")).toEqual({ files: [], truncated: false });
  });

  it("picks no files", async () => {
    expect(await createMemoryPlatformPorts().files.pickFiles()).toEqual([]);
  });
});

describe("memory audio and notifications", () => {
  it("reports every played chunk at once to the rendered listeners, in registration order", async () => {
    const { audio } = createMemoryPlatformPorts();
    const seen: string[] = [];
    const offFirst = await audio.onPlaybackRendered((event) => seen.push(`1:${event.chunkId}:${event.queuedMs}:${event.flushed}`));
    await audio.onPlaybackRendered((event) => seen.push(`2:${event.chunkId}`));
    await audio.playPcm24k("c1", "AAA=");
    offFirst();
    offFirst();
    await audio.playPcm24k("c2", "AAA=");
    expect(seen).toEqual(["1:c1:0:false", "2:c1", "2:c2"]);
  });

  it("never sends a capture frame and answers the other operations quietly", async () => {
    const ports = createMemoryPlatformPorts();
    const listener = vi.fn();
    const off = await ports.audio.onCaptureFrame(listener);
    off();
    await ports.audio.start();
    await ports.audio.setMuted(true);
    await ports.audio.flushPlayback();
    await ports.audio.selectDevices(null, null);
    await ports.audio.stop();
    await ports.notifications.notify("t", "b");
    await ports.notifications.notifyApproval("t", "b", "a1");
    expect(await ports.audio.listDevices()).toEqual({ inputs: [], outputs: [], selectedInputId: null, selectedOutputId: null });
    expect(listener).not.toHaveBeenCalled();
  });
});
