// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MessageView } from "../../../ui/state/viewRecords";
import {
  BUBBLE_ATTACHMENT_LIMIT,
  BUBBLE_CARD_LIMIT,
  BUBBLE_CUT_TEXT,
  BUBBLE_TEXT_LIMIT,
  LIST_ITEM_LIMIT,
  TABLE_ROW_LIMIT,
} from "../../../ui/workspace/stream/bubbleBounds";
import {
  boundedOverscan,
  MessageList,
  OVERSCAN_PX,
  OVERSCAN_ROWS,
  ROW_ESTIMATE_PX,
  contextMenuPosition,
  type ContextMenuState,
  type MessageListProps,
} from "../../../ui/workspace/stream/MessageList";
import { pageObjectUrls } from "../../../ui/state/media/objectUrls";
import { pageCheckedPictures } from "../../../ui/state/media/checkedPictures";
import { pictureAddress } from "../../../ui/connection/platform/fileBytes";
import { pngHeader } from "../../support/pictureHeaders";
import { animatedPng } from "../../support/animatedPictures";
import { $, $$, click, drag, mount, type Mounted } from "./domHarness";
import { HostContext } from "../../../ui/kit/hostContext";
import { ROW_FAILED_TEXTS } from "../../../ui/kit/DrawingBoundary";
import { pageHost } from "../../support/pageHost";

const copyText = vi.hoisted(() => vi.fn(async (_text: string) => true));
const copyingHost = { ...pageHost(), copyText };
/** The list as the window draws it, under the page's host with a copy the test records. */
const Stream = (props: MessageListProps) => (
  <HostContext.Provider value={copyingHost}>
    <MessageList {...props} />
  </HostContext.Provider>
);
vi.mock("../../../ui/workspace/text/markdownBlocks", async (original) => {
  const real = await original<typeof import("../../../ui/workspace/text/markdownBlocks")>();
  return { ...real, parseMarkdownBlocks: vi.fn(real.parseMarkdownBlocks) };
});
const { parseMarkdownBlocks } = await import("../../../ui/workspace/text/markdownBlocks");

let mounted: Mounted | undefined;
let scrolls: unknown[];
beforeEach(() => {
  scrolls = [];
  HTMLElement.prototype.scrollTo = function (options?: unknown) {
    scrolls.push(options);
  } as typeof HTMLElement.prototype.scrollTo;
  HTMLElement.prototype.scrollIntoView = vi.fn();
  copyText.mockClear();
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.useRealTimers();
});

const msg = (id: string, extra: Partial<MessageView> = {}): MessageView => ({
  id,
  agentId: "a",
  sessionId: "s",
  role: "assistant",
  text: `text ${id}`,
  createdAt: 0,
  ...extra,
});

function list(overrides: Partial<MessageListProps> = {}) {
  let menu: ContextMenuState | null = null;
  const props: MessageListProps = {
    messages: [],
    searchQuery: "",
    contextMenu: null,
    onSetContextMenu: vi.fn((state) => {
      menu = state;
      mounted?.rerender(<Stream {...props} contextMenu={menu} />);
    }),
    onReplyMessage: vi.fn(),
    onDropFilesOnChat: vi.fn(),
    ...overrides,
  };
  mounted = mount(<Stream {...props} />);
  return {
    props,
    el: mounted.container,
    rerender: (next: Partial<MessageListProps>) => mounted?.rerender(<Stream {...props} contextMenu={menu} {...next} />),
  };
}

