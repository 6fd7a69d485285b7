// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MessageView } from "../../../ui/state/viewRecords";
import { MessageList, contextMenuPosition, type ContextMenuState, type MessageListProps } from "../../../ui/workspace/MessageList";
import { $, $$, click, drag, mount, type Mounted } from "./domHarness";

const copyText = vi.hoisted(() => vi.fn(async (_text: string) => true));
vi.mock("../../../ui/state/nativeBridge", () => ({ copyText }));
vi.mock("../../../ui/workspace/markdownBlocks", async (original) => {
  const real = await original<typeof import("../../../ui/workspace/markdownBlocks")>();
  return { ...real, parseMarkdownBlocks: vi.fn(real.parseMarkdownBlocks) };
});
const { parseMarkdownBlocks } = await import("../../../ui/workspace/markdownBlocks");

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

const msg = (id: string, extra: Partial<MessageView> = {}): MessageView => ({ id, agentId: "a", sessionId: "s", role: "assistant", text: `text ${id}`, createdAt: 0, ...extra });

function list(overrides: Partial<MessageListProps> = {}) {
  let menu: ContextMenuState | null = null;
  const props: MessageListProps = {
    messages: [],
    searchQuery: "",
    contextMenu: null,
    onSetContextMenu: vi.fn((state) => {
      menu = state;
      mounted?.rerender(<MessageList {...props} contextMenu={menu} />);
    }),
    onReplyMessage: vi.fn(),
    onDropFilesOnChat: vi.fn(),
    ...overrides,
  };
  mounted = mount(<MessageList {...props} />);
  return { props, el: mounted.container, rerender: (next: Partial<MessageListProps>) => mounted?.rerender(<MessageList {...props} contextMenu={menu} {...next} />) };
}

