// The disk an agent's received files may take: files past the quota arrive as not downloaded, the
// person is told once, and what is already on disk is known at start from the agent's folder (or,
// when it cannot be listed, from the totals the page's store keeps).
import { describe, expect, it } from "vitest";
import { createMemoryKeyValueStore } from "../../../ui/connection/platform/memoryPorts";
import type { FilePort, KeyValuePort } from "../../../ui/connection/platform/platformPorts";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { MEDIA_WRITE_CHARS, persistAgentMedia } from "../../../ui/state/media/agentMedia";
import {
  AGENT_MEDIA_QUOTA_BYTES,
  AgentMediaQuota,
  base64ByteLength,
  type ChargePiece,
  MEDIA_LEDGER_ENTRY_PREFIX,
  MEDIA_LEDGER_KEY_PREFIX,
  MEDIA_LEDGER_RECORD_PREFIX,
  MEDIA_QUOTA_NOTICE,
  MEDIA_WRITE_BYTES_AT_ONCE,
  MEDIA_WRITES_AT_ONCE,
  type MediaFolderListing,
} from "../../../ui/state/media/mediaQuota";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import { agentMediaQuota } from "../../../ui/state/media/agentMedia";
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
/** A write of one piece of `bytes`, charged before it is written. */
const writeWhole = (bytes: number) => (charge: ChargePiece) => charge(bytes);
/** `bytes` bytes of standard base64 (multiples of three, so without padding). */
const data = (bytes: number) => "A".repeat((bytes / 3) * 4);
const event = (type: "voice" | "document", id: string, bytes: number): SocketEvent =>
  ({
    type,
    frame: { t: type, id, attachment_id: `f-${id}`, archived: true, name: `${id}.ogg`, mime: "audio/ogg", size: bytes, data_b64: data(bytes) },
  }) as SocketEvent;

const FOLDER = "orv-agents/d/orv-files/";

