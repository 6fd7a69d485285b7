// What the snapshot holds of an agent beyond its messages, read from the agent's frames: its favourite
// models and the session list with the open session's preview.
import { describe, expect, it } from "vitest";
import { favoritesOf, SESSION_PREVIEW_CHARS, sessionViews } from "../../../ui/state/agents/agentDetail";
import type { AgentPool } from "../../../ui/state/agents/agentPool";
import { freshSlotState, type AgentSlot, type AgentSlotState } from "../../../ui/state/agents/agentSlot";
import type { ChatMessage } from "../../../ui/state/chatMessage";
import { DesktopStore } from "../../../ui/state/desktopStore";
import { MessageLog } from "../../../ui/state/history/messageLog";

const stateWith = (fields: Record<string, unknown>) => ({ ...freshSlotState(), ...fields }) as AgentSlotState;

describe("the favourite models", () => {
  it.each([
    ["the session state's list first", { liveState: { favorites: [{ id: "s", provider: "p" }] }, welcome: { favorites: [{ id: "w", provider: "p" }] } }, ["s"]],
    ["the welcome's when the state has none", { liveState: { model: "x" }, welcome: { favorites: [{ id: "w", provider: "p" }] } }, ["w"]],
    ["an empty state list wins over the welcome's", { liveState: { favorites: [] }, welcome: { favorites: [{ id: "w", provider: "p" }] } }, []],
    ["none at all", { liveState: null, welcome: null }, []],
  ])("favourites: %s", (_name, state, ids) => {
    expect(favoritesOf(stateWith(state)).map((favorite) => favorite.id)).toEqual(ids);
  });
});

describe("the session list", () => {
  it("maps the slot's sessions, with seconds as milliseconds and no preview", () => {
    const state = stateWith({ sessions: [{ session_key: "s1", title: "Первый", last_ts: 1.5 }, "junk", { session_key: "s2" }] });
    expect(sessionViews(state, "a")).toEqual([
      { id: "s1", title: "Первый", agentId: "a", preview: "", updatedAt: 1500 },
      // no time is no time: not 1970
      { id: "s2", title: "", agentId: "a", preview: "" },
    ]);
  });

  it("cleans a title of what reorders it, so it cannot read backwards", () => {
    const state = stateWith({ sessions: [{ session_key: "s1", title: "сессия \u202Eабв.exe\u200F   " }] });
    expect(sessionViews(state, "a")[0]?.title).toBe("сессия абв.exe");
  });
});

describe("the open session's row in the list", () => {
  const at = (content: string, ts: number, extra: Record<string, unknown> = {}) => ({
    id: content,
    role: "assistant",
    kind: "text",
    content,
    ts,
    createdAt: "",
    ...extra,
  });
  const listed = [
    { session_key: "main", title: "main", active: true, last_ts: 0 },
    { session_key: "s2", title: "Другой", last_ts: 50 },
  ];

  it.each([
    ["the last words and their time, though the list was fetched while it was empty", [at("привет", 10_000), at("Эхо: привет", 11_000)], "Эхо: привет", 11_000],
    [
      "the last words, not a streaming draft, a bare picture or a session note after them",
      [at("ответ", 12_000), at("пишу…", 13_000, { draft: true }), at("", 14_000, { kind: "image" }), at("заметка", 15_000, { role: "session_meta" })],
      "ответ",
      12_000,
    ],
    ["the list's own time when it is newer than every row", [at("давно", 1_000)], "давно", 1_000],
    ["no preview and the list's time while it holds no words", [at("   ", 20_000)], "", 0],
    [
      "the start of long words on one line",
      [at(`  первая\n\nвторая ${"х".repeat(5_000_000)}`, 30_000)],
      `первая вторая ${"х".repeat(SESSION_PREVIEW_CHARS - 14)}`,
      30_000,
    ],
  ])("shows %s", (_name, messages, preview, updatedAt) => {
    const [open, other] = sessionViews(stateWith({ sessions: listed, activeSessionKey: "main", messages }), "a");
    expect(open).toEqual({ id: "main", title: "main", agentId: "a", preview, updatedAt });
    expect(other).toEqual({ id: "s2", title: "Другой", agentId: "a", preview: "", updatedAt: 50_000 });
  });

  it("follows the words appended after the detail was made, in the store's kept detail too", () => {
    const profile = { deviceId: "a", agentName: "a", e2e: true };
    const slot = {
      deviceId: "a",
      profile,
      state: stateWith({ sessions: listed, activeSessionKey: "main", messages: [] }),
      messageLog: new MessageLog(),
      tables: {},
      version: 0,
    } as unknown as AgentSlot;
    const handOut = () => ({ messages: slot.messageLog.handOut(slot.state.messages), tables: slot.tables });
    const pool = { version: 0, slots: new Map([["a", slot]]), activeDeviceId: "a", handOut } as unknown as AgentPool;
    const store = new DesktopStore(pool, () => true);
    const say = (content: string, ts: number) => {
      slot.state.messages = slot.messageLog.appended(slot.state.messages, at(content, ts) as ChatMessage);
      slot.version += 1;
      (pool as { version: number }).version += 1;
    };
    say("первое", 10_000);
    expect(store.record("a")!.detail.sessions[0]!.preview).toBe("первое");
    say("второе", 11_000);
    expect(store.record("a")!.detail.sessions[0]!.preview).toBe("второе");
  });

  it("takes nothing from the rows for a session the slot does not hold", () => {
    const views = sessionViews(stateWith({ sessions: listed, activeSessionKey: "s9", messages: [at("чужое", 99_000)] }), "a");
    expect(views.map((view) => [view.preview, view.updatedAt])).toEqual([
      ["", 0],
      ["", 50_000],
    ]);
  });
});