describe("bubbles", () => {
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
    });
    const { el } = list({
      messages: [full, msg("m2", { text: "", streaming: true }), msg("m3", { text: "```\ncode\n```", streaming: true }), msg("m4", { text: "only", streaming: false })],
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
    expect(marks("m1")).toEqual([["A.B", "orv-search-mark is-current"], ["a.b", "orv-search-mark is-current"], ["a.b", "orv-search-mark is-current"]]);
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

  it("hands over code and table artifacts with their block positions", () => {
    const onInspectArtifact = vi.fn();
    const { el } = list({ onInspectArtifact, messages: [msg("m1", { text: "p\n\n```\none\n```\n\n```\ntwo\n```\n\n| | b |\n|--|--|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |" })] });
    const buttons = $$(el, ".orv-mini-btn").filter((b) => b.textContent?.includes("инспектор"));
    buttons.forEach(click);
    expect(onInspectArtifact.mock.calls.map(([a]) => [a.id, a.kind, a.title])).toEqual([
      ["art-code-m1-1", "code", "Фрагмент кода"],
      ["art-code-m1-2", "code", "Фрагмент кода"],
      ["art-table-m1-3", "table", "Таблица"],
    ]);
    expect($(el, ".orv-md-table-toolbar span").textContent).toBe("Таблица (3)");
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

  it("asks for older rows near the top while there are some, and keeps the rows in view when they come in front", () => {
    const onLoadOlder = vi.fn();
    const { el, rerender } = list({ messages: [msg("m5"), msg("m6")], hasOlder: true, onLoadOlder });
    const stream = $(el, ".orv-chat-stream");
    let height = 400;
    Object.defineProperty(stream, "scrollHeight", { configurable: true, get: () => height });
    const scrollTo = (top: number) => {
      stream.scrollTop = top;
      act(() => void stream.dispatchEvent(new Event("scroll")));
    };
    scrollTo(300);
    expect(onLoadOlder).not.toHaveBeenCalled();
    scrollTo(20);
    expect(onLoadOlder).toHaveBeenCalledTimes(1);

    rerender({ messages: [msg("m5"), msg("m6")], hasOlder: true, onLoadOlder });
    height = 1000;
    rerender({ messages: [msg("m1"), msg("m2"), msg("m3"), msg("m4"), msg("m5"), msg("m6")], hasOlder: false, onLoadOlder });
    expect(stream.scrollTop).toBe(620);
    expect(scrolls).toEqual([]);
    scrollTo(0);
    expect(onLoadOlder).toHaveBeenCalledTimes(1);
    rerender({ messages: [msg("m1"), msg("m2"), msg("m3"), msg("m4"), msg("m5"), msg("m6"), msg("m7")], hasOlder: false, onLoadOlder });
    expect(scrolls).toHaveLength(1);
  });

  it("opens the menu inside the window and runs its items", async () => {
    const { el, props } = list({ messages: [msg("m1", { text: "x".repeat(200), pinned: true })], onTogglePinMessage: vi.fn(), onInspectArtifact: vi.fn() });
    expect(contextMenuPosition(1270, 790, 1280, 800)).toEqual({ x: 1050, y: 570 });
    expect(contextMenuPosition(2, 3, 1280, 800)).toEqual({ x: 8, y: 8 });
    const open = () => act(() => {
      $(el, '[data-message-id="m1"] p').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 100, clientY: 120 }));
    });
    open();
    expect($$(el, '[role="menuitem"]').map((b) => b.textContent)).toEqual(["Копировать", "Цитировать выделенное", "Ответить", "Открепить", "Открыть в инспекторе"]);
    click($(el, '[role="menuitem"]:nth-child(2)'));
    expect(props.onReplyMessage).toHaveBeenCalledWith(expect.objectContaining({ id: "m1" }), "x".repeat(140));
    expect(document.querySelector(".orv-context-menu")).toBeNull();
    open();
    click($(el, '[role="menuitem"]:nth-child(1)'));
    expect(copyText).toHaveBeenCalledWith("x".repeat(200));
    open();
    act(() => window.dispatchEvent(new Event("scroll")));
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
    act(() => vi.advanceTimersByTime(1599));
    expect(copyButton().textContent).toBe("Скопировано");
    act(() => vi.advanceTimersByTime(1));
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
    act(() => vi.advanceTimersByTime(4560)); // 38 ticks of 2 × 0.12 / 18
    expect(time()).toBe("0:09");
    expect($(el, ".orv-voice-play-btn").getAttribute("aria-label")).toBe("Пауза");
    act(() => vi.advanceTimersByTime(4560));
    expect([time(), played(), $(el, ".orv-voice-play-btn").getAttribute("aria-label")]).toEqual(["0:18", 1, "Воспроизвести голосовое"]);
  });

  it("returns a voice card whose playback refuses to start to paused", async () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockRejectedValue(new Error("NotAllowedError"));
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const { el } = list({ messages: [msg("m1", { attachments: [{ id: "v", kind: "audio", name: "v.ogg", mime: "audio/ogg", sizeBytes: 1, previewUrl: "blob:x" }] })] });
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
    expect($$(el, ".orv-msg-status").map((mark) => mark.className).join(" ")).toBe(marks);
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
    const readHostFile = vi.fn(async () => ({ dataBase64: "UklGRg==", bytesRead: 4, totalSize: 4, eof: true }));
    const { el } = list({
      readHostFile,
      messages: [msg("m1", { text: "", attachments: [{ id: "v", kind: "audio", name: "v.wav", mime: "audio/wav", sizeBytes: 0, durationSec: 3, localPath: "orv-agents/a/orv-files/v.wav" }] })],
    });
    expect($(el, ".orv-voice-dur").textContent).toBe("0:03");
    await vi.waitFor(() => expect(el.querySelector("audio")?.getAttribute("src")).toMatch(/^blob:/));
    expect(readHostFile).toHaveBeenCalledWith("orv-agents/a/orv-files/v.wav", 0, expect.any(Number));
  });
});