/** The agent's folder as the host lists it. */
function listing(folder: string, files: { name: string; sizeBytes: number }[], truncated = false): MediaFolderListing {
  return { folder, list: async () => ({ files, truncated }) };
}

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
    for (const path of ["p1", "p2", "p3", "p4", "p3"]) answers.push(await quota.store(path, 0, writeWhole(0)));
    expect(answers).toEqual([true, true, true, false, true]);
  });

  it("a file stored again at the same path replaces its bytes instead of adding them", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", LIMIT);
    const { files, written } = recordingFiles();
    for (let i = 0; i < 3; i += 1) await persistAgentMedia(files, "d", event("document", "same", 9), quota);
    expect(written).toHaveLength(3);
    expect(await quota.usedBytes()).toBe(9);
  });

  it("knows at start what earlier runs stored, from the stored totals alone; a damaged ledger counts as empty", async () => {
    const kv = createMemoryKeyValueStore();
    const { files } = recordingFiles();
    await persistAgentMedia(files, "d", event("document", "a", 9), new AgentMediaQuota(kv, "d", LIMIT));
    const nextRun = new AgentMediaQuota(kv, "d", LIMIT);
    expect(await nextRun.usedBytes()).toBe(9);
    expect(await nextRun.store("orv-agents/d/orv-files/b", 6, writeWhole(6))).toBe(false);

    const whole = new Map<string, string>([
      ['[["x", -5], ["y", "7"], 3, ["z", 2]', ""],
      ['[["x", -5], ["y", "7"], 3, ["z", 2]]', "z"],
    ]);
    for (const [text, kept] of whole) {
      const damaged = createMemoryKeyValueStore();
      await damaged.setItem(MEDIA_LEDGER_KEY_PREFIX + "d", text);
      expect(await new AgentMediaQuota(damaged, "d", LIMIT).usedBytes()).toBe(kept === "" ? 0 : 2);
    }
  });

  it("files arriving together cannot pass the quota between them", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", LIMIT);
    const answers = await Promise.all([1, 2, 3].map((i) => quota.store(`p${i}`, 6, writeWhole(6))));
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

/**
 * Files as a disk keeps them: a write at an offset past the end leaves a hole that takes no room,
 * so the bytes on disk are the bytes written since the last truncation. Every write waits a turn
 * of the event loop, so writes of files arriving together would interleave.
 */
function diskFiles(failAt?: { path: string; write: number }) {
  const onDisk = new Map<string, { length: number; used: number }>();
  const writes = new Map<string, number>();
  const files = {
    writeBytes: async (path: string, offset: number, bytes: Uint8Array, truncate: boolean) => {
      await new Promise((resolve) => setTimeout(resolve, 1));
      const n = (writes.get(path) ?? 0) + 1;
      writes.set(path, n);
      if (failAt?.path === path && failAt.write === n) throw new Error("disk_full");
      const file = truncate || !onDisk.has(path) ? { length: 0, used: 0 } : onDisk.get(path)!;
      file.used += bytes.length;
      file.length = Math.max(file.length, offset + bytes.length);
      onDisk.set(path, file);
      return bytes.length;
    },
  } as unknown as FilePort;
  const usedBytes = () => [...onDisk.values()].reduce((sum, file) => sum + file.used, 0);
  return { files, onDisk, usedBytes };
}

const bigLimit = { bytes: 4 * MEDIA_WRITE_CHARS, files: 8 };
/** A document of `bytes` bytes (a multiple of three), always under the same id and name. */
const sameDocument = (bytes: number): SocketEvent =>
  ({ type: "document", frame: { t: "document", id: "same", name: "same.pdf", mime: "application/pdf", data_b64: "A".repeat((bytes / 3) * 4) } }) as SocketEvent;

describe("the ledger against the disk", () => {
  const PIECE = (MEDIA_WRITE_CHARS / 4) * 3;

  it.each<[string, number[]]>([
    ["a large document, then an empty one under the same id and name", [2 * PIECE + 3, 0]],
    ["an empty document, then a large one", [0, 2 * PIECE + 3]],
    ["three of different sizes", [PIECE + 6, 3, 2 * PIECE]],
  ])("%s, arriving together: the ledger holds what is on disk", async (_name, sizes) => {
    const kv = createMemoryKeyValueStore();
    const quota = new AgentMediaQuota(kv, "d", bigLimit);
    const disk = diskFiles();
    await Promise.all(sizes.map((bytes) => persistAgentMedia(disk.files, "d", sameDocument(bytes), quota)));
    expect(disk.onDisk.size).toBe(1);
    const [file] = [...disk.onDisk.values()];
    expect(file).toEqual({ length: sizes.at(-1), used: sizes.at(-1) });
    expect(await quota.usedBytes()).toBe(disk.usedBytes());
    expect(await new AgentMediaQuota(kv, "d", bigLimit).usedBytes()).toBe(disk.usedBytes());
  });

  it.each<[string, number | null, number, number | null]>([
    ["a new file whose first piece fails is not charged", null, 1, null],
    ["a new file whose second piece fails is charged its first piece", null, 2, PIECE],
    ["a file stored again whose first piece fails keeps the earlier charge", 5, 1, 5],
    ["a file stored again whose second piece fails is charged its first piece", 5, 2, PIECE],
  ])("%s", async (_name, before, failingWrite, charged) => {
    const kv = createMemoryKeyValueStore();
    const path = "orv-agents/d/orv-files/same-same.pdf";
    const earlier = before === null ? [] : [{ name: "same-same.pdf", sizeBytes: before }];
    const quota = new AgentMediaQuota(kv, "d", bigLimit, listing(FOLDER, earlier));
    const disk = diskFiles({ path, write: failingWrite });
    await expect(persistAgentMedia(disk.files, "d", sameDocument(2 * PIECE), quota)).rejects.toThrow("disk_full");
    expect(await quota.usedBytes()).toBe(charged ?? 0);
    expect(await new AgentMediaQuota(kv, "d", bigLimit).usedBytes()).toBe(charged ?? 0);
  });

  it("refuses a piece that would pass the quota: it is not written, and the file stays charged for what was", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", LIMIT);
    const pieces: number[] = [];
    const write = async (charge: ChargePiece) => {
      for (const end of [6, 12, 18]) {
        await charge(end);
        pieces.push(end);
      }
    };
    // the file claims 6 bytes but writes more: the third piece would pass 12
    expect(await quota.store("p", 6, write)).toBe(false);
    expect(pieces).toEqual([6, 12]);
    expect(await quota.usedBytes()).toBe(12);
    expect(quota.takeNotice(1)?.content).toBe(MEDIA_QUOTA_NOTICE);
  });

  it("costs the page's store one short value however many files are stored, and takes out the ledgers of earlier versions", async () => {
    const kv = createMemoryKeyValueStore();
    await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + "d", JSON.stringify([[`${FOLDER}old`, 4]]));
    await kv.setItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}again`, "5");
    const writes: [string, string][] = [];
    const counting = { ...kv, setItem: (key: string, value: string) => (writes.push([key, value]), kv.setItem(key, value)) };
    const onDisk = Array.from({ length: 4000 }, (_, i) => ({ name: `f${i}`, sizeBytes: 1 }));
    const limits = { bytes: 1 << 20, files: 4096 };
    const quota = new AgentMediaQuota(counting, "d", limits, listing(FOLDER, onDisk));
    const stored = await Promise.all(Array.from({ length: 96 }, (_, i) => quota.store(`${FOLDER}n${i}`, 2, writeWhole(2))));
    expect(stored.every(Boolean)).toBe(true);
    expect(await quota.store(`${FOLDER}past`, 0, writeWhole(0))).toBe(false);
    expect(await kv.getAllKeys()).toEqual([`${MEDIA_LEDGER_RECORD_PREFIX}d`]);
    expect(await kv.getItem(`${MEDIA_LEDGER_RECORD_PREFIX}d`)).toBe(`${4000 + 96 * 2} 4096`);
    // the saves of files arriving together join: far fewer than one per file
    expect(new Set(writes.map(([key]) => key))).toEqual(new Set([`${MEDIA_LEDGER_RECORD_PREFIX}d`]));
    expect(writes.length).toBeLessThan(96);
    expect(await new AgentMediaQuota(kv, "d", limits).usedBytes()).toBe(4000 + 96 * 2);
  });

  it("a store too full to save the totals fails no file, and the file is still charged in the run", async () => {
    const kv = createMemoryKeyValueStore();
    const full = {
      ...kv,
      setItem: () => Promise.reject(new DOMException("The quota has been exceeded.", "QuotaExceededError")),
    };
    const quota = new AgentMediaQuota(full, "d", LIMIT, listing(FOLDER, [{ name: "old", sizeBytes: 3 }]));
    expect(await quota.store(`${FOLDER}a`, 6, writeWhole(6))).toBe(true);
    expect(await quota.usedBytes()).toBe(9);
    expect(await quota.store(`${FOLDER}b`, 6, writeWhole(6))).toBe(false);
  });

  it.each<[string, number, number, number]>([
    ["many small files: a bounded number at once", 40, 1, MEDIA_WRITES_AT_ONCE],
    ["large files: as many as their bytes allow", 5, MEDIA_WRITE_BYTES_AT_ONCE / 2, 2],
    ["files each past the bytes allowed: one at a time", 3, MEDIA_WRITE_BYTES_AT_ONCE + 1, 1],
  ])("%s", async (_name, count, bytes, mostAtOnce) => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", { bytes: Number.MAX_SAFE_INTEGER, files: 100 }, listing(FOLDER, []));
    let inFlight = 0;
    let most = 0;
    const write = async (charge: ChargePiece) => {
      await charge(bytes);
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight -= 1;
    };
    const stored = await Promise.all(Array.from({ length: count }, (_, i) => quota.store(`${FOLDER}f${i}`, bytes, write)));
    expect(stored.every(Boolean)).toBe(true);
    expect(most).toBe(mostAtOnce);
  });

  it("writes files at different paths side by side, and files at one path one after another", async () => {
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", { bytes: 100, files: 10 }, listing(FOLDER, []));
    const events: string[] = [];
    let inFlight = 0;
    let most = 0;
    const write = (name: string) => async (charge: ChargePiece) => {
      await charge(1);
      inFlight += 1;
      most = Math.max(most, inFlight);
      events.push(`${name} start`);
      await new Promise((resolve) => setTimeout(resolve, 2));
      events.push(`${name} end`);
      inFlight -= 1;
    };
    const paths = ["a", "b", "c", "a"];
    await Promise.all(paths.map((path, i) => quota.store(FOLDER + path, 1, write(`${path}${i}`))));
    expect(most).toBe(3);
    expect(events.indexOf("a3 start")).toBeGreaterThan(events.indexOf("a0 end"));
    expect(await quota.usedBytes()).toBe(3);
  });

  it("forgets the agent's whole ledger, and no other agent's, after the file being written", async () => {
    const kv = createMemoryKeyValueStore();
    const quota = new AgentMediaQuota(kv, "a", LIMIT);
    const other = new AgentMediaQuota(kv, "a.b", LIMIT);
    await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + "a", JSON.stringify([["old", 4]]));
    await other.store("x", 2, writeWhole(2));
    let writing = () => {};
    const started = new Promise<void>((resolve) => (writing = resolve));
    const stored = quota.store("x", 2, async (charge) => {
      await charge(2);
      writing();
      await new Promise((resolve) => setTimeout(resolve, 1));
    });
    await started;
    const forgotten = quota.forget();
    expect(await stored).toBe(true);
    await forgotten;
    expect(await quota.store("y", 1, writeWhole(1))).toBe(false);
    expect(await kv.getAllKeys()).toEqual([`${MEDIA_LEDGER_RECORD_PREFIX}a.b`]);
  });
});

describe("the ledger read from the agent's folder", () => {
  it.each<[string, string | null, { name: string; sizeBytes: number }[], boolean, { bytes: number; corrected: boolean; saved: string | null }]>([
    ["totals and folder agree: nothing is saved", "3 1", [{ name: "a", sizeBytes: 3 }], false, { bytes: 3, corrected: false, saved: "3 1" }],
    ["no totals yet: the folder's are saved", null, [{ name: "a", sizeBytes: 3 }], false, { bytes: 3, corrected: true, saved: "3 1" }],
    ["totals the folder belies are set right", "9 4", [{ name: "a", sizeBytes: 3 }], false, { bytes: 3, corrected: true, saved: "3 1" }],
    ["damaged totals are set right", "9 x", [], false, { bytes: 0, corrected: true, saved: "0 0" }],
    [
      "a folder the host listed only in part counts a file more than listed",
      null,
      [{ name: "a", sizeBytes: 3 }],
      true,
      { bytes: 3, corrected: true, saved: "3 2" },
    ],
  ])("%s", async (_name, record, onDisk, truncated, expected) => {
    const kv = createMemoryKeyValueStore();
    if (record !== null) await kv.setItem(`${MEDIA_LEDGER_RECORD_PREFIX}d`, record);
    const quota = new AgentMediaQuota(kv, "d", LIMIT, listing(FOLDER, onDisk, truncated));
    expect(await quota.reconcile()).toMatchObject({ files: onDisk.length, bytes: expected.bytes, truncated, corrected: expected.corrected });
    expect(await quota.usedBytes()).toBe(expected.bytes);
    await new Promise((resolve) => setTimeout(resolve, 1));
    expect(await kv.getItem(`${MEDIA_LEDGER_RECORD_PREFIX}d`)).toBe(expected.saved);
  });

  it("a folder listed only in part is full: no new file is stored, one at a listed path still is", async () => {
    const onDisk = [{ name: "a", sizeBytes: 1 }];
    const quota = new AgentMediaQuota(createMemoryKeyValueStore(), "d", { bytes: 100, files: 2 }, listing(FOLDER, onDisk, true));
    expect(await quota.store(`${FOLDER}new`, 1, writeWhole(1))).toBe(false);
    expect(await quota.store(`${FOLDER}a`, 1, writeWhole(1))).toBe(true);
  });

  it("after a run killed during writes the next run charges what is on disk and stays within the quota", async () => {
    const ports = createMemoryPlatformPorts();
    const { files, kv } = ports;
    // the killed run: a file written whole but never settled, an entry saved for a file whose write
    // never began, a file whose entry the store lost, and a settled file another run cut short
    await files.writeChunk(`${FOLDER}whole`, 0, data(6), true);
    await kv.setItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}whole`, "6 reserved");
    await kv.setItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}never`, "3 reserved");
    await files.writeChunk(`${FOLDER}lost`, 0, data(3), true);
    await files.writeChunk(`${FOLDER}cut`, 0, data(3), true);
    await kv.setItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}cut`, "9");
    await kv.setItem(MEDIA_LEDGER_KEY_PREFIX + "d", JSON.stringify([[`${FOLDER}old`, 1]]));

    const quota = agentMediaQuota(files, kv, "d");
    expect(await quota.reconcile()).toMatchObject({ files: 3, bytes: 12, corrected: true });
    expect(await quota.usedBytes()).toBe(12);
    await new Promise((resolve) => setTimeout(resolve, 1));
    expect(await kv.getAllKeys()).toEqual([`${MEDIA_LEDGER_RECORD_PREFIX}d`]);
    expect(await kv.getItem(`${MEDIA_LEDGER_RECORD_PREFIX}d`)).toBe("12 3");
    // once per run: a later call lists nothing again
    const listed: string[] = [];
    const list = files.listFolder.bind(files);
    files.listFolder = (path) => (listed.push(path), list(path));
    expect(await quota.reconcile()).toMatchObject({ files: 3 });
    expect(listed).toEqual([]);
  });

  it("files arriving while the folder is listed wait for the true ledger before the quota decides", async () => {
    const { files, kv } = createMemoryPlatformPorts();
    await files.writeChunk(`${FOLDER}earlier`, 0, data(9), true);
    let listed = () => {};
    const listing = new Promise<void>((resolve) => (listed = resolve));
    const list = files.listFolder.bind(files);
    files.listFolder = async (path) => {
      await listing;
      return list(path);
    };
    const quota = new AgentMediaQuota(kv, "d", LIMIT, { folder: FOLDER, list: (path) => files.listFolder(path) });
    const answers = Promise.all([quota.store(`${FOLDER}a`, 3, writeWhole(3)), quota.store(`${FOLDER}b`, 3, writeWhole(3))]);
    await new Promise((resolve) => setTimeout(resolve, 5));
    listed();
    // the ledger held nothing, the disk 9 bytes of 12: one more file of 3 fits, the next does not
    expect(await answers).toEqual([true, false]);
    expect(await quota.usedBytes()).toBe(12);
  });

  it.each<[string, string | null, number]>([
    ["the stored totals", "7 2", 7],
    ["with no totals, an earlier version's ledger, a reservation counted in full", null, 9],
  ])("a folder that cannot be listed leaves %s standing", async (_name, record, used) => {
    const kv = createMemoryKeyValueStore();
    if (record !== null) await kv.setItem(`${MEDIA_LEDGER_RECORD_PREFIX}d`, record);
    await kv.setItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}a`, "4 reserved");
    await kv.setItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}b`, "5");
    const quota = new AgentMediaQuota(kv, "d", LIMIT, { folder: FOLDER, list: () => Promise.reject(new Error("host gone")) });
    expect(await quota.reconcile()).toBeNull();
    expect(await quota.usedBytes()).toBe(used);
    expect(await kv.getItem(`${MEDIA_LEDGER_ENTRY_PREFIX}d/${FOLDER}a`)).toBe("4 reserved");
  });
});

describe("the notice of a full quota", () => {
  it("is shown once in the agent's conversation, after the first file that was not stored", async () => {
    const f = await poolFixture(["a"], { media: "stored" });
    await f.pool.boot("Orv Desktop");
    const slot = f.pool.getSlot("a")!;
    // what earlier runs left in the agent's folder, as the ledger and the folder's listing know it
    await ledgerWith(f.sockets[0]!.ports.kv, "a", [["orv-agents/a/orv-files/old", AGENT_MEDIA_QUOTA_BYTES - 3]]);
    f.sockets[0]!.files.listFolder = async () => ({ files: [{ name: "old", sizeBytes: AGENT_MEDIA_QUOTA_BYTES - 3 }], truncated: false });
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
