// @vitest-environment jsdom
// The main window's root with its real workspace over a real desktop controller, as a person moves
// between conversations: the inspector shows the selection of the agent on screen; a typed "/new",
// "/model" or "/stop" does what its button does; the sidebar keeps the last words of a session
// left; a waiting card comes back with its session and answers Alt+Y once.
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { SocketEvent } from "../../../ui/connection/socketTypes";
import { $, $$, click, press } from "../workspace/domHarness";
import { passThroughEvent } from "../state/poolFakes";
import { appWorld, type AppWorld } from "./appFixture";
import { realWindow, settle } from "./realWindow";

const app = realWindow();
const frameEvent = passThroughEvent;

const history = (key: string, rows: { id: string; role?: string; text: string; ts: number }[]) =>
  frameEvent("history", { session_key: key, messages: rows.map((r) => ({ role: "assistant", attachments: [], ...r })), has_more: false });
const sessions = (active: string, keys: string[], lastTs: Record<string, number> = {}) =>
  frameEvent("sessions", { items: keys.map((key) => ({ session_key: key, title: `Диалог ${key}`, active: key === active, last_ts: lastTs[key] ?? 0 })) });

const opened = (key: string) => ({ type: "session_opened", frame: { t: "session_opened", session_key: key } }) as SocketEvent;

async function openWindow(ids: string[]): Promise<{ world: AppWorld; el: HTMLElement }> {
  const world = await appWorld(ids);
  const el = await app.open(world);
  for (const id of ids) act(() => world.connect(id, ["history"]));
  await settle();
  return { world, el };
}

/** Types a draft into the composer and presses its send button. */
function sendDraft(el: HTMLElement, text: string): void {
  const field = $(el, 'textarea[aria-label="Поле ввода сообщения"]') as HTMLTextAreaElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")?.set?.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  click($(el, ".orv-send-btn"));
}

const bubbles = (el: HTMLElement) => $$(el, ".orv-msg-body").map((b) => b.textContent?.trim() ?? "");
const previews = (el: HTMLElement) => $$(el, ".orv-session-item").map((row) => $(row, ".orv-session-preview").textContent);
const ctrl = (digit: string) => press(document.body, digit, { ctrlKey: true, code: `Digit${digit}` });

describe("the inspector", () => {
  it("shows the selection of the agent and session on screen, or none", async () => {
    const { world, el } = await openWindow(["a", "b"]);
    act(() => world.event("a", history("ka", [{ id: "db-ka-1", text: "Вот код:\n```js\nconst answer = 42;\n```", ts: 100 }])));
    act(() => world.event("b", history("kb", [{ id: "db-kb-1", text: "Просто слова", ts: 100 }])));
    await settle();
    click($$(el, "button").find((b) => b.textContent?.includes("В инспектор"))!);
    await settle();
    const inspector = () => $(el, 'aside[aria-label="Инспектор"]');
    const saveOffered = () => $$(inspector(), "button").some((b) => b.textContent?.includes("Сохранить на диск"));
    expect(inspector().textContent).toContain("const answer = 42;");
    expect(saveOffered()).toBe(true);

    ctrl("2");
    await settle();
    expect(inspector().textContent).not.toContain("const answer = 42;");
    expect(saveOffered()).toBe(false);

    ctrl("1");
    await settle();
    expect(inspector().textContent).toContain("const answer = 42;");
  });
});

