// @vitest-environment jsdom
// The capsule over the fake host: screenshots, files, submitting, hiding, push-to-talk and dragging.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { systemClock } from "../../../../ui/connection/platform/clock";
import { QuickLauncherCapsule, type QuickLauncherCapsuleProps } from "../../../../ui/dialogs/launcher/QuickLauncherCapsule";
import { STATUS_NOTE_MS } from "../../../../ui/dialogs/launcher/launcherAttachments";
import type { QuickLauncherRequest } from "../../../../ui/state/launcher/launcherMessages";
import type { AgentSummary } from "../../../../ui/state/viewRecords";
import { installFakeHost, type FakeHost } from "../../../support/fakeHost";
import { $, $$, click, drag, mount, press, settle, type Mounted } from "../../workspace/domHarness";

const agent = (id: string, name: string, extra: Partial<AgentSummary> = {}): AgentSummary => ({
  id,
  name,
  online: true,
  transport: "lan",
  unreadCount: 0,
  pendingApprovals: 0,
  ...extra,
});
const AGENTS = [
  agent("d1", "Дом", { latencyMs: 12 }),
  agent("d2", "Офис", { transport: "relay-se" }),
  agent("d3", "Дача", { online: false, transport: "offline" }),
];

let host: FakeHost;
let mounted: Mounted | undefined;

beforeEach(() => {
  host = installFakeHost({
    listening: true,
    answers: {
      hide_quick_launcher: { value: null },
      show_main_window: { value: null },
      audio_set_ptt: { value: null },
      "plugin:window|start_dragging": { value: null },
    },
  });
  vi.stubGlobal("URL", Object.assign(Object.create(URL), { createObjectURL: () => "blob:preview", revokeObjectURL: () => undefined }));
});
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
  host.uninstall();
  vi.unstubAllGlobals();
});

function render(props: Partial<QuickLauncherCapsuleProps> = {}) {
  const full = { agents: AGENTS, onHide: vi.fn(), onSubmit: vi.fn(async (_request: QuickLauncherRequest) => undefined), ...props };
  mounted = mount(<QuickLauncherCapsule {...full} />);
  return { ...full, el: mounted.container };
}