describe("bubbles", () => {
  it("a file chip shows a long name whole in its tooltip and no size when none was sent", () => {
    const long = `${"очень-длинное-имя-".repeat(16)}.pdf`;
    const { el } = list({
      messages: [
        msg("m1", {
          attachments: [
            { id: "a", kind: "pdf", name: long, mime: "application/pdf", sizeBytes: 0 },
            { id: "b", kind: "file", name: "b.txt", mime: "text/plain", sizeBytes: 2048 },
          ],
        }),
      ],
    });
    const [first, second] = $$(el, ".orv-att-file-chip");
    expect([first!.title, $(first!, ".orv-att-file-name").textContent, first!.querySelector(".orv-att-size")]).toEqual([long, long, null]);
    expect([second!.title, $(second!, ".orv-att-size").textContent]).toEqual(["b.txt", "2.0 КБ"]);
  });

  it("draws the parts in order and the cursor only where it belongs", () => {
    const full = msg("m1", {
      text: "para",
      streaming: true,
      replyToPreview: "earlier",
      attachments: [{ id: "f", kind: "file", name: "f.txt", mime: "text/plain", sizeBytes: 1536 }],
      toolProgress: [{ label: "step", detail: "", done: true }],
      approval: { id: "ap", title: "t", kind: "approval", status: "pending", createdAt: 0 },
      clarify: { id: "cl", question: "q", choices: ["x"], status: "pending" },
      pinned: true,
      createdAt: Date.now(),
    });
    const { el } = list({
      messages: [
        full,
        msg("m2", { text: "", streaming: true }),
        msg("m3", { text: "```\ncode\n```", streaming: true }),
        msg("m4", { text: "only", streaming: false }),
      ],
    });
    const parts = Array.from($(el, '[data-message-id="m1"] .orv-msg-bubble').children).map((c) => c.className);
    expect(parts).toEqual(["orv-msg-reply-banner", "orv-msg-body", "orv-msg-attachments", "orv-tool-progress", "orv-approval-card", "orv-clarify-card"]);
    expect($(el, '[data-message-id="m1"] .orv-att-file-chip').textContent).toBe("f.txt1.5 КБ");
    expect($(el, '[data-message-id="m1"] .orv-msg-meta').textContent).toMatch(/^\d\d:\d\d Закреплено$/);
    expect($$(el, '[data-message-id="m1"] p .orv-stream-cursor')).toHaveLength(1);
    expect($(el, '[data-message-id="m2"] .orv-msg-body').innerHTML).toBe('<p><span class="orv-stream-cursor" aria-hidden="true"></span></p>');
    expect($$(el, '[data-message-id="m3"] .orv-stream-cursor')).toHaveLength(0);
    expect($$(el, '[data-message-id="m4"] .orv-stream-cursor')).toHaveLength(0);
  });

  it("marks search hits per inline token, never in code, current only in the current message", () => {
    const messages = [msg("m1", { text: "A.B and a.b **a.**b `a.b`\n\n```\na.b\n```" }), msg("m2", { text: "axb a.b" })];
    const { el } = list({ messages, searchQuery: " a.b ", activeSearchMessageId: "m1" });
    const marks = (id: string) => $$(el, `[data-message-id="${id}"] mark`).map((m) => [m.textContent, m.className]);
    expect(marks("m1")).toEqual([
      ["A.B", "orv-search-mark is-current"],
      ["a.b", "orv-search-mark is-current"],
      ["a.b", "orv-search-mark is-current"],
    ]);
    expect(marks("m2")).toEqual([["a.b", "orv-search-mark"]]);
    expect($(el, '[data-message-id="m1"]').classList.contains("is-search-hit")).toBe(true);
    expect($$(el, ".orv-code-pre mark")).toHaveLength(0);
  });

  it("parses a message's blocks once per text", () => {
    const parse = vi.mocked(parseMarkdownBlocks);
    parse.mockClear();
    const { rerender } = list({ messages: [msg("m1"), msg("m2")] });
    expect(parse).toHaveBeenCalledTimes(2);
    rerender({ messages: [msg("m1"), msg("m2"), msg("m3")], searchQuery: "text" });
    expect(parse).toHaveBeenCalledTimes(3);
    rerender({ messages: [msg("m1"), msg("m2", { text: "changed" }), msg("m3")] });
    expect(parse).toHaveBeenCalledTimes(4);
  });

  it("a bubble that throws costs its own row: the list, the other bubbles and a later record of it still draw", () => {
    const parse = vi.mocked(parseMarkdownBlocks);
    const real = parse.getMockImplementation()!;
    parse.mockImplementation((text, ...rest) => {
      if (text === "cannot be drawn") throw new Error("a value the formatter cannot show");
      return real(text, ...rest);
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      const { el, rerender } = list({ messages: [msg("m1"), msg("bad", { text: "cannot be drawn" }), msg("m3")] });
      expect($$(el, "[data-message-id]").map((bubble) => bubble.dataset.messageId)).toEqual(["m1", "m3"]);
      expect($$(el, ".orv-row-failed").map((row) => [row.title, row.textContent])).toEqual([["bad", ROW_FAILED_TEXTS.message]]);
      expect(logged).toHaveBeenCalledWith('row "bad" could not be drawn', expect.any(Error));
      rerender({ messages: [msg("m1"), msg("bad", { text: "drawn now" }), msg("m3")] });
      expect($$(el, "[data-message-id]").map((bubble) => bubble.dataset.messageId)).toEqual(["m1", "bad", "m3"]);
      expect($$(el, ".orv-row-failed")).toHaveLength(0);
    } finally {
      parse.mockImplementation(real);
      logged.mockRestore();
    }
  });

  it("hands over code and table artifacts with their block positions", () => {
    const onInspectArtifact = vi.fn();
    const { el } = list({
      onInspectArtifact,
      messages: [msg("m1", { text: "p\n\n```\none\n```\n\n```\ntwo\n```\n\n| | b |\n|--|--|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |" })],
    });
    const buttons = $$(el, ".orv-mini-btn").filter((b) => b.textContent?.includes("инспектор"));
    buttons.forEach(click);
    expect(onInspectArtifact.mock.calls.map(([a]) => [a.id, a.kind, a.title])).toEqual([
      ["art-code-m1-1", "code", "Фрагмент кода"],
      ["art-code-m1-2", "code", "Фрагмент кода"],
      ["art-table-m1-3", "table", "Таблица"],
    ]);
    expect($(el, ".orv-md-table-count").textContent).toBe("Таблица (3)");
  });
});

describe("the stream", () => {
  it("scrolls to the bottom only when the count grows", () => {
    const { rerender } = list({ messages: [msg("m1")] });
    expect(scrolls).toEqual([]);
    rerender({ messages: [msg("m1", { text: "longer" })] });
    rerender({ messages: [msg("m1"), msg("m2"), msg("m3")] });
    expect(scrolls).toHaveLength(1);
    rerender({ messages: [msg("m1")] });
    rerender({ messages: [msg("m1"), msg("m9")] });
    expect(scrolls).toHaveLength(2);
  });

  it("opens the menu inside the window and runs its items", async () => {
    const { el, props } = list({ messages: [msg("m1", { text: "x".repeat(200), pinned: true })], onTogglePinMessage: vi.fn(), onInspectArtifact: vi.fn() });
    expect(contextMenuPosition(1270, 790, 1280, 800)).toEqual({ x: 1050, y: 570 });
    expect(contextMenuPosition(2, 3, 1280, 800)).toEqual({ x: 8, y: 8 });
    const open = () =>
      act(() => {
        $(el, '[data-message-id="m1"] p').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 100, clientY: 120 }));
      });
    open();
    expect($$(el, '[role="menuitem"]').map((b) => b.textContent)).toEqual([
      "Копировать",
      "Цитировать выделенное",
      "Ответить",
      "Открепить",
      "Открыть в инспекторе",
    ]);
    click($(el, '[role="menuitem"]:nth-child(2)'));
    expect(props.onReplyMessage).toHaveBeenCalledWith(expect.objectContaining({ id: "m1" }), "x".repeat(140));
    expect(document.querySelector(".orv-context-menu")).toBeNull();
    open();
    click($(el, '[role="menuitem"]:nth-child(1)'));
    expect(copyText).toHaveBeenCalledWith("x".repeat(200));
    open();
    act(() => {
      window.dispatchEvent(new Event("scroll"));
    });
    expect(document.querySelector(".orv-context-menu")).toBeNull();
  });

  it("keeps the drop overlay over inner elements and hands over dropped files only", () => {
    const { el, props } = list({ messages: [msg("m1")] });
    const stream = $(el, ".orv-chat-stream");
    const inner = $(el, ".orv-msg-bubble");
    drag(stream, "dragenter", [new File(["1"], "a.txt")]);
    drag(inner, "dragenter", [new File(["1"], "a.txt")]);
    drag(stream, "dragleave");
    expect(document.querySelector(".orv-drop-overlay")).not.toBeNull();
    drag(inner, "dragleave");
    drag(inner, "dragleave");
    expect(document.querySelector(".orv-drop-overlay")).toBeNull();
    drag(stream, "dragenter");
    expect(drag(stream, "drop")).toBe(true);
    expect(props.onDropFilesOnChat).not.toHaveBeenCalled();
    expect(document.querySelector(".orv-drop-overlay")).toBeNull();
    drag(stream, "drop", [new File(["1"], "a.txt")]);
    expect(props.onDropFilesOnChat).toHaveBeenCalledWith([expect.objectContaining({ name: "a.txt" })]);
  });
});

