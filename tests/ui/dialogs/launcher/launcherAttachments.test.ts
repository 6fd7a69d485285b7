import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../../../../ui/connection/platform/clock";
import {
  captureRegionScreenshot,
  fileDraft,
  screenshotDraft,
  screenshotNote,
  SCREENSHOT_NO_ANSWER,
  SCREENSHOT_OUTSIDE_DESKTOP,
  StatusNote,
  type DraftSource,
} from "../../../../ui/dialogs/launcher/launcherAttachments";
import type { ScreenshotRecord } from "../../../../ui/state/host/nativeBridge";
import { ObjectUrlRegistry } from "../../../../ui/state/media/objectUrls";

// 2026-03-05 07:08:09.123 local time.
const AT = new Date(2026, 2, 5, 7, 8, 9, 123).getTime();
const source = (random = 0.123456789): DraftSource => ({ now: () => AT, random: () => random });
const urls = () => new ObjectUrlRegistry({ createObjectURL: (blob) => `blob:test/${(blob as File).name}`, revokeObjectURL: () => undefined });

describe("file drafts", () => {
  it.each([
    [new File(["x"], "отчёт.pdf", { type: "application/pdf" }), { name: "отчёт.pdf", mime: "application/pdf", kind: "pdf", sizeBytes: 1 }],
    [
      new File(["abc"], "фото.png", { type: "image/png" }),
      { name: "фото.png", mime: "image/png", kind: "image", sizeBytes: 3, previewUrl: "blob:test/фото.png" },
    ],
    [new File([""], "голос.ogg", { type: "audio/ogg" }), { name: "голос.ogg", mime: "audio/ogg", kind: "audio", sizeBytes: 0 }],
    [new File(["zz"], "", { type: "" }), { name: "Вложение", mime: "application/octet-stream", kind: "file", sizeBytes: 2 }],
    [new File(["zz"], "data.bin", { type: "application/x-thing" }), { name: "data.bin", mime: "application/x-thing", kind: "file", sizeBytes: 2 }],
  ])("%#: %o", (file, expected) => {
    const draft = fileDraft(file, source(), urls());
    expect(draft).toEqual({ id: `file-${AT}-4fzzz`, file, ...expected });
  });
});

describe("screenshot drafts", () => {
  const answer: ScreenshotRecord = {
    ok: true,
    path: "/tmp/.tmpAbC123.png",
    sizeBytes: 2048,
    sha256: "ab".repeat(32),
    mime: "image/png",
    base64Preview: "iVBOR",
  };

  it("names the capture by local time and keeps its path, digest and a data preview", () => {
    expect(screenshotDraft(answer, source())).toEqual({
      id: `shot-${AT}-4fzzz`,
      name: "Скриншот 07:08:09.png",
      mime: "image/png",
      sizeBytes: 2048,
      sha256: "ab".repeat(32),
      localPath: "/tmp/.tmpAbC123.png",
      previewUrl: "data:image/png;base64,iVBOR",
      kind: "image",
    });
  });

  it.each([
    [
      { ok: true, base64Preview: "data:image/jpeg;base64,AAAA" },
      { mime: "image/png", sizeBytes: 0, previewUrl: "data:image/jpeg;base64,AAAA" },
    ],
    [
      { ok: true, mime: "image/jpeg", base64Preview: "AAAA" },
      { mime: "image/jpeg", sizeBytes: 0, previewUrl: "data:image/jpeg;base64,AAAA" },
    ],
    [
      { ok: true, path: "/tmp/.tmpAAAAAA.png" },
      { mime: "image/png", sizeBytes: 0, localPath: "/tmp/.tmpAAAAAA.png" },
    ],
  ] as Array<[ScreenshotRecord, object]>)("fills in what the answer leaves out: %o", (input, expected) => {
    const { id: _id, name: _name, kind: _kind, ...rest } = screenshotDraft(input, source());
    expect(rest).toEqual(expected);
  });

  it("gives two captures in one second the same name and different ids", () => {
    const first = screenshotDraft(answer, source(0.1));
    const second = screenshotDraft(answer, source(0.2));
    expect(first.name).toBe(second.name);
    expect(first.id).not.toBe(second.id);
  });
});

