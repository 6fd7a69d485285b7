import { describe, expect, it } from "vitest";
import type { FilePort } from "../../../ui/connection/platformPorts";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { MEDIA_WRITE_CHARS, persistAgentMedia, writeBase64InPieces } from "../../../ui/state/agentMedia";

function recordingFiles(): { files: FilePort; writes: { path: string; offset: number; chars: number; truncate: boolean }[] } {
  const writes: { path: string; offset: number; chars: number; truncate: boolean }[] = [];
  const files = {
    writeChunk: async (path: string, offset: number, data: string, truncate: boolean) => {
      writes.push({ path, offset, chars: data.length, truncate });
      return (data.length / 4) * 3;
    },
  } as unknown as FilePort;
  return { files, writes };
}

describe("writing received files in host-sized pieces", () => {
  it.each([
    { chars: 8, pieces: [[0, 8, true]] },
    { chars: MEDIA_WRITE_CHARS, pieces: [[0, MEDIA_WRITE_CHARS, true]] },
    { chars: MEDIA_WRITE_CHARS + 4, pieces: [[0, MEDIA_WRITE_CHARS, true], [(MEDIA_WRITE_CHARS / 4) * 3, 4, false]] },
    { chars: 0, pieces: [[0, 0, true]] },
  ])("$chars base64 characters", async ({ chars, pieces }) => {
    const { files, writes } = recordingFiles();
    await writeBase64InPieces(files, "orv-agents/d/f.bin", "A".repeat(chars));
    expect(writes.map((w) => [w.offset, w.chars, w.truncate])).toEqual(pieces);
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
