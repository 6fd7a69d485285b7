// Which addresses the inspector's image and PDF views load, how a host file is read whole, and the
// date form of the files and tasks tabs.
import { describe, expect, it } from "vitest";
import { ObjectUrlRegistry } from "../../../ui/state/media/objectUrls";
import {
  HOST_FILE_INCOMPLETE,
  HOST_FILE_TOO_LARGE,
  isHostPath,
  readHostFile,
  trustedPreviewSource,
  type PreviewMedia,
} from "../../../ui/workspace/inspector/artifactBytes";
import { formatDateTime } from "../../../ui/workspace/inspector/inspectorTexts";

let next = 0;
const registry = new ObjectUrlRegistry({ createObjectURL: () => `blob:app/${++next}`, revokeObjectURL: () => {} });
const png = registry.create(new Blob(["x"], { type: "image/png" }));
const pdf = registry.create(new Blob(["x"], { type: "application/pdf" }));
const html = registry.create(new Blob(["<script>"], { type: "text/html" }));

describe("trustedPreviewSource", () => {
  const cases: [string, PreviewMedia, boolean][] = [
    [png, "image", true],
    [png, "pdf", false],
    [pdf, "pdf", true],
    [html, "image", false],
    [html, "pdf", false],
    ["blob:app/999", "image", false],
    ["data:image/png;base64,iVBORw0KGgo=", "image", true],
    ["data:application/pdf;base64,JVBERi0=", "pdf", true],
    ["data:text/html,<script>alert(1)</script>", "image", false],
    ["data:image/png;base64,%%%", "image", false],
    ["/assets/mascot-cut.png", "image", true],
    ["/assets/../index.html", "image", false],
    ["/home/me/photo.png", "image", false],
    ["https://example.com/a.png", "image", false],
    ["Файл: a.png (1 КБ)", "image", false],
    ["index.html", "pdf", false],
  ];
  it.each(cases)("%s as %s: %s", (address, media, trusted) => {
    expect(trustedPreviewSource(address, media, registry)).toBe(trusted ? address : null);
  });
});

describe("isHostPath", () => {
  it.each<[string, boolean]>([
    ["/home/me/a.pdf", true],
    ["C:\\Users\\a.pdf", true],
    // where received media and archive downloads are kept, relative to the data folder
    ["orv-agents/dev%2F1/orv-files/d1-a.pdf", true],
    ["orv-archive/dev/f.bin", true],
    ["orv-agents/../vault.enc", false],
    ["orv-agents/", false],
    ["index.html", false],
    ["//server/share/a", false],
    ["data:application/pdf;base64,JVBERi0=", false],
    ["blob:app/1", false],
  ])("%s: %s", (address, host) => {
    expect(isHostPath(address)).toBe(host);
  });
});

describe("readHostFile", () => {
  const chunks =
    (bytes: Uint8Array, stall = false) =>
    async (_path: string, offset: number, length: number) => {
      const part = stall && offset > 0 ? new Uint8Array(0) : bytes.subarray(offset, offset + length);
      return { bytes: part, totalSize: bytes.length, eof: !stall && offset + part.length >= bytes.length };
    };
  it("joins the chunks, refuses files above the bound and a chunk with neither bytes nor end", async () => {
    const bytes = new Uint8Array(500_000).map((_, i) => i % 256);
    // Byte-wise comparison: a deep equality over half a million elements takes seconds.
    expect(Buffer.from(await readHostFile("/f", chunks(bytes))).equals(Buffer.from(bytes))).toBe(true);
    expect(await readHostFile("/empty", chunks(new Uint8Array(0)))).toEqual(new Uint8Array(0));
    await expect(readHostFile("/f", chunks(bytes), 400_000)).rejects.toThrow(HOST_FILE_TOO_LARGE);
    await expect(readHostFile("/f", chunks(bytes, true))).rejects.toThrow(HOST_FILE_INCOMPLETE);
  });
});

describe("formatDateTime", () => {
  it("gives two digits each, and a dash for nothing", () => {
    const now = new Date(2026, 5, 1, 12).getTime();
    expect(formatDateTime(new Date(2026, 2, 5, 9, 7).getTime(), now)).toBe("05.03, 09:07");
    expect([formatDateTime(0), formatDateTime(undefined), formatDateTime(Number.NaN)]).toEqual(["—", "—", "—"]);
  });

  it.each<[string, Date]>([
    ["1971", new Date(1971, 0, 6, 8, 53)],
    ["2200", new Date(2200, 0, 6, 8, 53)],
  ])("gives the year of a time in %s, outside the current year", (year, date) => {
    expect(formatDateTime(date.getTime(), new Date(2026, 5, 1, 12).getTime())).toBe(`06.01.${year}, 08:53`);
  });
});
