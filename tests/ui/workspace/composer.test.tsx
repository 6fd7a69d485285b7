// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { createMemoryPlatformPorts } from "../../../ui/connection/platform/memoryPorts";
import type { ScreenshotRecord } from "../../../ui/state/host/nativeBridge";
import { Composer, type ComposerProps } from "../../../ui/workspace/composer/Composer";
import { hostFileAttachments, screenshotAttachment } from "../../../ui/workspace/composer/composerAttachments";
import { $, $$, click, mount, press, type Mounted } from "./domHarness";
import { HostContext } from "../../../ui/kit/hostContext";
import { hostWith } from "../../support/pageHost";

const bridge = {
  requestScreenshot: vi.fn(async (): Promise<ScreenshotRecord> => ({ ok: false })),
  isNativeHost: vi.fn(() => false),
};
const host = hostWith(bridge);

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
  bridge.isNativeHost.mockReturnValue(false);
});

function composer(overrides: Partial<ComposerProps> = {}) {
  const props: ComposerProps = {
    value: "",
    onChange: vi.fn(),
    attachments: [],
    onAddAttachments: vi.fn(),
    onRemoveAttachment: vi.fn(),
    replyTo: null,
    onCancelReply: vi.fn(),
    onReplyToLastMessage: vi.fn(),
    onSend: vi.fn(),
    iconStyle: "icons3d",
    ...overrides,
  };
  mounted = mount(
    <HostContext.Provider value={host}>
      <Composer {...props} />
    </HostContext.Provider>,
  );
  return { props, el: mounted.container, field: $(mounted.container, "textarea") };
}

