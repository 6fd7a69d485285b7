// Saving an archived file: the download, the read-back into one buffer, the host's save dialog and
// its cancel, and the bound that keeps a huge file from exhausting the page.
import { describe, expect, it } from "vitest";
import { base64Encode } from "../../../ui/connection/protocol/base64";
import type { FileBytes } from "../../../ui/connection/platform/fileBytes";
import { ARCHIVE_FILE_TOO_LARGE, ARCHIVE_SAVE_LIMIT_BYTES, saveArchivedFile, type ArchiveSaveDeps } from "../../../ui/app/archiveSave";
import { HOST_BULK_CHUNK_BYTES, HOST_CHUNK_BYTES, HOST_FILE_INCOMPLETE, readWholeHostFile } from "../../../ui/state/host/hostFileBytes";
import type { SessionFile } from "../../../ui/workspace/inspector/inspectorRecords";

const FILE: SessionFile = { id: "f1", name: "отчёт.pdf", mime: "application/pdf", sizeBytes: 500_000, direction: "in", createdAt: 0 };

/** A host file read through the file port: `size` bytes counting up, or the chunks a test scripts. */
function hostFile(bytes: Uint8Array, options: { stallAt?: number; reportedSize?: number } = {}) {
  const reads: number[] = [];
  const readChunk = async (_path: string, offset: number, length: number): Promise<FileBytes> => {
    reads.push(offset);
    const piece = offset === options.stallAt ? new Uint8Array(0) : bytes.subarray(offset, offset + length);
    return {
      bytes: piece,
      totalSize: options.reportedSize ?? bytes.length,
      eof: offset === options.stallAt ? false : offset + piece.length >= bytes.length,
    };
  };
  return { readChunk, reads };
}

const counting = (size: number) => Uint8Array.from({ length: size }, (_, i) => i % 251);
/** Byte equality without a per-element comparison of large arrays. */
const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a.buffer, a.byteOffset, a.length).equals(Buffer.from(b.buffer, b.byteOffset, b.length));

function deps(
  answer: string | null | Error,
  file = hostFile(counting(FILE.sizeBytes)),
): ArchiveSaveDeps & { invoked: Record<string, unknown>[]; downloads: string[] } {
  const invoked: Record<string, unknown>[] = [];
  const downloads: string[] = [];
  return {
    invoked,
    downloads,
    download: async (id: string) => {
      downloads.push(id);
      return `orv-archive/${id}`;
    },
    readChunk: file.readChunk,
    invoke: async (command, args) => {
      invoked.push({ command, ...args });
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
}

describe("saving an archived file", () => {
  it.each([
    ["a chosen path is saved", "/home/u/отчёт.pdf", { saved: true, path: "/home/u/отчёт.pdf" }],
    ["a cancelled dialog is not saved", null, { saved: false, path: null }],
  ])("%s", async (_name, answer, result) => {
    const run = deps(answer);
    await expect(saveArchivedFile(FILE, run)).resolves.toEqual(result);
    expect(run.downloads).toEqual(["f1"]);
    expect(run.invoked).toEqual([{ command: "save_artifact_file", defaultName: "отчёт.pdf", contentBase64: base64Encode(counting(FILE.sizeBytes)) }]);
  });

  it("proposes the file's name cleaned of characters that reorder or hide it", async () => {
    const run = deps(null);
    await saveArchivedFile({ ...FILE, name: "\u202Efdp.exe\u200B" }, run);
    expect(run.invoked[0]).toMatchObject({ defaultName: "fdp.exe" });
  });

  it.each([
    ["no connection", { download: () => Promise.reject(new Error("Агент не подключён")) }, FILE, "Агент не подключён", false],
    ["a listed size above the bound, before any download", {}, { ...FILE, sizeBytes: ARCHIVE_SAVE_LIMIT_BYTES + 1 }, ARCHIVE_FILE_TOO_LARGE, false],
    [
      "a stored file above the bound",
      { readChunk: hostFile(counting(10), { reportedSize: ARCHIVE_SAVE_LIMIT_BYTES + 1 }).readChunk },
      FILE,
      ARCHIVE_FILE_TOO_LARGE,
      true,
    ],
    ["a read that stalls before the end", { readChunk: hostFile(counting(400_000), { stallAt: 196_608 }).readChunk }, FILE, HOST_FILE_INCOMPLETE, true],
    ["the host's failure", { invoke: async () => Promise.reject(new Error("Permission denied")) }, FILE, "Permission denied", true],
  ])("fails on %s", async (_name, override, file, message, downloaded) => {
    const run = { ...deps("/x"), ...override };
    await expect(saveArchivedFile(file, run)).rejects.toThrow(message);
    expect(run.downloads.length > 0).toBe(downloaded);
  });
});

describe("reading a host file whole", () => {
  it("reads a small piece, then large ones, advancing by the bytes read, into a buffer of the file's size", async () => {
    const bytes = counting(HOST_CHUNK_BYTES + HOST_BULK_CHUNK_BYTES + 7);
    const file = hostFile(bytes);
    const read = await readWholeHostFile("/f", file.readChunk, { maxBytes: 1 << 23, tooLarge: "big" });
    expect(same(read, bytes)).toBe(true);
    expect(read.buffer.byteLength).toBe(bytes.length);
    expect(file.reads).toEqual([0, HOST_CHUNK_BYTES, HOST_CHUNK_BYTES + HOST_BULK_CHUNK_BYTES]);
  });

  it("keeps reading a file that grows, up to the bound", async () => {
    const bytes = counting(300_000);
    const file = hostFile(bytes, { reportedSize: 100 });
    expect(same(await readWholeHostFile("/f", file.readChunk, { maxBytes: 1 << 20, tooLarge: "big" }), bytes)).toBe(true);
    await expect(readWholeHostFile("/f", hostFile(bytes, { reportedSize: 100 }).readChunk, { maxBytes: 250_000, tooLarge: "big" })).rejects.toThrow("big");
  });

  it("reads an empty file as no bytes", async () => {
    await expect(readWholeHostFile("/f", hostFile(new Uint8Array(0)).readChunk, { maxBytes: 10, tooLarge: "big" })).resolves.toEqual(new Uint8Array(0));
  });
});