describe("a command typed into the composer", () => {
  it.each([
    ["/new", "text:/new", null],
    ["  /stop ", "text:/stop", null],
    ["/model", "text:/model", "[aria-label='Список моделей']"],
  ])("%j does what its button does, and goes out as no message", async (typed, direct, opens) => {
    const { world, el } = await openWindow(["a"]);
    sendDraft(el, typed);
    await settle();
    expect(world.socket("a").direct).toEqual([direct]);
    expect(world.socket("a").sent).toEqual([]);
    expect(bubbles(el)).toEqual([]);
    if (opens !== null) expect(el.ownerDocument.querySelector(opens)).not.toBeNull();
  });

  it("/new: the window follows the agent into the new session", async () => {
    const { world, el } = await openWindow(["a"]);
    act(() => world.event("a", history("k1", [{ id: "db-k1-1", text: "старое", ts: 100 }])));
    act(() => world.event("a", sessions("k1", ["k1"])));
    await settle();
    sendDraft(el, "/new");
    await settle();
    act(() => world.event("a", { type: "message", frame: { t: "msg", id: "r1", text: "✨ Session reset! Starting fresh.", ts: 200 } } as SocketEvent));
    act(() => world.event("a", history("k2", [{ id: "db-k2-1", text: "✨ Session reset! Starting fresh.", ts: 200 }])));
    await settle();
    // the new session's history, asked for by the window itself, replaces the old stream
    expect(bubbles(el)).toEqual(["✨ Session reset! Starting fresh."]);
    act(() => world.event("a", sessions("k2", ["k1", "k2"], { k1: 100, k2: 200 })));
    await settle();
    expect($(el, ".orv-session-item.is-active .orv-session-title").textContent).toBe("Диалог k2");
  });

  it("with more words goes to the agent as a message", async () => {
    const { world, el } = await openWindow(["a"]);
    sendDraft(el, "/new please");
    await settle();
    expect(world.socket("a").direct).toEqual([]);
    expect(world.socket("a").sent).toHaveLength(1);
  });
});

describe("the sidebar", () => {
  it("shows the last words the window saw in a session it left, and none of a session it never showed", async () => {
    const { world, el } = await openWindow(["a"]);
    act(() => world.event("a", history("k1", [{ id: "db-k1-1", text: "итоги первой", ts: 100 }])));
    act(() => world.event("a", sessions("k1", ["k1", "k2", "k3"], { k1: 100, k2: 50, k3: 40 })));
    await settle();
    click($$(el, ".orv-session-item")[1]!);
    expect(world.socket("a").direct).toEqual(["open:k2"]);
    act(() => world.event("a", opened("k2")));
    act(() => world.event("a", history("k2", [{ id: "db-k2-1", text: "вторая", ts: 50 }])));
    act(() => world.event("a", sessions("k2", ["k1", "k2", "k3"], { k1: 100, k2: 50, k3: 40 })));
    await settle();
    expect(previews(el)).toEqual(["итоги первой", "вторая", "Пустой диалог"]);
  });
});

describe("a waiting card", () => {
  it("comes back with its session, keeps the badge meanwhile, and Alt+Y answers it once", async () => {
    const { world, el } = await openWindow(["a"]);
    act(() => world.event("a", history("k1", [{ id: "db-k1-1", text: "первая", ts: 100 }])));
    act(() => world.event("a", sessions("k1", ["k1", "k2"], { k1: 100, k2: 50 })));
    const choices = [
      { label: "Да", data: "ap:once" },
      { label: "Нет", data: "ap:deny" },
    ];
    act(() => world.event("a", frameEvent("approval", { id: "ap", description: "Удалить файл?", choices })));
    await settle();
    const badge = () => el.querySelector(".orv-rail-badge")?.textContent ?? null;
    expect(badge()).toBe("1");
    act(() => world.event("a", opened("k2")));
    await settle();
    expect(el.querySelector(".orv-approval-card")).toBeNull();
    expect(badge()).toBe("1");
    expect(press(document.body, "y", { altKey: true, code: "KeyY" })).toBe(false);
    act(() => world.event("a", opened("k1")));
    act(() => world.event("a", history("k1", [{ id: "db-k1-1", text: "первая", ts: 100 }])));
    await settle();
    expect(el.querySelector(".orv-approval-card .orv-btn-approve")).not.toBeNull();
    expect(press(document.body, "y", { altKey: true, code: "KeyY" })).toBe(true);
    await settle();
    press(document.body, "y", { altKey: true, code: "KeyY" });
    await settle();
    expect(world.socket("a").callbacks).toEqual(["ap:once"]);
  });
});