describe("composer keys", () => {
  // [enterToSend, value, modifiers, sends, suppressed]
  const cases: [boolean, string, KeyboardEventInit, boolean, boolean][] = [
    [true, "hi", {}, true, true],
    [true, "", {}, false, true],
    [true, "  ", {}, false, true],
    [true, "hi", { shiftKey: true }, false, false],
    [true, "hi", { ctrlKey: true }, false, false],
    [true, "hi", { altKey: true }, true, true],
    [false, "hi", {}, false, false],
    [false, "hi", { metaKey: true }, true, true],
    [false, "hi", { ctrlKey: true, shiftKey: true }, true, true],
    [true, "hi", { isComposing: true }, false, false],
  ];
  it.each(cases)("enterToSend %s, value %j, %j", (enterToSend, value, init, sends, suppressed) => {
    const { props, field } = composer({ enterToSend, value });
    expect(press(field, "Enter", init)).toBe(suppressed);
    expect(props.onSend).toHaveBeenCalledTimes(sends ? 1 : 0);
  });

  it("sends an empty text with an attachment, and quotes the last message on ArrowUp in an empty draft", () => {
    const attachment = { id: "x", name: "x", mime: "text/plain", sizeBytes: 0, kind: "file" as const };
    const { props, field, el } = composer({ attachments: [attachment] });
    press(field, "Enter");
    expect(props.onSend).toHaveBeenCalledTimes(1);
    expect(($(el, ".orv-send-btn") as HTMLButtonElement).disabled).toBe(false);
    expect($$(el, ".orv-composer-att-size")).toHaveLength(0);
    expect(press(field, "ArrowUp")).toBe(true);
    expect(press(field, "ArrowUp", { shiftKey: true })).toBe(false);
    expect(press(field, "ArrowUp", { isComposing: true })).toBe(false);
    expect(props.onReplyToLastMessage).toHaveBeenCalledTimes(1);
    mounted?.unmount();
    const typed = composer({ value: "text", enterToSend: false });
    expect(press(typed.field, "ArrowUp")).toBe(false);
    expect($(typed.el, ".orv-composer-hint").textContent).toBe("⌘Enter — отправить · Enter — строка");
    expect(($(typed.el, ".orv-send-btn") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("composer sources", () => {
  it("takes pasted files and leaves a text paste alone", () => {
    const { props, field } = composer();
    const paste = (data: object) => {
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "clipboardData", { value: data });
      act(() => {
        field.dispatchEvent(event);
      });
      return event.defaultPrevented;
    };
    expect(paste({ files: [], items: [{ kind: "string", getAsFile: () => null }] })).toBe(false);
    expect(props.onAddAttachments).not.toHaveBeenCalled();
    const nameless = new File(["png"], "", { type: "" });
    expect(paste({ files: [], items: [{ kind: "file", getAsFile: () => nameless }] })).toBe(true);
    expect(vi.mocked(props.onAddAttachments).mock.calls[0]?.[0]).toEqual([
      expect.objectContaining({ name: expect.stringMatching(/^screenshot-\d+\.png$/), kind: "image", mime: "application/octet-stream" }),
    ]);
  });

  it("shows screenshot errors for 3.2 s, nothing for a cancel, and adds a successful capture", async () => {
    vi.useFakeTimers();
    const { props, el } = composer();
    const shoot = async (result: ScreenshotRecord) => {
      bridge.requestScreenshot.mockResolvedValueOnce(result);
      await act(async () => $(el, '[title="Сделать скриншот области"]').click());
    };
    const line = () => document.querySelector(".orv-composer-error")?.textContent ?? null;
    await shoot({ ok: false, error: "first" });
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    await shoot({ ok: false, error: "second" });
    expect(line()).toBe("second");
    act(() => {
      vi.advanceTimersByTime(3199);
    });
    expect(line()).toBe("second");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(line()).toBeNull();
    await shoot({ ok: false, cancelled: true, error: "cancelled" });
    await shoot({ ok: true });
    expect(line()).toBeNull();
    expect(props.onAddAttachments).not.toHaveBeenCalled();
    await shoot({ ok: true, path: "/tmp/s.png", base64Preview: "AAAA", sizeBytes: 10, sha256: "ab" });
    expect(props.onAddAttachments).toHaveBeenCalledWith([
      expect.objectContaining({ localPath: "/tmp/s.png", previewUrl: "data:image/png;base64,AAAA", kind: "image", sizeBytes: 10, sha256: "ab" }),
    ]);
  });

  it("names a screenshot by its local time", () => {
    const shot = screenshotAttachment({ ok: true, path: "/p.png", mime: "image/jpeg" }, 5, new Date(2026, 0, 1, 9, 5, 7));
    expect(shot).toEqual({ id: "shot-5", name: "Скриншот 09:05:07.png", mime: "image/jpeg", sizeBytes: 0, localPath: "/p.png", kind: "image" });
  });

  it("uses the host's file dialog in the native host: paths with their sizes, uploaded from disk", async () => {
    bridge.isNativeHost.mockReturnValue(true);
    const ports = createMemoryPlatformPorts();
    ports.files.pickFiles = async () => ["/home/u/big video.mp4", "C:\\docs\\report.pdf"];
    ports.files.readChunk = async (path) => {
      if (path.endsWith(".pdf")) throw new Error("gone");
      return { dataBase64: "", bytesRead: 0, totalSize: 40 * 1024 * 1024, eof: false };
    };
    const { props, el } = composer({ hostFiles: ports.files });
    await act(async () => $(el, '[title="Прикрепить файл"]').click());
    const added = vi.mocked(props.onAddAttachments).mock.calls[0]?.[0];
    expect(added?.some((a) => a.file !== undefined)).toBe(false);
    expect(added).toEqual([
      expect.objectContaining({ name: "big video.mp4", localPath: "/home/u/big video.mp4", sizeBytes: 40 * 1024 * 1024, kind: "file" }),
      expect.objectContaining({ name: "report.pdf", localPath: "C:\\docs\\report.pdf", sizeBytes: 0, kind: "pdf", mime: "application/pdf" }),
    ]);
  });

  it("reads zero-length chunks for sizes", async () => {
    const reads: unknown[] = [];
    await hostFileAttachments(
      ["/a"],
      async (...args) => {
        reads.push(args);
        return { dataBase64: "", bytesRead: 0, totalSize: 3, eof: false };
      },
      1,
    );
    expect(reads).toEqual([["/a", 0, 0]]);
  });

  it("cancels the quote and removes a pill", () => {
    const { props, el } = composer({
      replyTo: { messageId: "m", preview: "quoted" },
      attachments: [{ id: "p1", name: "pic.png", mime: "image/png", sizeBytes: 1536, kind: "image", previewUrl: "blob:p" }],
    });
    expect($(el, ".orv-composer-quote-text").textContent).toBe("↩ Ответ: quoted");
    expect(document.activeElement).toBe($(el, "textarea"));
    click($(el, '[aria-label="Отменить цитату"]'));
    click($(el, '[aria-label="Удалить pic.png"]'));
    expect(props.onCancelReply).toHaveBeenCalled();
    expect(props.onRemoveAttachment).toHaveBeenCalledWith("p1");
    expect($(el, ".orv-composer-att-size").textContent).toBe("1.5 КБ");
  });
});

describe("composer height", () => {
  it("fits the field to its lines again when its width changes, and not when only its height does", () => {
    let observed: (() => void) | undefined;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          observed = callback;
        }
        observe() {}
        disconnect() {
          observed = undefined;
        }
      },
    );
    onTestFinished(() => {
      vi.unstubAllGlobals();
    });
    // jsdom lays nothing out: the field's width and the height its lines need are set by hand.
    let widthPx = 700;
    let linesPx = 25;
    const { field } = composer();
    // What the composer's box held while the field was last measured.
    let boxWhileMeasuredPx: string | undefined;
    Object.defineProperty(field, "clientWidth", { get: () => widthPx });
    Object.defineProperty(field, "scrollHeight", {
      get: () => {
        boxWhileMeasuredPx = field.parentElement?.style.minHeight;
        return linesPx;
      },
    });
    expect(field.style.height).toBe("40px");
    act(() => observed?.());
    expect(field.style.height).toBe("40px");
    widthPx = 400;
    linesPx = 46;
    act(() => observed?.());
    expect(field.style.height).toBe("46px");
    // A field its lines fit shows no scrollbar; only lines past the most height scroll.
    expect(field.style.overflowY).toBe("hidden");
    linesPx = 300;
    act(() => observed?.());
    expect(field.style.height).toBe("46px");
    widthPx = 200;
    act(() => observed?.());
    expect(field.style.height).toBe("200px");
    expect(field.style.overflowY).toBe("auto");
    // Measured at its least height, the field leaves the composer its height meanwhile, and only then.
    const box = field.parentElement as HTMLElement;
    vi.spyOn(box, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 600, 244));
    widthPx = 300;
    act(() => observed?.());
    expect(boxWhileMeasuredPx).toBe("244px");
    expect(box.style.minHeight).toBe("");
    mounted?.unmount();
    mounted = undefined;
    expect(observed).toBeUndefined();
  });
});
