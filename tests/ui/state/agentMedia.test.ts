import { describe, expect, it } from "vitest";
import { ArchiveFileStore } from "../../../ui/connection/transfers/archiveFileStore";
import { isSafeDeviceId } from "../../../ui/connection/agents/deviceId";
import type { FileBeginFrame } from "../../../ui/connection/protocol/frames";
import type { FilePort } from "../../../ui/connection/platform/platformPorts";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { agentMediaFolder, MEDIA_WRITE_CHARS, persistAgentMedia, writeBase64InPieces } from "../../../ui/state/media/agentMedia";
import { CheckedPictures } from "../../../ui/state/media/checkedPictures";
import { AgentMediaQuota } from "../../../ui/state/media/mediaQuota";
import { createMemoryKeyValueStore } from "../../../ui/connection/platform/memoryPorts";
import { base64Of, pngHeader } from "../../support/pictureHeaders";

function recordingFiles(): { files: FilePort; writes: { path: string; offset: number; bytes: number; truncate: boolean }[] } {
  const writes: { path: string; offset: number; bytes: number; truncate: boolean }[] = [];
  const files = {
    writeBytes: async (path: string, offset: number, bytes: Uint8Array, truncate: boolean) => {
      writes.push({ path, offset, bytes: bytes.length, truncate });
      return bytes.length;
    },
  } as unknown as FilePort;
  return { files, writes };
}

describe("writing received files in host-sized pieces", () => {
  it.each([
    { chars: 8, pieces: [[0, 6, true]] },
    { chars: MEDIA_WRITE_CHARS, pieces: [[0, (MEDIA_WRITE_CHARS / 4) * 3, true]] },
    {
      chars: MEDIA_WRITE_CHARS + 4,
      pieces: [
        [0, (MEDIA_WRITE_CHARS / 4) * 3, true],
        [(MEDIA_WRITE_CHARS / 4) * 3, 3, false],
      ],
    },
    { chars: 0, pieces: [[0, 0, true]] },
  ])("$chars base64 characters", async ({ chars, pieces }) => {
    const { files, writes } = recordingFiles();
    await writeBase64InPieces(files, "orv-agents/d/f.bin", "A".repeat(chars));
    expect(writes.map((w) => [w.offset, w.bytes, w.truncate])).toEqual(pieces);
  });

  it("a voice preview gives no message; a voice file lands under the device's folder, its id percent-encoded", async () => {
    const { files, writes } = recordingFiles();
    const voice = (extra: object) => ({ type: "voice", frame: { t: "voice", id: "v1", mime: "audio/mpeg", data_b64: "AAAA", ...extra } }) as SocketEvent;
    expect(await persistAgentMedia(files, "dev/1", voice({ preview: true }))).toBeNull();
    const message = await persistAgentMedia(files, "dev/1", voice({}));
    expect(message?.audioUri?.startsWith("orv-agents/dev%2F1/")).toBe(true);
    expect(writes).toHaveLength(1);
  });
});

describe("a device id that names a folder of its own", () => {
  it.each([".", "..", "..."])("%s is refused for received media and archive downloads; nothing is written", async (deviceId) => {
    const { files, writes } = recordingFiles();
    const document = { type: "document", frame: { t: "document", id: "doc1", name: "a.txt", data_b64: "AAAA" } } as SocketEvent;
    await expect(persistAgentMedia(files, deviceId, document)).rejects.toThrow("unsafe_device_id");
    expect(() => new ArchiveFileStore(files, () => "u").begin(deviceId, {} as FileBeginFrame)).toThrow("unsafe_device_id");
    expect(writes).toEqual([]);
  });

  it.each([
    ["d1", true],
    ["dev-8f_2.a", true],
    ["_x", true],
    [".", false],
    ["..", false],
    [".hidden", false],
    ["a/b", false],
    ["a\\b", false],
    ["", false],
    ["é", false],
    ["x".repeat(128), true],
    ["x".repeat(129), false],
  ])("%j as an agent-chosen id is safe: %s", (deviceId, safe) => {
    expect(isSafeDeviceId(deviceId)).toBe(safe);
  });
});

describe("a received file whose write fails", () => {
  /** Files whose write number `failing` (counted from 1) fails; the bytes of the others are counted. */
  function failingFiles(failing: number): { files: FilePort; onDisk: () => number } {
    let writes = 0;
    let size = 0;
    const files = {
      writeBytes: async (_path: string, offset: number, bytes: Uint8Array) => {
        writes += 1;
        if (writes === failing) throw new Error("disk_full");
        size = offset + bytes.length;
        return bytes.length;
      },
    } as unknown as FilePort;
    return { files, onDisk: () => size };
  }

  it.each([
    ["its first piece", 1],
    ["its second piece", 2],
  ])("at %s: the ledger charges what is on disk, no more", async (_case, failing) => {
    const { files, onDisk } = failingFiles(failing);
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d");
    const bytes = (MEDIA_WRITE_CHARS / 4) * 3 + 3;
    const document = { type: "document", frame: { t: "document", id: "big", name: "a.bin", data_b64: "A".repeat(MEDIA_WRITE_CHARS + 4) } } as SocketEvent;
    await expect(persistAgentMedia(files, "d", document, quota)).rejects.toThrow("disk_full");
    expect(await quota.usedBytes()).toBe(onDisk());
    expect(onDisk()).toBeLessThan(bytes);
  });

  it("a picture arrives as not downloaded with its note, and costs nothing", async () => {
    const { files } = failingFiles(1);
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d");
    const picture = { type: "image", frame: { t: "image", id: "p", name: "p.png", data_b64: base64Of(pngHeader(4, 4)) } } as SocketEvent;
    const message = await persistAgentMedia(files, "d", picture, quota);
    expect(message).toMatchObject({ content: "Не удалось сохранить «p.png» от агента: disk_full", attachments: [{ id: "p", name: "p.png" }] });
    expect(message?.imageUri).toBeUndefined();
    expect(await quota.usedBytes()).toBe(0);
  });
});

describe("which stored files are checked pictures", () => {
  it("a picture's path is one once written whole, and stops being one when the agent's next file there starts, in the order they arrived", async () => {
    const { files } = recordingFiles();
    const pictures = new CheckedPictures();
    const folder = agentMediaFolder(files, "dev", new AgentMediaQuota(createMemoryKeyValueStore(), "dev"), pictures);
    const path = "orv-agents/dev/orv-files/p-bomb.png";
    const picture = folder.writeBase64(path, base64Of(pngHeader(2, 2)), true);
    const document = folder.writeBase64(path, base64Of(pngHeader(16000, 16000)));
    // the document arrived after the picture: the picture's mark, made once its write ended, is gone
    await Promise.all([picture, document]);
    expect(pictures.has(path)).toBe(false);
    await folder.writeBase64(path, base64Of(pngHeader(2, 2)), true);
    expect(pictures.has(path)).toBe(true);
  });

  it("a failed picture write leaves no mark", async () => {
    const pictures = new CheckedPictures();
    const failing = { writeBytes: () => Promise.reject(new Error("disk_full")) } as unknown as FilePort;
    const folder = agentMediaFolder(failing, "dev", undefined, pictures);
    await expect(folder.writeBase64("orv-agents/dev/orv-files/p.png", base64Of(pngHeader(2, 2)), true)).rejects.toThrow("disk_full");
    expect(pictures.has("orv-agents/dev/orv-files/p.png")).toBe(false);
  });
});