const field = (el: HTMLElement) => $(el, "textarea") as HTMLTextAreaElement;
function typeText(el: HTMLElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set;
  act(() => {
    setter?.call(field(el), value);
    field(el).dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const button = (el: HTMLElement, text: string) => $$(el, "button").find((b) => b.textContent?.includes(text)) as HTMLButtonElement;
const chips = (el: HTMLElement) => $$(el, ".orv-ql-att-name").map((chip) => chip.textContent);
const note = (el: HTMLElement) => el.querySelector(".orv-ql-status-note")?.textContent ?? null;
const commands = () => host.calls.map((call) => call.cmd).filter((cmd) => cmd !== "__orv_listen");

describe("the quick-launcher capsule", () => {
  it("selects the first agent, marks tags by transport and cycles with Tab without moving the focus", () => {
    const { el } = render();
    const pills = $$(el, ".orv-ql-agent-pill");
    expect(pills.map((pill) => pill.className)).toEqual(["orv-ql-agent-pill is-active", "orv-ql-agent-pill", "orv-ql-agent-pill is-offline"]);
    expect($$(el, ".orv-ql-transport-tag").map((tag) => `${tag.className} ${tag.textContent}`)).toEqual([
      "orv-ql-transport-tag is-lan LAN · 12 мс",
      "orv-ql-transport-tag is-relay Relay SE",
      "orv-ql-transport-tag is-off Оффлайн",
    ]);
    expect(document.activeElement).toBe(field(el));
    expect(press(field(el), "Tab", { shiftKey: true })).toBe(true);
    expect($(el, ".orv-ql-agent-pill.is-active").textContent).toContain("Дача");
    expect(document.activeElement).toBe(field(el));
  });

  it("shows an agent that is not online as offline whatever its last transport", () => {
    const { el } = render({ agents: [agent("d4", "Гараж", { online: false, transport: "lan", latencyMs: 5 })] });
    expect($(el, ".orv-ql-agent-pill").className).toBe("orv-ql-agent-pill is-active is-offline");
    expect($(el, ".orv-ql-transport-tag").className).toBe("orv-ql-transport-tag is-off");
    expect($(el, ".orv-ql-transport-tag").textContent).toBe("Оффлайн");
  });

  it("takes a screenshot through the whole-screen step this host needs, and focuses the field", async () => {
    host.respond("capture_screenshot", (args) =>
      args.mode === "full"
        ? { ok: true, path: "/tmp/.tmpAbC123.png", sizeBytes: 4096, mime: "image/png", base64Preview: "iVBOR" }
        : args.mode === "region"
          ? { ok: false, error: "Region selection unavailable on Windows" }
          : { ok: false, error: "Unknown screenshot mode" },
    );
    const { el } = render();
    act(() => button(el, "Файл").focus());
    click(button(el, "Скриншот области"));
    expect(button(el, "Захват…").disabled).toBe(true);
    await settle();
    expect(host.callsOf("capture_screenshot").map((args) => args.mode)).toEqual(["selection", "region", "full"]);
    expect(chips(el)).toEqual([expect.stringMatching(/^Скриншот \d\d:\d\d:\d\d\.png$/)]);
    expect($(el, ".orv-ql-att-size").textContent).toBe("4.0 КБ");
    expect($(el, ".orv-ql-att-thumb").getAttribute("src")).toBe("data:image/png;base64,iVBOR");
    expect(button(el, "Скриншот области").disabled).toBe(false);
    expect(document.activeElement).toBe(field(el));
  });

  it.each([
    ["a cancelled capture", { ok: false, cancelled: true }, "Захват области отменён"],
    ["a refusal", { ok: false, error: "Нет доступа к экрану" }, "Нет доступа к экрану"],
  ])("shows a note for %s and attaches nothing", async (_name, answer, text) => {
    host.respond("capture_screenshot", { value: answer });
    const { el } = render();
    press(field(el), "@", { code: "Digit2", ctrlKey: true, shiftKey: true });
    await settle();
    expect(note(el)).toBe(text);
    expect(chips(el)).toEqual([]);
  });

  it("cancels the note's clearing when it goes away, so nothing runs after its document", async () => {
    host.respond("capture_screenshot", { value: { ok: false, cancelled: true } });
    const set = vi.spyOn(systemClock, "setTimeout");
    const cleared = vi.spyOn(systemClock, "clearTimeout");
    onTestFinished(() => {
      set.mockRestore();
      cleared.mockRestore();
    });
    const { el } = render();
    press(field(el), "@", { code: "Digit2", ctrlKey: true, shiftKey: true });
    await settle();
    expect(note(el)).toBe("Захват области отменён");
    const noteTimers = set.mock.results.filter((_, index) => set.mock.calls[index]?.[1] === STATUS_NOTE_MS).map((result) => result.value as unknown);
    expect(noteTimers).toHaveLength(1);
    mounted?.unmount();
    mounted = undefined;
    expect(cleared.mock.calls.map(([handle]) => handle)).toContain(noteTimers[0]);
  });

  it("adds pasted files without pasting text, and leaves a plain paste alone", () => {
    const { el } = render();
    const file = new File(["img"], "вставка.png", { type: "image/png" });
    const withFile = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(withFile, "clipboardData", { value: { items: [{ kind: "file", getAsFile: () => file }] } });
    act(() => {
      field(el).dispatchEvent(withFile);
    });
    expect(withFile.defaultPrevented).toBe(true);
    expect(chips(el)).toEqual(["вставка.png"]);
    const textOnly = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(textOnly, "clipboardData", { value: { items: [{ kind: "string", getAsFile: () => null }] } });
    act(() => {
      field(el).dispatchEvent(textOnly);
    });
    expect(textOnly.defaultPrevented).toBe(false);
  });

  it("marks a drag over the shell and adds dropped files; remove drops only its own chip", () => {
    const { el } = render();
    const shell = $(el, ".orv-ql-shell");
    expect(drag(shell, "dragover", [])).toBe(true);
    expect(shell.classList.contains("is-drag-over")).toBe(true);
    const twins = [new File(["a"], "same.txt"), new File(["bb"], "same.txt")];
    expect(drag(shell, "drop", twins)).toBe(true);
    expect(shell.classList.contains("is-drag-over")).toBe(false);
    expect(chips(el)).toEqual(["same.txt", "same.txt"]);
    click($$(el, ".orv-ql-att-remove")[1] as HTMLElement);
    expect($$(el, ".orv-ql-att-size").map((size) => size.textContent)).toEqual(["1 Б"]);
  });

  it("sends and hides: clears at once, then hides the window and tells the root", async () => {
    let resolve!: () => void;
    const onSubmit = vi.fn(() => new Promise<void>((done) => (resolve = done)));
    const { el, onHide } = render({ onSubmit });
    drag($(el, ".orv-ql-shell"), "drop", [new File(["x"], "план.txt", { type: "text/plain" })]);
    typeText(el, "  сводка  ");
    expect(press(field(el), "Enter", { ctrlKey: true })).toBe(true);
    expect(onSubmit).toHaveBeenCalledWith(
      expect.objectContaining({
        agentId: "d1",
        text: "сводка",
        hideAfterSend: true,
        attachments: [expect.objectContaining({ name: "план.txt", kind: "file" })],
      }),
    );
    expect(field(el).value).toBe("");
    expect(chips(el)).toEqual([]);
    expect(commands()).toEqual([]);
    await act(async () => resolve());
    await settle();
    expect(commands()).toEqual(["hide_quick_launcher"]);
    expect(onHide).toHaveBeenCalledTimes(1);
  });

  it("tells the root in the same turn as it asks the host to hide, so no late hide comes after a new showing", async () => {
    host.respond("hide_quick_launcher", () => new Promise<never>(() => undefined));
    const { el, onHide } = render();
    typeText(el, "сводка");
    press(field(el), "Enter", { ctrlKey: true });
    await settle();
    expect(commands()).toEqual(["hide_quick_launcher"]);
    expect(onHide).toHaveBeenCalledTimes(1);
  });

  it("sends and opens with Enter: the main window comes forward and the capsule stays", async () => {
    const { el, onHide } = render();
    typeText(el, "открой");
    press(field(el), "Enter");
    await settle();
    expect(commands()).toEqual(["show_main_window"]);
    expect(onHide).not.toHaveBeenCalled();
  });

  it("puts a refused request back and neither hides nor shows; a new draft typed meanwhile stays", async () => {
    let refuse: () => void = () => undefined;
    const { el, onHide } = render({
      onSubmit: vi.fn(() => new Promise<void>((_resolve, reject) => (refuse = () => reject(new Error("Error: Приложение заблокировано"))))),
    });
    typeText(el, " не уйдёт ");
    click(button(el, "Отправить"));
    expect(field(el).value).toBe("");
    await act(async () => refuse());
    await settle();
    expect(field(el).value).toBe(" не уйдёт ");
    expect(commands()).toEqual([]);
    expect(onHide).not.toHaveBeenCalled();

    click(button(el, "Отправить"));
    typeText(el, "новое");
    await act(async () => refuse());
    await settle();
    expect(field(el).value).toBe("новое");
  });

  it("sends nothing without an agent, and Enter is then left to the field, as it is on blanks", () => {
    const { el, onSubmit } = render({ agents: [] });
    typeText(el, "текст");
    expect(button(el, "Отправить").disabled).toBe(true);
    expect(press(field(el), "Enter")).toBe(false);
    expect(onSubmit).not.toHaveBeenCalled();
    mounted?.unmount();
    const second = render();
    typeText(second.el, "   ");
    expect(press(field(second.el), "Enter")).toBe(false);
    expect(button(second.el, "Поручил и скрыл").disabled).toBe(true);
  });

  it("hides with Escape and keeps the text and the chips", () => {
    const { el, onHide } = render();
    drag($(el, ".orv-ql-shell"), "drop", [new File(["x"], "a.txt")]);
    typeText(el, "на потом");
    press(field(el), "Escape");
    expect(onHide).toHaveBeenCalledTimes(1);
    expect(commands()).toEqual(["hide_quick_launcher"]);
    expect(field(el).value).toBe("на потом");
    expect(chips(el)).toEqual(["a.txt"]);
  });

  it("holds push-to-talk with Space, and a release the field never saw leaves it held until the next one", () => {
    const { el } = render();
    const ptt = () => host.callsOf("audio_set_ptt").map((args) => args.active);
    expect(press(field(el), " ", { code: "Space" })).toBe(true);
    press(field(el), " ", { code: "Space", repeat: true });
    expect(ptt()).toEqual([true]);
    expect(button(el, "Слушаю…").classList.contains("is-recording")).toBe(true);
    // The focus moved away while Space was held: the release reaches another element.
    act(() => {
      document.body.dispatchEvent(new KeyboardEvent("keyup", { key: " ", code: "Space", bubbles: true }));
    });
    press(field(el), " ", { code: "Space" });
    expect(ptt()).toEqual([true]);
    const release = new KeyboardEvent("keyup", { key: " ", code: "Space", bubbles: true, cancelable: true });
    act(() => {
      field(el).dispatchEvent(release);
    });
    expect(release.defaultPrevented).toBe(true);
    expect(ptt()).toEqual([true, false]);
    expect(button(el, "Голос (PTT)").classList.contains("is-recording")).toBe(false);
  });

  it("moves the window from a press on the bar's own surface only", async () => {
    const { el } = render();
    const down = (target: Element, buttonIndex = 0) =>
      act(() => {
        target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: buttonIndex }));
      });
    down($(el, ".orv-ql-agent-pill"));
    down($(el, ".orv-ql-agent-bar"), 2);
    down($(el, ".orv-ql-agent-bar"));
    await settle();
    expect(commands()).toEqual(["plugin:window|start_dragging"]);
  });
});
