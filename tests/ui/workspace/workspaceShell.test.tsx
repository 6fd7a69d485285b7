// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pageObjectUrls } from "../../../ui/state/media/objectUrls";
import type { AgentSummary, MessageView, SessionView } from "../../../ui/state/viewRecords";
import {
  WorkspaceShell,
  type WorkspaceAppearance,
  type WorkspaceConversation,
  type WorkspaceShellHandlers,
  type WorkspaceShellProps,
} from "../../../ui/workspace/WorkspaceShell";
import type { ActionDeps, WorkspaceDialog } from "../../../ui/workspace/workspaceActions";
import { $, $$, click, mount, press, type Mounted } from "./domHarness";

let mounted: Mounted | undefined;
beforeEach(() => {
  HTMLElement.prototype.scrollTo = vi.fn();
  HTMLElement.prototype.scrollIntoView = vi.fn();
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  vi.restoreAllMocks();
});

const agent = (id: string): AgentSummary => ({ id, name: `Agent ${id}`, online: true, unreadCount: 0, pendingApprovals: 0, transport: "lan" });
const session = (id: string, agentId: string): SessionView => ({ id, title: `Session ${id}`, agentId, preview: "", updatedAt: 0 });
const msg = (id: string, extra: Partial<MessageView> = {}): MessageView => ({
  id,
  agentId: "a",
  sessionId: "s1",
  role: "assistant",
  text: `text ${id}`,
  createdAt: 0,
  ...extra,
});
const approvalMsg = (id: string, approvalId: string, status: "pending" | "denied" = "pending") =>
  msg(id, { approval: { id: approvalId, title: `approve ${approvalId}`, command: "ls", kind: "approval", status, createdAt: 0 } });
const clarifyMsg = (id: string, clarifyId: string, choices = ["one", "two"]) =>
  msg(id, { clarify: { id: clarifyId, question: "which?", choices, status: "pending" } });

/** The shell's props laid flat, as the cases below set them; `grouped` gives the shell its groups. */
type FlatProps = WorkspaceConversation &
  WorkspaceShellHandlers &
  WorkspaceAppearance &
  Pick<WorkspaceShellProps, "modalViewOpen" | "hostFiles"> & { deps: RecordingDeps };

function grouped(flat: FlatProps): WorkspaceShellProps {
  const { agents, agentsLoading, activeAgentId, sessions, activeSessionId, messages, isStreaming, hasOlderMessages, liveVoiceActive } = flat;
  const { theme, font, iconStyle, enterToSend, modalViewOpen, hostFiles, deps } = flat;
  const { onSelectAgent, onSelectSession, onSendMessage, onApproveDecision, onClarifySelect, onRetryMessage, onLoadOlderMessages } = flat;
  return {
    conversation: { agents, agentsLoading, activeAgentId, sessions, activeSessionId, messages, isStreaming, hasOlderMessages, liveVoiceActive },
    handlers: { onSelectAgent, onSelectSession, onSendMessage, onApproveDecision, onClarifySelect, onRetryMessage, onLoadOlderMessages },
    deps,
    appearance: { theme, font, iconStyle, enterToSend },
    modalViewOpen,
    hostFiles,
  };
}

/** What the actions act on, every part recording its calls; the agent is connected. */
function recordingDeps() {
  const controller = { newSession: vi.fn(), stopReply: vi.fn(), requestModels: vi.fn(), requestChannels: vi.fn(), refreshDevices: vi.fn() };
  const showDialog = vi.fn<(kind: WorkspaceDialog) => void>();
  return { controller, agent: { id: "a", online: true }, showDialog, toggleCall: vi.fn() } satisfies ActionDeps;
}
type RecordingDeps = ReturnType<typeof recordingDeps>;
/** How often the actions opened the dialog `kind`. */
const opened = (deps: RecordingDeps, kind: WorkspaceDialog) => deps.showDialog.mock.calls.filter(([shown]) => shown === kind).length;

function shell(overrides: Partial<FlatProps> = {}) {
  const props: FlatProps = {
    agents: [agent("a"), agent("b")],
    activeAgentId: "a",
    onSelectAgent: vi.fn(),
    sessions: [session("s1", "a"), session("s2", "a"), session("s3", "b")],
    activeSessionId: "s2",
    onSelectSession: vi.fn(),
    deps: recordingDeps(),
    messages: [],
    onSendMessage: vi.fn(),
    ...overrides,
  };
  mounted = mount(<WorkspaceShell {...grouped(props)} />);
  return { props, el: mounted.container, rerender: (next: Partial<FlatProps>) => mounted?.rerender(<WorkspaceShell {...grouped({ ...props, ...next })} />) };
}