describe("feedback on timers", () => {
  it("shows copy feedback for 1600 ms and nothing after a failed copy", async () => {
    vi.useFakeTimers();
    const { el } = list({ messages: [msg("m1", { text: "```\ncode\n```" })] });
    const copyButton = () => $(el, ".orv-code-toolbar .orv-mini-btn");
    copyText.mockResolvedValueOnce(false);
    await act(async () => copyButton().click());
    expect(copyButton().textContent).toBe("Копировать");
    await act(async () => copyButton().click());
    expect(copyText).toHaveBeenLastCalledWith("code");
    expect(copyButton().textContent).toBe("Скопировано");
    act(() => {
      vi.advanceTimersByTime(1599);
    });
    expect(copyButton().textContent).toBe("Скопировано");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(copyButton().textContent).toBe("Копировать");
  });

  it("runs a simulated voice message and resets at its end", () => {
    vi.useFakeTimers();
    const { el } = list({ messages: [msg("m1", { attachments: [{ id: "v", kind: "audio", name: "v.ogg", mime: "audio/ogg", sizeBytes: 1 }] })] });
    const time = () => $(el, ".orv-voice-dur").textContent;
    const played = () => $$(el, ".orv-voice-bar.is-played").length;
    expect([time(), $$(el, ".orv-voice-bar").length, played()]).toEqual(["0:18", 24, 1]);
    click($(el, ".orv-voice-speed"));
    click($(el, ".orv-voice-speed"));
    expect($(el, ".orv-voice-speed").textContent).toBe("2×");
    click($(el, ".orv-voice-play-btn"));
    act(() => {
      // 38 ticks of 2 × 0.12 / 18
      vi.advanceTimersByTime(4560);
    });
    expect(time()).toBe("0:09");
    expect($(el, ".orv-voice-play-btn").getAttribute("aria-label")).toBe("Пауза");
    act(() => {
      vi.advanceTimersByTime(4560);
    });
    expect([time(), played(), $(el, ".orv-voice-play-btn").getAttribute("aria-label")]).toEqual(["0:18", 1, "Воспроизвести голосовое"]);
  });

  it("returns a voice card whose playback refuses to start to paused", async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockRejectedValue(new Error("NotAllowedError"));
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const { el } = list({
      messages: [msg("m1", { attachments: [{ id: "v", kind: "audio", name: "v.ogg", mime: "audio/ogg", sizeBytes: 1, previewUrl: "blob:x" }] })],
    });
    click($(el, ".orv-voice-play-btn"));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(play).toHaveBeenCalled();
    expect($(el, ".orv-voice-play-btn").getAttribute("aria-label")).toBe("Воспроизвести голосовое");
  });
});

