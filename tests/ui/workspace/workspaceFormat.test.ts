import { describe, expect, it } from "vitest";
import { classifyAttachmentKind, formatClock } from "../../../ui/workspace/chrome/workspaceFormat";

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