const field = (el: HTMLElement) => $(el, ".orv-composer-textarea") as HTMLTextAreaElement;
function typeDraft(el: HTMLElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set;
  act(() => {
    setter?.call(field(el), text);
    field(el).dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const flush = () =>
  act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

describe("the workspace key listener", () => {
  it("is one window listener that suppresses the default exactly when an action resolved", async () => {
    const added = vi.spyOn(window, "addEventListener");
    const { props, el } = shell({ messages: [approvalMsg("m1", "ap1")], onApproveDecision: vi.fn() });
    const keydowns = added.mock.calls.filter(([type]) => type === "keydown");
    expect(keydowns).toHaveLength(1);
    mounted?.rerender(<WorkspaceShell {...grouped({ ...props, messages: [approvalMsg("m1", "ap1"), msg("m2")] })} />);
    expect(added.mock.calls.filter(([type]) => type === "keydown")).toHaveLength(1);

    expect(press(document.body, "5", { code: "Digit5", ctrlKey: true })).toBe(true); // no fifth agent: still suppressed
    expect(press(document.body, "q", { code: "KeyQ", ctrlKey: true })).toBe(false);
    expect(press(document.body, "Escape")).toBe(true);
    expect(press(field(el), "y", { code: "KeyY", altKey: true })).toBe(true);
    expect(props.onApproveDecision).toHaveBeenCalledWith("ap1", "allowed_once");
    await flush();
    expect(props.onSelectAgent).not.toHaveBeenCalled();
    press(document.body, "2", { code: "Digit2", ctrlKey: true });
    expect(props.onSelectAgent).toHaveBeenCalledWith("b");
  });

  it("ignores presses of an input-method composition and every press under a modal view", () => {
    const { props, rerender } = shell({ messages: [approvalMsg("m1", "ap1")], onApproveDecision: vi.fn() });
    expect(press(document.body, "k", { code: "KeyK", ctrlKey: true, isComposing: true })).toBe(false);
    expect(press(document.body, "Process", { code: "KeyN", ctrlKey: true, keyCode: 229 } as KeyboardEventInit)).toBe(false);
    expect(props.deps.controller.newSession).not.toHaveBeenCalled();
    rerender({ modalViewOpen: true });
    expect(press(document.body, "y", { code: "KeyY", altKey: true })).toBe(false);
    expect(press(document.body, "n", { code: "KeyN", ctrlKey: true })).toBe(false);
    expect(press(document.body, "k", { code: "KeyK", ctrlKey: true })).toBe(false);
    expect(document.querySelector(".orv-palette-backdrop")).toBeNull();
    expect(props.onApproveDecision).not.toHaveBeenCalled();
    expect(props.deps.controller.newSession).not.toHaveBeenCalled();
  });

  it("answers no approval while the palette is open", () => {
    const { props } = shell({ messages: [approvalMsg("m1", "ap1")], onApproveDecision: vi.fn() });
    press(document.body, "k", { code: "KeyK", ctrlKey: true });
    expect(document.querySelector(".orv-palette-backdrop")).not.toBeNull();
    expect(press(document.body, "y", { code: "KeyY", altKey: true })).toBe(false);
    expect(props.onApproveDecision).not.toHaveBeenCalled();
  });

  it("takes one step of the Escape chain per press", () => {
    const { el } = shell({ messages: [msg("m1"), msg("m2")] });
    press(field(el), "ArrowUp");
    expect($(el, ".orv-composer-quote-text").textContent).toBe("↩ Ответ: text m2");
    press(document.body, "f", { code: "KeyF", ctrlKey: true });
    act(() => {
      $(el, '[data-message-id="m1"]').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
    });
    press(document.body, "k", { code: "KeyK", ctrlKey: true });
    const state = () => [
      document.querySelector(".orv-palette-backdrop") !== null,
      document.querySelector(".orv-context-menu") !== null,
      document.querySelector(".orv-search-bar") !== null,
      document.querySelector(".orv-composer-quote") !== null,
    ];
    expect(state()).toEqual([true, true, true, true]);
    // The palette's own field sees the same press and closes it too: still one step only.
    press(document.querySelector(".orv-palette-backdrop input") ?? document.body, "Escape");
    expect(state()).toEqual([false, true, true, true]);
    press(document.body, "Escape");
    expect(state()).toEqual([false, false, true, true]);
    press(document.querySelector(".orv-search-bar input") ?? document.body, "Escape");
    expect(state()).toEqual([false, false, false, true]);
    press(document.body, "Escape");
    expect(state()).toEqual([false, false, false, false]);
    expect(press(document.body, "Escape")).toBe(true);
  });
});

describe("cards show the answers the messages hold", () => {
  it("hands every decision over and keeps no answer of its own: a refused one leaves the card pending", async () => {
    const answers: (() => unknown)[] = [
      () => false,
      () => Promise.reject(new Error("Агент не подключён")),
      () => {
        throw new Error("boom");
      },
      () => Promise.resolve(undefined),
    ];
    const onApproveDecision = vi.fn(() => answers.shift()?.());
    const { el, rerender } = shell({ messages: [approvalMsg("m1", "ap1")], onApproveDecision });
    for (let i = 0; i < 3; i += 1) {
      click($(el, ".orv-btn-approve"));
      await flush();
      expect($$(el, ".orv-approval-actions")).toHaveLength(1);
    }
    press(document.body, "y", { code: "KeyY", altKey: true });
    await flush();
    expect(onApproveDecision).toHaveBeenCalledTimes(4);
    // accepted or not, the card shows what the messages say, and then Alt+Y finds nothing pending
    expect($$(el, ".orv-approval-actions")).toHaveLength(1);
    rerender({ messages: [approvalMsg("m1", "ap1", "denied")] });
    expect($(el, ".orv-approval-settled").textContent).toBe("✕ Отклонено пользователем");
    expect(press(document.body, "y", { code: "KeyY", altKey: true })).toBe(false);
    expect(onApproveDecision).toHaveBeenCalledTimes(4);
  });

  it("an answered clarification has its buttons off, the chosen one marked, and takes no digit", async () => {
    const onClarifySelect = vi.fn(() => true);
    const answered = {
      ...clarifyMsg("m1", "cl1"),
      clarify: { id: "cl1", question: "q?", choices: ["one", "two"], status: "answered" as const, selected: "two" },
    };
    const { el } = shell({ messages: [answered], onClarifySelect });
    expect($$(el, ".orv-clarify-option").map((b) => [(b as HTMLButtonElement).disabled, b.classList.contains("is-selected")])).toEqual([
      [true, false],
      [true, true],
    ]);
    expect(press(document.body, "1", { code: "Digit1" })).toBe(false);
    expect(onClarifySelect).not.toHaveBeenCalled();
  });
});

describe("the send step", () => {
  it("hands over the request and clears at once; a rejected send gives the draft back", async () => {
    let reject: (error: Error) => void = () => {};
    const onSendMessage = vi.fn(() => new Promise<void>((_, r) => (reject = r)));
    const { el } = shell({ messages: [msg("m1", { text: "  multi\n\nline   text " })], onSendMessage });
    press(field(el), "ArrowUp");
    typeDraft(el, "  hello  ");
    press(field(el), "Enter");
    expect(onSendMessage).toHaveBeenCalledWith({
      agentId: "a",
      sessionId: "s2",
      text: "hello",
      attachments: [],
      replyTo: { messageId: "m1", preview: " multi line text " },
    });
    expect(field(el).value).toBe("");
    expect(document.querySelector(".orv-composer-quote")).toBeNull();
    await act(async () => reject(new Error("Агент не подключён")));
    await flush();
    expect(field(el).value).toBe("  hello  ");
    expect(document.querySelector(".orv-composer-quote")).not.toBeNull();
  });

  it("keeps what the user typed after a failed send", async () => {
    let reject: (error: Error) => void = () => {};
    const { el } = shell({ onSendMessage: () => new Promise<void>((_, r) => (reject = r)) });
    typeDraft(el, "first");
    press(field(el), "Enter");
    typeDraft(el, "second");
    await act(async () => reject(new Error("x")));
    await flush();
    expect(field(el).value).toBe("second");
  });

  it("sends the first session of the agent when the active one is not its own", () => {
    const { el, props } = shell({ activeSessionId: "s3" });
    typeDraft(el, "hi");
    click($(el, ".orv-send-btn"));
    expect(props.onSendMessage).toHaveBeenCalledWith(expect.objectContaining({ sessionId: "s1", replyTo: null }));
  });

  it("revokes object URLs on removal, after a successful send and when the shell goes away", async () => {
    const urls = pageObjectUrls();
    const revoked = vi.spyOn(urls, "revoke");
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:${Math.random()}`);
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const { el } = shell({ onSendMessage: () => Promise.resolve() });
    const input = $(el, 'input[type="file"]') as HTMLInputElement;
    const choose = (...names: string[]) => {
      Object.defineProperty(input, "files", { configurable: true, value: names.map((n) => new File(["x"], n, { type: "image/png" })) });
      act(() => {
        input.dispatchEvent(new Event("change", { bubbles: true }));
      });
    };
    choose("a.png", "b.png");
    const [first, second] = $$(el, ".orv-composer-att-pill img").map((img) => img.getAttribute("src"));
    click($(el, '[aria-label="Удалить a.png"]'));
    expect(revoked.mock.calls.map(([url]) => url)).toEqual([first]);
    click($(el, ".orv-send-btn"));
    await flush();
    expect(revoked.mock.calls.map(([url]) => url)).toEqual([first, second]);
    choose("c.png");
    const third = $(el, ".orv-composer-att-pill img").getAttribute("src");
    mounted?.unmount();
    mounted = undefined;
    expect(revoked.mock.calls.map(([url]) => url)).toEqual([first, second, third]);
  });
});

describe("drops, palette and inspector", () => {
  it("routes a rail drop to that agent and switches to it", () => {
    const { el, props } = shell();
    const tab = $(el, ".orv-rail-item:nth-of-type(2)");
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { files: [new File(["1"], "one.txt"), new File(["22"], "two.txt")] } });
    act(() => {
      tab.dispatchEvent(event);
    });
    expect(props.onSelectAgent).toHaveBeenCalledWith("b");
  });

  it("dispatches a chosen slash command into the draft and opens the fallback inspector from a code card", () => {
    const { el } = shell({ messages: [msg("m1", { text: "para\n\n```\ncode\n```" })] });
    press(document.body, "k", { code: "KeyK", ctrlKey: true });
    const status = $$(document.body, ".orv-palette-item").find((b) => b.textContent?.includes("/status"));
    if (!status) throw new Error("no /status item");
    click(status);
    expect(field(el).value).toBe("/status ");
    click($$(el, ".orv-mini-btn").find((b) => b.textContent?.includes("В инспектор")) as HTMLElement);
    expect($(el, ".orv-inspector-slot").getAttribute("aria-label")).toBe("Инспектор");
    expect($(el, ".orv-inspector-fallback-title").textContent).toBe("Фрагмент кода");
    click($(el, ".orv-inspector-fallback .orv-mini-btn"));
    expect(document.querySelector(".orv-inspector-slot")).toBeNull();
  });
});

describe("one table of actions", () => {
  const paletteItem = (text: string) => {
    press(document.body, "k", { code: "KeyK", ctrlKey: true });
    const item = $$(document.body, ".orv-palette-item").find((b) => b.textContent?.includes(text));
    if (!item) throw new Error(`no ${text} item`);
    click(item);
  };

  it("starts a new session the same way from the keys, the sidebar, the palette's action and its /new command", () => {
    const { el, props } = shell();
    press(document.body, "n", { code: "KeyN", ctrlKey: true });
    click($(el, ".orv-btn-new-chat"));
    paletteItem("Создать чистую сессию");
    paletteItem("/new");
    expect(props.deps.controller.newSession.mock.calls).toEqual([["a"], ["a"], ["a"], ["a"]]);
  });

  it("stops the reply the same way from the composer's stop button and a typed /stop", () => {
    const { el, props } = shell({ isStreaming: true });
    click($(el, '[title="Остановить генерацию"]'));
    typeDraft(el, "/stop");
    press(field(el), "Enter");
    expect(props.deps.controller.stopReply.mock.calls).toEqual([["a"], ["a"]]);
    expect(props.onSendMessage).not.toHaveBeenCalled();
  });

  it("runs the rail's, the composer's and the palette's dialog and call actions through their entries", () => {
    const { el, props } = shell();
    for (const label of ["Подключить агента", "Внешние каналы", "Настройки"]) click($(el, `.orv-rail-action[aria-label="${label}"]`));
    click($(el, '[title="Переключить живой голос"]'));
    paletteItem("Начать Живой голос");
    paletteItem("/model");
    const { deps } = props;
    expect([opened(deps, "pair"), opened(deps, "channels"), opened(deps, "settings"), deps.toggleCall.mock.calls.length, opened(deps, "models")]).toEqual([
      1, 1, 1, 2, 1,
    ]);
  });
});

describe("the chat area without agents", () => {
  it.each([
    ["while the stored agents are read: a quiet loading note, no call to pair, no empty session list", true, "Загрузка агентов…", null, null],
    ["once read and there are none: the empty state with its pairing button", false, null, "Пока ни одного агента", "Нет диалогов. Нажмите «Новый диалог»."],
  ])("%s", (_name, agentsLoading, status, heading, sidebarNote) => {
    const { el, props } = shell({ agents: [], sessions: [], activeAgentId: "", agentsLoading });
    const stream = $(el, ".orv-chat-stream");
    expect(stream.querySelector('[role="status"]')?.textContent ?? null).toBe(status);
    expect(stream.querySelector("h2")?.textContent ?? null).toBe(heading);
    expect(el.querySelector(".orv-sidebar-empty")?.textContent ?? null).toBe(sidebarNote);
    const pairButton = [...stream.querySelectorAll("button")].find((button) => button.textContent?.includes("Подключить агента"));
    expect(pairButton !== undefined).toBe(!agentsLoading);
    if (pairButton) click(pairButton);
    expect(opened(props.deps, "pair")).toBe(agentsLoading ? 0 : 1);
  });
});