describe("delivery of the user's messages", () => {
  it.each<[MessageView["status"], string, string | null]>([
    ["sending", "orv-msg-status is-sending", null],
    ["failed", "orv-msg-status is-failed", "Не доставлено"],
    ["sent", "", null],
    [undefined, "", null],
  ])("status %s shows %s", (status, marks, text) => {
    const { el } = list({ messages: [msg("u", { role: "user", status })] });
    expect(
      $$(el, ".orv-msg-status")
        .map((mark) => mark.className)
        .join(" "),
    ).toBe(marks);
    expect(el.querySelector(".orv-msg-status-text")?.textContent?.trim() ?? null).toBe(text);
    expect(el.querySelector(".orv-msg-row")!.classList.contains("is-failed")).toBe(status === "failed");
  });

  it("offers the retry only while it can be done, and hands over the message id", () => {
    const { el, rerender } = list({ messages: [msg("u", { role: "user", status: "failed" })] });
    const retry = () => $(el, ".orv-msg-retry") as HTMLButtonElement;
    expect([retry().disabled, retry().title]).toEqual([true, "Агент не в сети: повторить можно после подключения"]);
    const onRetryMessage = vi.fn();
    rerender({ onRetryMessage });
    expect(retry().disabled).toBe(false);
    click(retry());
    expect(onRetryMessage).toHaveBeenCalledWith("u");
  });
});

describe("a voice message kept as a host file", () => {
  it("reads the file through the host into a page address and shows the message's length", async () => {
    const readHostFile = vi.fn(async () => ({ bytes: new TextEncoder().encode("RIFF"), totalSize: 4, eof: true }));
    const { el } = list({
      readHostFile,
      messages: [
        msg("m1", {
          text: "",
          attachments: [{ id: "v", kind: "audio", name: "v.wav", mime: "audio/wav", sizeBytes: 0, durationSec: 3, localPath: "orv-agents/a/orv-files/v.wav" }],
        }),
      ],
    });
    expect($(el, ".orv-voice-dur").textContent).toBe("0:03");
    await vi.waitFor(() => expect(el.querySelector("audio")?.getAttribute("src")).toMatch(/^blob:/));
    expect(readHostFile).toHaveBeenCalledWith("orv-agents/a/orv-files/v.wav", 0, expect.any(Number));
  });
});

describe("a received picture kept as a host file", () => {
  // the page stored a checked picture at this path
  beforeEach(() => pageCheckedPictures().add("orv-agents/a/orv-files/p.png"));
  afterEach(() => pageCheckedPictures().remove("orv-agents/a/orv-files/p.png"));

  it("holds its place until the bytes are read, shows them from a page address, opens the file and releases the address with the bubble", async () => {
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
    const readHostFile = vi.fn(async () => ({ bytes: png, totalSize: 4, eof: true }));
    const onInspectArtifact = vi.fn();
    const before = pageObjectUrls().size;
    const picture = { id: "p", kind: "image" as const, name: "p.png", mime: "image/png", sizeBytes: 0, localPath: "orv-agents/a/orv-files/p.png" };
    const { el } = list({ readHostFile, onInspectArtifact, messages: [msg("m1", { text: "", attachments: [picture] })] });
    expect($(el, "span.orv-att-image-stored").getAttribute("aria-label")).toBe("p.png");
    await vi.waitFor(() => expect(el.querySelector("img.orv-att-image-thumb")?.getAttribute("src")).toMatch(/^blob:/));
    const src = el.querySelector("img.orv-att-image-thumb")!.getAttribute("src")!;
    expect(pageObjectUrls().blobFor(src)?.type).toBe("image/png");
    expect(readHostFile).toHaveBeenCalledWith("orv-agents/a/orv-files/p.png", 0, expect.any(Number));
    click($(el, "img.orv-att-image-thumb"));
    expect(onInspectArtifact).toHaveBeenCalledWith(expect.objectContaining({ kind: "image", content: "orv-agents/a/orv-files/p.png", mime: "image/png" }));
    mounted!.unmount();
    mounted = undefined;
    expect(pageObjectUrls().blobFor(src)).toBeUndefined();
    expect(pageObjectUrls().size).toBe(before);
  });
});

