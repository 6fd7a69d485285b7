// The page's raw file bytes: the scheme requests it makes (address, method, key, body), how it reads
// the host's answers and refusals, reads through the page extension's reader, the fallback through
// the chunk commands, which of them the page's ports take, and the addresses of stored pictures.
import { createHmac } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { base64Encode } from "../../../ui/connection/protocol/base64";
import {
  FILE_BYTES_KEY_HEADER,
  FILE_BYTES_PATH,
  PICTURE_PATH,
  chunkFileBytes,
  pictureAddress,
  schemeFileBytes,
  withExtensionReads,
  type FetchBytes,
  type FileBytesPort,
  type HostFileReader,
} from "../../../ui/connection/platform/fileBytes";
import { createHostBridge, type HostBridge, type HostWindow } from "../../../ui/state/host/hostBridge";
import { hostPictureAddress } from "../../../ui/state/host/hostPictures";
import { createPagePlatformPorts } from "../../../ui/state/host/pagePorts";

const READ_SCOPE = "the page reads only files below the data folder, the host's screenshots and files the user picked";

function fakeScheme(answer: () => Response) {
  const requests: { url: string; method: string; headers: Record<string, string>; body?: Uint8Array }[] = [];
  const fetchBytes: FetchBytes = vi.fn(async (url, init) => {
    requests.push({ url, ...init });
    return answer();
  });
  return { requests, fetchBytes };
}

describe("raw file bytes over the host's scheme", () => {
  it("reads with GET and the key, the path percent-encoded, and takes size and end from the headers", async () => {
    const { requests, fetchBytes } = fakeScheme(() => new Response(new Uint8Array([1, 2, 255]), { headers: { "Orv-Total-Size": "9", "Orv-Eof": "false" } }));
    const chunk = await schemeFileBytes("k1", fetchBytes).readBytes("orv-agents/a b/ф&x=1.bin", 6, 3);
    expect(chunk).toEqual({ bytes: new Uint8Array([1, 2, 255]), totalSize: 9, eof: false });
    expect(requests).toEqual([
      {
        url: `${FILE_BYTES_PATH}?path=orv-agents%2Fa%20b%2F%D1%84%26x%3D1.bin&offset=6&length=3`,
        method: "GET",
        headers: { [FILE_BYTES_KEY_HEADER]: "k1" },
      },
    ]);
  });

  it("writes with PUT and the bytes as the body, and answers the host's count", async () => {
    const { requests, fetchBytes } = fakeScheme(() => new Response("4"));
    const bytes = new Uint8Array([0, 1, 2, 3]);
    expect(await schemeFileBytes("k1", fetchBytes).writeBytes("orv-archive/d/u", 8, bytes, false)).toBe(4);
    expect(requests).toEqual([
      {
        url: `${FILE_BYTES_PATH}?path=orv-archive%2Fd%2Fu&offset=8&truncate=false`,
        method: "PUT",
        headers: { [FILE_BYTES_KEY_HEADER]: "k1" },
        body: bytes,
      },
    ]);
  });

  it("fails with the host's refusal text, and on arguments no command would take before any request", async () => {
    const { requests, fetchBytes } = fakeScheme(() => new Response(READ_SCOPE, { status: 400 }));
    const port = schemeFileBytes("k1", fetchBytes);
    await expect(port.readBytes("/etc/passwd", 0, 8)).rejects.toThrow(new Error(READ_SCOPE));
    await expect(port.writeBytes("bounds.json", 0, new Uint8Array(1), true)).rejects.toThrow(new Error(READ_SCOPE));
    expect(requests).toHaveLength(2);
    await expect(port.readBytes("f", -1, 8)).rejects.toThrow("offset must be a non-negative integer");
    await expect(port.writeBytes("f", 0, new Uint8Array(1), "yes" as unknown as boolean)).rejects.toThrow("truncate must be a boolean");
    expect(requests).toHaveLength(2);
  });
});

describe("reads through the page extension's reader", () => {
  const scheme = (): FileBytesPort => ({ readBytes: vi.fn(), writeBytes: vi.fn(async () => 7) });

  it("asks the reader with the key and the arguments, and writes over the port it wraps", async () => {
    const bytes = new Uint8Array([4, 5, 6]);
    const reader = { read: vi.fn(async () => ({ bytes, totalSize: 10, eof: false })) };
    const inner = scheme();
    const port = withExtensionReads(inner, "k3", reader);
    expect(await port.readBytes("orv-agents/a", 7, 3)).toEqual({ bytes, totalSize: 10, eof: false });
    expect(reader.read).toHaveBeenCalledWith("k3", "orv-agents/a", 7, 3);
    expect(inner.readBytes).not.toHaveBeenCalled();
    expect(await port.writeBytes("orv-agents/a", 0, bytes, true)).toBe(7);
    expect(inner.writeBytes).toHaveBeenCalledWith("orv-agents/a", 0, bytes, true);
  });

  it("fails with the reader's refusal, on an answer of another form, and on bad arguments before asking", async () => {
    const answers: unknown[] = [{ bytes: [1, 2], totalSize: 2, eof: true }, { bytes: new Uint8Array(1), totalSize: "1", eof: true }, undefined];
    const reader: HostFileReader = {
      read: vi.fn(async (_key: string, path: string) => {
        if (path === "/etc/passwd") throw new Error(READ_SCOPE);
        return answers.shift();
      }),
    };
    const port = withExtensionReads(scheme(), "k3", reader);
    await expect(port.readBytes("/etc/passwd", 0, 8)).rejects.toThrow(new Error(READ_SCOPE));
    for (let i = 0; i < 3; i += 1) await expect(port.readBytes("f", 0, 8)).rejects.toThrow("file bytes answered in an unknown form");
    expect(reader.read).toHaveBeenCalledTimes(4);
    await expect(port.readBytes("f", 0.5, 8)).rejects.toThrow("offset must be a non-negative integer");
    await expect(port.readBytes(3 as unknown as string, 0, 8)).rejects.toThrow("path must be a string");
    expect(reader.read).toHaveBeenCalledTimes(4);
  });

  it("is the host bridge's reader only where the window holds one with a read function", () => {
    const read = async () => undefined;
    const readerOf = (win: Partial<HostWindow>) => createHostBridge(() => ({ addEventListener: () => undefined, ...win })).fileReader();
    expect(readerOf({ orvFileBytes: { read } })?.read).toBe(read);
    expect(readerOf({})).toBeUndefined();
    expect(readerOf({ orvFileBytes: { read: "no" } })).toBeUndefined();
  });
});

