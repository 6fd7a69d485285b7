// The disk an agent's received files may take: files past the quota arrive as not downloaded, the
// person is told once, and what is already on disk is known at start from the ledger alone.
import { describe, expect, it } from "vitest";
import { createMemoryKeyValueStore } from "../../../ui/connection/platform/memoryPorts";
import type { FilePort, KeyValuePort } from "../../../ui/connection/platform/platformPorts";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { persistAgentMedia } from "../../../ui/state/media/agentMedia";
import { AGENT_MEDIA_QUOTA_BYTES, AgentMediaQuota, base64ByteLength, MEDIA_LEDGER_KEY_PREFIX, MEDIA_QUOTA_NOTICE } from "../../../ui/state/media/mediaQuota";
import { poolFixture } from "./poolFakes";

/** Files that record writes and refuse every read: the quota must never read a file. */
function recordingFiles(): { files: FilePort; written: string[] } {
  const written: string[] = [];
  const refuse = () => Promise.reject(new Error("the quota read a file"));
  const files = {
    writeBytes: async (path: string, _offset: number, bytes: Uint8Array) => {
      written.push(path);
      return bytes.length;
    },
    readChunk: refuse,
    readBytes: refuse,
    hashFile: refuse,
  } as unknown as FilePort;
  return { files, written };
}

const LIMIT = { bytes: 12, files: 3 };
/** `bytes` bytes of standard base64 (multiples of three, so without padding). */
const data = (bytes: number) => "A".repeat((bytes / 3) * 4);
const event = (type: "voice" | "document", id: string, bytes: number): SocketEvent =>
  ({
    type,
    frame: { t: type, id, attachment_id: `f-${id}`, archived: true, name: `${id}.ogg`, mime: "audio/ogg", size: bytes, data_b64: data(bytes) },
  }) as SocketEvent;

async function ledgerWith(kv: KeyValuePort, deviceId: string, entries: [string, number][]) {
  await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + deviceId, JSON.stringify(entries));
}

describe("the disk quota of an agent's received files", () => {
  it.each<[string, number, "voice" | "document", number, boolean]>([
    ["under the quota", 0, "document", 6, true],
    ["exactly at the quota", 6, "document", 6, true],
    ["over the quota", 6, "document", 9, false],
    ["a voice message over the quota", 9, "voice", 6, false],
    ["a file alone larger than the quota", 0, "document", 15, false],
  ])("%s: on disk %i bytes, a %s of %i bytes, stored %s", async (_name, onDisk, type, bytes, stored) => {
    const kv = createMemoryKeyValueStore();
    await ledgerWith(kv, "d", onDisk > 0 ? [["orv-agents/d/orv-files/old", onDisk]] : []);
    const { files, written } = recordingFiles();
    const quota = new AgentMediaQuota(kv, "d", LIMIT);
    const message = (await persistAgentMedia(files, "d", event(type, "m1", bytes), quota))!;

    const attachment = message.attachments![0]!;
    const file = type === "voice" ? message.audioUri : message.documentUri;
    expect(attachment).toMatchObject({ id: "f-m1", archived: true, name: "m1.ogg", size: bytes });
    if (stored) {
      expect(written).toEqual([file]);
      expect(attachment.uri).toBe(file);
      expect(await quota.usedBytes()).toBe(onDisk + bytes);
    } else {
      // Not downloaded: the archived attachment names the file, and nothing is written or counted.
      expect(written).toEqual([]);
      expect(file).toBeUndefined();
      expect(attachment.uri).toBeUndefined();
      expect(await quota.usedBytes()).toBe(onDisk);
    }
    expect(quota.takeNotice(1)?.content).toBe(stored ? undefined : MEDIA_QUOTA_NOTICE);
    expect(quota.takeNotice(2)).toBeNull();
  });

  it("past the most files, even an empty one is not stored; one stored again still is", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", LIMIT);
    const answers = [];
    for (const path of ["p1", "p2", "p3", "p4", "p3"]) answers.push(await quota.admit(path, 0));
    expect(answers).toEqual([true, true, true, false, true]);
  });

  it("a file stored again at the same path replaces its bytes instead of adding them", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", LIMIT);
    const { files, written } = recordingFiles();
    for (let i = 0; i < 3; i += 1) await persistAgentMedia(files, "d", event("document", "same", 9), quota);
    expect(written).toHaveLength(3);
    expect(await quota.usedBytes()).toBe(9);
  });

  it("knows at start what earlier runs stored, from the ledger alone; a damaged ledger counts as empty", async () => {
    const kv = createMemoryKeyValueStore();
    const { files } = recordingFiles();
    await persistAgentMedia(files, "d", event("document", "a", 9), new AgentMediaQuota(kv, "d", LIMIT));
    const nextRun = new AgentMediaQuota(kv, "d", LIMIT);
    expect(await nextRun.usedBytes()).toBe(9);
    expect(await nextRun.admit("orv-agents/d/orv-files/b", 6)).toBe(false);

    await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + "d", '[["x", -5], ["y", "7"], 3, ["z", 2]');
    expect(await new AgentMediaQuota(kv, "d", LIMIT).usedBytes()).toBe(0);
    await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + "d", '[["x", -5], ["y", "7"], 3, ["z", 2]]');
    expect(await new AgentMediaQuota(kv, "d", LIMIT).usedBytes()).toBe(2);
  });

  it("files arriving together cannot pass the quota between them", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", LIMIT);
    const answers = await Promise.all([1, 2, 3].map((i) => quota.admit(`p${i}`, 6)));
    expect(answers).toEqual([true, true, false]);
  });

  it.each([
    ["", 0],
    ["AAAA", 3],
    ["AAA=", 2],
    ["AA==", 1],
  ])("base64 %j holds %i bytes", (text, bytes) => {
    expect(base64ByteLength(text)).toBe(bytes);
  });
});

describe("the notice of a full quota", () => {
  it("is shown once in the agent's conversation, after the first file that was not stored", async () => {
    const f = await poolFixture(["a"], { media: "stored" });
    await f.pool.boot("Orv Desktop");
    const slot = f.pool.getSlot("a")!;
    await ledgerWith(f.sockets[0]!.ports.kv, "a", [["orv-agents/a/orv-files/old", AGENT_MEDIA_QUOTA_BYTES - 3]]);
    const settled = async () => {
      for (let i = 0; i < 20; i += 1) await Promise.resolve();
    };

    f.pool.receive(slot, event("document", "fits", 3));
    await settled();
    f.pool.receive(slot, event("document", "over1", 3));
    await settled();
    f.pool.receive(slot, event("voice", "over2", 3));
    await settled();

    const shown = slot.state.messages.map((m) => [m.id, m.role === "session_meta" ? m.content : m.documentUri !== undefined || m.audioUri !== undefined]);
    expect(shown).toEqual([
      ["fits", true],
      ["over1", false],
      [expect.stringMatching(/^media-quota-/), MEDIA_QUOTA_NOTICE],
      ["over2", false],
    ]);
  });
});