describe("a received picture the host serves", () => {
  beforeEach(() => pageCheckedPictures().add("orv-agents/a/orv-files/p.png"));
  afterEach(() => pageCheckedPictures().remove("orv-agents/a/orv-files/p.png"));

  const path = "orv-agents/a/orv-files/p.png";
  const picture = { id: "p", kind: "image" as const, name: "p.png", mime: "image/png", sizeBytes: 0, localPath: path };
  const page = globalThis as unknown as { webkit?: unknown };
  let scaled: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    page.webkit = { messageHandlers: { orv: { postMessage: async () => null, fileBytesKey: "k7" } } };
    scaled = vi.fn(async () => ({ close: vi.fn() }));
    vi.stubGlobal("createImageBitmap", scaled);
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(2);
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage: vi.fn() } as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done(new Blob(["copy"], { type: "image/png" })));
  });
  afterEach(() => {
    delete page.webkit;
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
  const bytesOf = (bytes: Uint8Array) => vi.fn(async () => ({ bytes, totalSize: bytes.length, eof: true }));

  it("larger than its box: holds its place, then shows a copy decoded at the box's size in device pixels, kept in the page's registry", async () => {
    const readHostFile = bytesOf(pngHeader(4096, 2048));
    const onInspectArtifact = vi.fn();
    const { el } = list({ readHostFile, onInspectArtifact, messages: [msg("m1", { text: "", attachments: [picture] })] });
    expect($(el, "span.orv-att-image-stored").getAttribute("aria-label")).toBe("p.png");
    await vi.waitFor(() => expect(el.querySelector("img.orv-att-image-thumb")?.getAttribute("src")).toMatch(/^blob:/));
    const img = $(el, "img.orv-att-image-thumb");
    expect(img.classList.contains("orv-att-image-stored")).toBe(true);
    expect(scaled).toHaveBeenCalledWith(expect.any(Blob), { resizeWidth: 480, resizeHeight: 240, resizeQuality: "high" });
    expect(pageObjectUrls().blobFor(img.getAttribute("src")!)?.type).toBe("image/png");
    // the inspector gets the file itself, not the copy
    click(img);
    expect(onInspectArtifact).toHaveBeenCalledWith(expect.objectContaining({ kind: "image", content: path }));
  });

  it("shown again soon: the kept copy without decoding again; the file rewritten with another picture: a copy of its own", async () => {
    const shownSrc = async (bytes: Uint8Array) => {
      const { el } = list({ readHostFile: bytesOf(bytes), messages: [msg("m1", { text: "", attachments: [picture] })] });
      await vi.waitFor(() => expect(el.querySelector("img.orv-att-image-thumb")?.getAttribute("src")).toMatch(/^blob:/));
      const src = $(el, "img.orv-att-image-thumb").getAttribute("src");
      mounted!.unmount();
      mounted = undefined;
      return src;
    };
    const first = await shownSrc(pngHeader(3000, 3000));
    expect(await shownSrc(pngHeader(3000, 3000))).toBe(first);
    expect(scaled).toHaveBeenCalledTimes(1);
    // the same size, other bytes
    expect(await shownSrc(Uint8Array.of(...pngHeader(3000, 3000), 0))).not.toBe(first);
    expect(scaled).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["no larger than its box", pngHeader(400, 300)],
    ["not much larger than its box (a copy would hold most of its pixels)", pngHeader(500, 400)],
    ["an animation, which keeps its frames", animatedPng(600, 600, 3)],
  ])("%s: loaded by its image element from the host's address, in the same fixed box", async (_name, bytes) => {
    const readHostFile = bytesOf(bytes);
    const { el } = list({ readHostFile, messages: [msg("m1", { text: "", attachments: [picture] })] });
    await vi.waitFor(() => expect(el.querySelector("img.orv-att-image-thumb")?.getAttribute("src")).toBe(pictureAddress("k7", path)));
    expect($(el, "img.orv-att-image-thumb").classList.contains("orv-att-image-stored")).toBe(true);
    expect(scaled).not.toHaveBeenCalled();
  });

  it("is a file chip once anything but a checked picture was written at its path, however its view was made", () => {
    const readHostFile = vi.fn(async () => ({ bytes: new Uint8Array(1), totalSize: 1, eof: true }));
    const onInspectArtifact = vi.fn();
    pageCheckedPictures().remove("orv-agents/a/orv-files/p.png");
    const picture = { id: "p", kind: "image" as const, name: "p.png", mime: "image/png", sizeBytes: 0, localPath: "orv-agents/a/orv-files/p.png" };
    const { el } = list({ readHostFile, onInspectArtifact, messages: [msg("m1", { text: "", attachments: [picture] })] });
    expect(el.querySelector("img")).toBeNull();
    click($(el, ".orv-att-file-chip"));
    expect(onInspectArtifact).toHaveBeenCalledWith(expect.objectContaining({ kind: "code", content: "orv-agents/a/orv-files/p.png" }));
    expect(readHostFile).not.toHaveBeenCalled();
  });
});