describe("the same through the chunk commands", () => {
  it("decodes a read chunk and encodes a written one", async () => {
    const bytes = new Uint8Array([9, 8, 7, 6, 5]);
    const chunks = {
      readChunk: vi.fn(async () => ({ dataBase64: base64Encode(bytes), bytesRead: 5, totalSize: 12, eof: false })),
      writeChunk: vi.fn(async (_path: string, _offset: number, data: string) => data.length),
    };
    const port = chunkFileBytes(chunks);
    expect(await port.readBytes("p", 2, 5)).toEqual({ bytes, totalSize: 12, eof: false });
    expect(chunks.readChunk).toHaveBeenCalledWith("p", 2, 5);
    await port.writeBytes("q", 3, bytes, true);
    expect(chunks.writeChunk).toHaveBeenCalledWith("q", 3, base64Encode(bytes), true);
  });
});

describe("the page's ports", () => {
  const bridge = (key: string | undefined, invoke = vi.fn(async () => 1), reader?: HostFileReader): HostBridge => ({
    present: () => true,
    fileBytesKey: () => key,
    fileReader: () => reader,
    invoke,
    listen: async () => () => undefined,
  });

  it("write raw over the scheme when the host gave a key, through write_file_chunk when it did not", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("2"));
    try {
      const keyed = bridge("k2");
      expect(await createPagePlatformPorts(keyed).files.writeBytes("orv-agents/x", 0, new Uint8Array(2), true)).toBe(2);
      expect(fetchSpy).toHaveBeenCalledTimes(1);
      expect(keyed.invoke).not.toHaveBeenCalled();

      const keyless = bridge(undefined);
      await createPagePlatformPorts(keyless).files.writeBytes("orv-agents/x", 0, new Uint8Array([1, 2]), true);
      expect(keyless.invoke).toHaveBeenCalledWith("write_file_chunk", { path: "orv-agents/x", offset: 0, dataBase64: "AQI=", truncate: true });
      expect(fetchSpy).toHaveBeenCalledTimes(1);
    } finally {
      fetchSpy.mockRestore();
    }
  });

  it("read through the page extension's reader where there is one, over the scheme where there is not", async () => {
    const fetchSpy = vi
      .spyOn(globalThis, "fetch")
      .mockImplementation(async () => new Response(new Uint8Array([1]), { headers: { "Orv-Total-Size": "1", "Orv-Eof": "true" } }));
    try {
      const reader = { read: vi.fn(async () => ({ bytes: new Uint8Array([2]), totalSize: 1, eof: true })) };
      expect((await createPagePlatformPorts(bridge("k4", undefined, reader)).files.readBytes("orv-agents/x", 0, 1)).bytes).toEqual(new Uint8Array([2]));
      expect(reader.read).toHaveBeenCalledWith("k4", "orv-agents/x", 0, 1);
      expect(fetchSpy).not.toHaveBeenCalled();
      expect((await createPagePlatformPorts(bridge("k4")).files.readBytes("orv-agents/x", 0, 1)).bytes).toEqual(new Uint8Array([1]));
      expect(fetchSpy).toHaveBeenCalledTimes(1);
    } finally {
      fetchSpy.mockRestore();
    }
  });
});

describe("the addresses of stored pictures", () => {
  it("carry the path and its HMAC-SHA-256 under the run's key, as the host checks it; none without a key", () => {
    const path = "orv-agents/d%20x/orv-files/ф & ?.png";
    const sig = createHmac("sha256", "k5").update(path).digest("hex");
    const address = pictureAddress("k5", path);
    expect(address).toBe(`${PICTURE_PATH}?path=${encodeURIComponent(path)}&sig=${sig}`);
    expect(new URL(address, "orv-app://localhost").searchParams.get("path")).toBe(path);
    expect(pictureAddress("k6", path)).not.toBe(address);
    expect(hostPictureAddress(path, { fileBytesKey: () => "k5" })).toBe(address);
    expect(hostPictureAddress(path, { fileBytesKey: () => undefined })).toBeUndefined();
  });
});
