import { describe, expect, it } from "vitest";
import { classifyAttachmentKind, formatBytes, formatClock } from "../../../ui/workspace/workspaceFormat";

describe("formatBytes", () => {
  it.each([
    [0, "0 Б"],
    [1023, "1023 Б"],
    [1536, "1.5 КБ"],
    [1048575, "1024.0 КБ"],
    [5 * 1024 ** 2, "5.0 МБ"],
    [1073741824, "1.00 ГБ"],
    [-5, "0 Б"],
    [Number.NaN, "0 Б"],
    [Number.POSITIVE_INFINITY, "0 Б"],
  ])("%s → %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatClock", () => {
  it.each([
    [0, "0:00"],
    [61.9, "1:01"],
    [600, "10:00"],
    [3725, "62:05"],
    [-3, "0:00"],
    [Number.NaN, "0:00"],
  ])("%s s → %s", (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

describe("classifyAttachmentKind", () => {
  it.each([
    ["PHOTO.PNG", "", "image"],
    ["clip.webm", "video/webm", "audio"],
    ["notes.txt", "text/javascript", "code"],
    ["Makefile", "", "file"],
    ["ts", "", "code"],
    ["page.htm", "", "html"],
    ["doc", "application/pdf", "pdf"],
    ["voice", "audio/ogg", "audio"],
    ["archive.tar.gz", "application/gzip", "file"],
    ["main.RS", "text/plain", "code"],
    ["shot", "IMAGE/JPEG", "image"],
  ])("%s (%s) → %s", (name, mime, kind) => {
    expect(classifyAttachmentKind(name, mime)).toBe(kind);
  });
});