describe("captureRegionScreenshot", () => {
  type Answers = Record<string, ScreenshotRecord | undefined>;
  function bridge(answers: Answers, native = true) {
    const modes: string[] = [];
    return {
      modes,
      isNativeHost: () => native,
      call: vi.fn(async (_cmd: string, args?: Record<string, unknown>) => {
        modes.push(String(args?.mode));
        return answers[String(args?.mode)];
      }),
    };
  }
  const unknownMode: ScreenshotRecord = { ok: false, error: "Unknown screenshot mode" };
  const regionRefused: ScreenshotRecord = { ok: false, error: "Region selection unavailable on Windows" };
  const whole: ScreenshotRecord = { ok: true, path: "/tmp/.tmpQwErTy.png" };

  it.each([
    ["a selection taken", { selection: { ok: true, path: "/s.png" } }, ["selection"], { ok: true, path: "/s.png" }],
    ["a selection cancelled", { selection: { ok: false, cancelled: true } }, ["selection"], { ok: false, cancelled: true }],
    ["a selection refused for another reason", { selection: { ok: false, error: "X server busy" } }, ["selection"], { ok: false, error: "X server busy" }],
    ["no answer at all", {}, ["selection"], { ok: false, error: SCREENSHOT_NO_ANSWER }],
    ["this host: both refused, then the whole screen", { selection: unknownMode, region: regionRefused, full: whole }, ["selection", "region", "full"], whole],
    [
      "the mode error in other letters",
      { selection: { ok: false, error: "UNKNOWN SCREENSHOT MODE" }, region: { ok: true, path: "/r.png" } },
      ["selection", "region"],
      { ok: true, path: "/r.png" },
    ],
    ["a region cancelled", { selection: unknownMode, region: { ok: false, cancelled: true } }, ["selection", "region"], { ok: false, cancelled: true }],
    ["the whole screen failing too", { selection: unknownMode, region: regionRefused }, ["selection", "region", "full"], regionRefused],
    ["nothing after the mode error", { selection: unknownMode }, ["selection", "region", "full"], unknownMode],
  ] as Array<[string, Answers, string[], ScreenshotRecord]>)("%s", async (_name, answers, modes, expected) => {
    const host = bridge(answers);
    expect(await captureRegionScreenshot(host)).toEqual(expected);
    expect(host.modes).toEqual(modes);
  });

  it("outside the desktop window sends nothing and says where it works", async () => {
    const host = bridge({}, false);
    expect(await captureRegionScreenshot(host)).toEqual({ ok: false, cancelled: false, error: SCREENSHOT_OUTSIDE_DESKTOP });
    expect(host.call).not.toHaveBeenCalled();
  });

  it.each([
    [{ ok: false, cancelled: true, error: "x" }, "Захват области отменён"],
    [{ ok: false, error: "Region selection unavailable on Windows" }, "Region selection unavailable on Windows"],
    [{ ok: false }, "Скриншот недоступен"],
    [{ ok: true }, null],
  ] as Array<[ScreenshotRecord, string | null]>)("leaves the note %j for %j", (answer, note) => {
    expect(screenshotNote(answer)).toBe(note);
  });
});

describe("StatusNote", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("clears a note after 2800 ms, and a newer note keeps its own full time", () => {
    const seen: Array<string | null> = [];
    const note = new StatusNote(systemClock, (text) => seen.push(text));
    note.show("первая");
    vi.advanceTimersByTime(2000);
    note.show("вторая");
    vi.advanceTimersByTime(799);
    expect(note.current).toBe("вторая");
    vi.advanceTimersByTime(1);
    expect(note.current).toBe("вторая"); // the first note's timer found another text
    vi.advanceTimersByTime(1999);
    expect(note.current).toBe("вторая");
    vi.advanceTimersByTime(1);
    expect(note.current).toBeNull();
    expect(seen).toEqual(["первая", "вторая", null]);
  });

  it("a cancelled note is never cleared, and the next note clears on its own time", () => {
    const seen: Array<string | null> = [];
    const note = new StatusNote(systemClock, (text) => seen.push(text));
    note.show("первая");
    note.cancel();
    vi.advanceTimersByTime(10_000);
    expect(vi.getTimerCount()).toBe(0);
    note.show("вторая");
    vi.advanceTimersByTime(2800);
    expect(seen).toEqual(["первая", "вторая", null]);
  });
});