describe("bounded bubbles", () => {
  it("draws at most the bounds of a huge message and opens the whole one in the inspector", () => {
    const onInspectArtifact = vi.fn();
    const fences = "```\n```\n".repeat(25_600);
    const long = `${"слово ".repeat(1_000_000)}`;
    const code = `\`\`\`\n${"c".repeat(BUBBLE_TEXT_LIMIT * 2)}\n\`\`\``;
    const { el } = list({
      onInspectArtifact,
      messages: [msg("f", { text: fences }), msg("p", { text: long }), msg("c", { text: code }), msg("s", { text: "short" })],
    });
    expect($$(el, '[data-message-id="f"] .orv-code-card')).toHaveLength(BUBBLE_CARD_LIMIT);
    expect($(el, '[data-message-id="p"] .orv-msg-body').textContent).toHaveLength(BUBBLE_TEXT_LIMIT);
    for (const id of ["f", "p", "c"]) expect($(el, `[data-message-id="${id}"] .orv-msg-cut`).textContent).toBe(`${BUBBLE_CUT_TEXT}Открыть в инспекторе`);
    expect($$(el, '[data-message-id="s"] .orv-msg-cut')).toHaveLength(0);
    click($(el, '[data-message-id="f"] .orv-msg-cut button'));
    expect(onInspectArtifact).toHaveBeenLastCalledWith({ id: "art-msg-f", kind: "markdown", title: "Сообщение в инспекторе", content: fences, createdAt: 0 });
    // A cut code card draws the bound but copies and hands over the whole code.
    expect($(el, '[data-message-id="c"] .orv-code-pre').textContent).toHaveLength(BUBBLE_TEXT_LIMIT);
    click($(el, '[data-message-id="c"] .orv-code-toolbar .orv-mini-btn'));
    expect(copyText).toHaveBeenLastCalledWith("c".repeat(BUBBLE_TEXT_LIMIT * 2));
  });

  it("draws the first items of a long list and the first attachments, and counts the rest", () => {
    const documents = Array.from({ length: 5_000 }, (_, i) => ({
      id: `d${i}`,
      kind: "file" as const,
      name: `Отчёт ${i}.pdf`,
      mime: "application/pdf",
      sizeBytes: 1,
    }));
    const { el } = list({ messages: [msg("l", { text: "- a\n".repeat(50_000) }), msg("d", { text: "Документы", attachments: documents })] });
    expect($$(el, '[data-message-id="l"] li')).toHaveLength(LIST_ITEM_LIMIT);
    expect($(el, '[data-message-id="l"] .orv-list-left-out').textContent).toBe(`и ещё ${(50_000 - LIST_ITEM_LIMIT).toLocaleString("ru-RU")}`);
    expect($(el, '[data-message-id="l"] .orv-msg-cut > span').textContent).toBe(BUBBLE_CUT_TEXT);
    expect($$(el, '[data-message-id="d"] .orv-att-file-chip')).toHaveLength(BUBBLE_ATTACHMENT_LIMIT);
    expect($(el, '[data-message-id="d"] .orv-list-left-out').textContent).toBe(`и ещё ${(5_000 - BUBBLE_ATTACHMENT_LIMIT).toLocaleString("ru-RU")}`);
  });

  it("draws the first rows of a long table and counts them all", () => {
    const { el } = list({ messages: [msg("t", { text: `| a | b |\n|--|--|\n${"| 1 | 2 |\n".repeat(30_700)}` })] });
    expect($$(el, ".orv-md-table tbody tr")).toHaveLength(TABLE_ROW_LIMIT);
    expect($(el, ".orv-md-table-count").textContent).toBe("Таблица (30700)");
    expect($(el, ".orv-md-table-card .orv-msg-cut").textContent).toBe("Показаны первые 100 строк из 30\u00a0700 — вся таблица открывается в инспекторе.");
    expect($$(el, '[data-message-id="t"] .orv-msg-bubble > .orv-msg-cut')).toHaveLength(0);
  });
});

describe("the rows drawn beyond the view", () => {
  const range = { startIndex: 10, endIndex: 12, overscan: OVERSCAN_ROWS, count: 30 };
  it.each([
    // name, row heights, first and last row drawn
    ["short rows: the whole overscan each way", () => 100, 10 - OVERSCAN_ROWS, 12 + OVERSCAN_ROWS],
    ["rows of three screens: none beyond the view", () => 2_500, 10, 12],
    ["rows of half the bound: two each way", () => OVERSCAN_PX / 2, 8, 14],
  ])("%s", (_name, sizeOf, first, last) => {
    const rows = boundedOverscan(range, sizeOf);
    expect([rows[0], rows.at(-1), rows.length]).toEqual([first, last, last - first + 1]);
  });

  it("stops at the ends of the list", () => {
    expect(boundedOverscan({ startIndex: 0, endIndex: 2, overscan: OVERSCAN_ROWS, count: 3 }, () => 10)).toEqual([0, 1, 2]);
  });
});

describe("the virtual window", () => {
  const VIEW_PX = 600;
  const ROW_PX = 100;
  const GAP_PX = 14;
  const PAD_TOP_PX = 20;
  const PAD_BOTTOM_PX = 28;
  // The stream's height: the window's or the composer's size may change it.
  let viewPx = VIEW_PX;
  let restore: () => void;
  beforeEach(() => {
    viewPx = VIEW_PX;
    // jsdom has no layout: the stream is 600 px tall, every row 100 px, and the stream's content as
    // tall as its padding, its children and the gaps between them.
    const heightOf = (element: HTMLElement): number =>
      element.classList.contains("orv-msg-slot") ? ROW_PX : element.classList.contains("orv-chat-spacer") ? parseFloat(element.style.height) : 0;
    const stubs = {
      offsetHeight(this: HTMLElement) {
        return this.classList.contains("orv-chat-stream") ? viewPx : heightOf(this);
      },
      clientHeight(this: HTMLElement) {
        return this.classList.contains("orv-chat-stream") ? viewPx : 0;
      },
      scrollHeight(this: HTMLElement) {
        const children = Array.from(this.children) as HTMLElement[];
        return PAD_TOP_PX + PAD_BOTTOM_PX + children.reduce((sum, child) => sum + heightOf(child), 0) + GAP_PX * Math.max(0, children.length - 1);
      },
    };
    const originals = Object.keys(stubs).map(
      (name) => [name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name) ?? Object.getOwnPropertyDescriptor(Element.prototype, name)] as const,
    );
    for (const [name, get] of Object.entries(stubs)) Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get });
    restore = () => {
      for (const [name, descriptor] of originals) {
        if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
        else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
      }
    };
  });
  afterEach(() => restore());

  const many = (count: number) => Array.from({ length: count }, (_, i) => msg(`m${i}`));
  const shownIds = (el: HTMLElement) => $$(el, "[data-message-id]").map((row) => row.dataset.messageId);
  const scrollStreamTo = (el: HTMLElement, top: number) => {
    const stream = $(el, ".orv-chat-stream");
    // As in a browser, the position never passes the bottom of the content.
    Object.defineProperty(stream, "scrollTop", { configurable: true, get: () => Math.max(0, Math.min(top, stream.scrollHeight - viewPx)) });
    act(() => {
      stream.dispatchEvent(new Event("scroll"));
    });
  };

  /** Lets the browser scroll where the stream last asked until it stays there, as rows drawn there are measured. */
  const settleAtAsked = (el: HTMLElement) => {
    const stream = $(el, ".orv-chat-stream");
    for (let step = 0; step < 20 && stream.scrollTop !== (scrolls.at(-1) as { top: number }).top; step += 1) {
      scrollStreamTo(el, (scrolls.at(-1) as { top: number }).top);
    }
  };

  it("opens at its newest row, draws only the rows in and near the view, and older rows when scrolled back to them", () => {
    const { el } = list({ messages: many(1000) });
    const stream = $(el, ".orv-chat-stream");
    // a jump to the bottom as the rows' estimated heights place it, then to the real one as they are measured
    expect(scrolls).toEqual([{ top: expect.closeTo(stream.scrollHeight - VIEW_PX, -3), behavior: "auto" }]);
    settleAtAsked(el);
    expect(stream.scrollTop).toBe(stream.scrollHeight - VIEW_PX);
    expect(shownIds(el).at(-1)).toBe("m999");
    scrolls.length = 0;
    scrollStreamTo(el, 0);
    const first = shownIds(el);
    expect(first[0]).toBe("m0");
    expect(first.length).toBeLessThanOrEqual(Math.ceil(VIEW_PX / ROW_PX) + 2 + OVERSCAN_ROWS);
    // The spacer below stands for every row not drawn (at the estimated height, or the measured one
    // of the rows drawn at the bottom), with the gaps between them.
    const rowsBelow = 1000 - first.length;
    const [below] = $$(el, ".orv-chat-spacer").map((spacer) => parseFloat(spacer.style.height));
    expect($$(el, ".orv-chat-spacer")).toHaveLength(1);
    const spanOf = (rowPx: number) => rowsBelow * (rowPx + GAP_PX) - GAP_PX;
    expect(below).toBeGreaterThanOrEqual(spanOf(Math.min(ROW_PX, ROW_ESTIMATE_PX)));
    expect(below).toBeLessThanOrEqual(spanOf(Math.max(ROW_PX, ROW_ESTIMATE_PX)));
    scrollStreamTo(el, $(el, ".orv-chat-stream").scrollHeight / 2);
    const middle = shownIds(el).map((id) => Number(id?.slice(1)));
    expect(Math.min(...middle)).toBeGreaterThan(300);
    expect(Math.max(...middle)).toBeLessThan(700);
    expect(middle.length).toBeLessThanOrEqual(Math.ceil(VIEW_PX / ROW_PX) + 2 + 2 * OVERSCAN_ROWS);
    scrollStreamTo(el, 0);
    expect(shownIds(el)).toEqual(first);
    expect(scrolls).toEqual([]);
  });

  it("asks for older rows near the top while there are some, and keeps the rows in view where they were when they come in front", () => {
    const onLoadOlder = vi.fn();
    const older = many(4);
    const shown = [msg("m5"), msg("m6")];
    const { el, rerender } = list({ messages: shown, hasOlder: true, onLoadOlder });
    const stream = $(el, ".orv-chat-stream");
    let top = 0;
    Object.defineProperty(stream, "scrollTop", { configurable: true, get: () => top, set: (value: number) => void (top = value) });
    const scrollTo = (to: number) => {
      top = to;
      act(() => void stream.dispatchEvent(new Event("scroll")));
    };
    scrollTo(300);
    expect(onLoadOlder).not.toHaveBeenCalled();
    scrollTo(20);
    expect(onLoadOlder).toHaveBeenCalledTimes(1);

    rerender({ messages: [...older, ...shown], hasOlder: false, onLoadOlder });
    // The four rows in front push the view down by their heights and gaps (measured, or estimated
    // until the list has measured them), so m5 stays in view near where it was.
    expect(top).toBeGreaterThanOrEqual(20 + 4 * (ROW_PX + GAP_PX));
    expect(top).toBeLessThanOrEqual(20 + 4 * (ROW_ESTIMATE_PX + GAP_PX));
    expect(scrolls).toEqual([]);
    scrollTo(0);
    expect(onLoadOlder).toHaveBeenCalledTimes(1);
    rerender({ messages: [...older, ...shown, msg("m7")], hasOlder: false, onLoadOlder });
    expect(scrolls).toHaveLength(1);
  });

  it("follows new messages to the bottom: a jump from far away, smoothly from near it", () => {
    const messages = many(1000);
    const { el, rerender } = list({ messages });
    const stream = $(el, ".orv-chat-stream");
    // the person has gone back to the oldest rows
    scrollStreamTo(el, 0);
    scrolls.length = 0;
    rerender({ messages: [...messages, msg("new")] });
    expect(scrolls).toEqual([{ top: stream.scrollHeight - VIEW_PX, behavior: "auto" }]);
    // The browser scrolls where the stream asks; rows drawn there for the first time are measured,
    // and the stream keeps asking until it is at the real bottom.
    settleAtAsked(el);
    expect(stream.scrollTop).toBe(stream.scrollHeight - VIEW_PX);
    expect(shownIds(el).at(-1)).toBe("new");
    scrolls.length = 0;
    rerender({ messages: [...messages, msg("new"), msg("newer")] });
    expect(scrolls).toEqual([{ top: stream.scrollHeight - VIEW_PX, behavior: "smooth" }]);
  });

  /**
   * The browser tells of the stream's size and the rows' through resize observers: a row's at once
   * (it is as tall as it will stay), the stream's when `resizeView` changes it or `reportView` is
   * called. Call inside a `try` whose `finally` unstubs the globals.
   */
  const observeStreamSize = () => {
    const streamSized: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly callback: ResizeObserverCallback) {}
        observe(target: Element) {
          const report = () => this.callback([{ target } as ResizeObserverEntry], this as unknown as ResizeObserver);
          if (target.classList.contains("orv-chat-stream")) streamSized.push(report);
          else report();
        }
        unobserve() {}
        disconnect() {}
      },
    );
    const reportView = () => act(() => streamSized.forEach((report) => report()));
    const resizeView = (px: number) => {
      viewPx = px;
      reportView();
    };
    return { reportView, resizeView };
  };
  /** The stream, scrolled to its bottom as after following new messages (the rows drawn there are measured on the way). */
  const atBottom = (el: HTMLElement): HTMLElement => {
    const stream = $(el, ".orv-chat-stream");
    for (let step = 0; step < 5; step += 1) scrollStreamTo(el, stream.scrollHeight - VIEW_PX);
    expect(stream.scrollTop).toBe(stream.scrollHeight - VIEW_PX);
    scrolls.length = 0;
    return stream;
  };

  it("stays at the bottom when the view gets shorter, and leaves a person who scrolled up where they were", () => {
    try {
      const { resizeView } = observeStreamSize();
      const { el } = list({ messages: many(40) });
      const stream = atBottom(el);
      resizeView(VIEW_PX - 240);
      expect(scrolls.at(-1)).toEqual({ top: stream.scrollHeight - (VIEW_PX - 240), behavior: "auto" });

      // The person's wheel takes the stream up.
      act(() => {
        stream.dispatchEvent(new WheelEvent("wheel", { deltaY: -500 }));
      });
      scrollStreamTo(el, stream.scrollHeight / 2);
      scrolls.length = 0;
      resizeView(VIEW_PX - 300);
      resizeView(VIEW_PX);
      expect(scrolls).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("stays at the bottom when the browser's own scroll (a clamp) comes before the shorter view is reported", () => {
    try {
      const { reportView } = observeStreamSize();
      const { el } = list({ messages: many(40) });
      const stream = atBottom(el);
      // The view was taller for a moment: the browser clamped the stream's offset and tells of it
      // only once the view is shorter than before.
      viewPx = VIEW_PX - 48;
      act(() => {
        stream.dispatchEvent(new Event("scroll"));
      });
      reportView();
      expect(scrolls.at(-1)).toEqual({ top: stream.scrollHeight - (VIEW_PX - 48), behavior: "auto" });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("brings a search hit far from the view into its middle", () => {
    const messages = many(1000);
    const { el, rerender } = list({ messages });
    rerender({ messages, searchQuery: "text", activeSearchMessageId: "m700" });
    const target = scrolls.at(-1) as { top: number; behavior: string };
    expect(target.behavior).toBe("auto");
    expect(shownIds(el)).not.toContain("m700");
    scrollStreamTo(el, target.top);
    const around = shownIds(el).map((id) => Number(id?.slice(1)));
    // The hit is drawn in the middle of the rows in view (and the overscan around them).
    expect(Math.abs((around[0]! + around.at(-1)!) / 2 - 700)).toBeLessThanOrEqual(2);
    expect($(el, '[data-message-id="m700"]').classList.contains("is-search-hit")).toBe(true);
  });
});
