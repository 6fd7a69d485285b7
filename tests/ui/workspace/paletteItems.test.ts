import { describe, expect, it } from "vitest";
import type { AgentSummary } from "../../../ui/state/viewRecords";
import { buildPaletteItems, rankPaletteItems, scorePaletteMatch, SLASH_COMMANDS, type PaletteAction } from "../../../ui/workspace/chrome/paletteItems";

// The shell's eight actions with the sidebar shown, the inspector closed and no live call.
const ACTIONS: PaletteAction[] = [
  { id: "new-session", title: "Новый диалог", subtitle: "Создать чистую сессию с активным агентом", shortcut: "⌘N" },
  { id: "toggle-sidebar", title: "Скрыть панель сессий", shortcut: "⌘B" },
  { id: "toggle-inspector", title: "Открыть Инспектор", shortcut: "⌘I" },
  { id: "open-search", title: "Поиск по текущему диалогу", shortcut: "⌘F" },
  { id: "toggle-voice", title: "Начать Живой голос", subtitle: "Дуплексный голосовой звонок" },
  { id: "open-pairing", title: "Подключить нового агента", subtitle: "Локальный автопоиск, QR-код или ссылка" },
  { id: "open-channels", title: "Внешние каналы", subtitle: "Почта, Telegram, WhatsApp" },
  { id: "open-settings", title: "Настройки Orv Desktop", subtitle: "Темы, шрифты, горячие клавиши, безопасность" },
];

const agent = (i: number, extra: Partial<AgentSummary> = {}): AgentSummary => ({
  id: `a${i}`,
  name: `Agent ${i}`,
  online: true,
  unreadCount: 0,
  pendingApprovals: 0,
  transport: "lan",
  ...extra,
});

describe("scorePaletteMatch", () => {
  it.each([
    ["Новый диалог", "нд", 28],
    ["open-settings", "set", 645],
    ["/status", "stat", 649],
    ["Диалог", "лог", 497],
    ["Открыть Инспектор", "оин", 46],
    ["Anything", "", 1],
    ["ДИАЛОГ", "диалог", 1000],
    ["Диалоги", "ДИАЛ", 800],
    ["abc", "xyz", 0],
    ["abc", "cab", 0],
    // Only the first occurrence counts, and a substring never falls back to the subsequence rule.
    [`${"x".repeat(600)}abc`, "abc", -100],
  ])("(%j, %j) → %s", (text, query, score) => {
    expect(scorePaletteMatch(text, query)).toBe(score);
  });
});

describe("buildPaletteItems", () => {
  it("lists ten agents at most, the first nine with shortcuts, then sessions, models, commands, actions", () => {
    const agents = Array.from({ length: 11 }, (_, i) => agent(i + 1, i === 0 ? { model: "gpt-x", provider: "p", latencyMs: 12.4 } : {}));
    const items = buildPaletteItems({
      agents,
      sessions: [{ id: "s1", title: "План", preview: "", pinned: true }],
      models: [{ id: "m1", label: "Model One", provider: "Prov" }],
      slashCommands: SLASH_COMMANDS,
      actions: ACTIONS,
    });
    const agentsListed = items.filter((i) => i.category === "agent");
    expect(agentsListed.map((i) => i.id)).toEqual(agents.slice(0, 10).map((a) => `agent:${a.id}`));
    expect(agentsListed[0]).toMatchObject({ subtitle: "LAN 12 мс · gpt-x", shortcut: "⌘1", targetId: "a1", keywords: ["Agent 1", "lan", "gpt-x", "p"] });
    expect(agentsListed[8]?.shortcut).toBe("⌘9");
    expect(agentsListed[9]?.shortcut).toBeUndefined();
    expect(agentsListed[9]?.keywords).toEqual(["Agent 10", "lan", "", ""]);
    expect(items.slice(10).map((i) => i.id)).toEqual([
      "session:s1",
      "model:m1",
      ...SLASH_COMMANDS.map((c) => `cmd:${c.command}`),
      ...ACTIONS.map((a) => `action:${a.id}`),
    ]);
    expect(items.find((i) => i.id === "session:s1")?.keywords).toEqual(["План", "", "закреплен"]);
  });

  it("treats absent commands and actions as none", () => {
    expect(buildPaletteItems({ agents: [], sessions: [], models: [] })).toEqual([]);
  });
});

describe("rankPaletteItems", () => {
  const items = buildPaletteItems({
    agents: [agent(1, { name: "Дом", transport: "relay-ru" }), agent(2, { name: "Офис" })],
    sessions: [
      { id: "s1", title: "Релиз", preview: "", pinned: true },
      { id: "s2", title: "Отпуск", preview: "" },
    ],
    models: [],
    slashCommands: SLASH_COMMANDS,
    actions: ACTIONS,
  });
  const rank = (query: string) => rankPaletteItems(items, query).map((i) => i.id);

  it("orders an empty query by category and keeps the built order inside one", () => {
    expect(rank("  ")).toEqual([
      "agent:a1",
      "agent:a2",
      ...ACTIONS.map((a) => `action:${a.id}`),
      ...SLASH_COMMANDS.map((c) => `cmd:${c.command}`),
      "session:s1",
      "session:s2",
    ]);
  });

  it.each([
    ["диалог", ["action:new-session", "action:open-search", "cmd:/new"]],
    ["/s", ["cmd:/status", "cmd:/skills"]],
    ["зв", ["action:toggle-voice", "action:new-session", "cmd:/status"]],
    ["settings", []],
    ["/mo", ["cmd:/model"]],
    ["/", SLASH_COMMANDS.map((c) => `cmd:${c.command}`)],
    ["@", ["agent:a1", "agent:a2"]],
    ["@   офис", ["agent:a2"]],
    ["#", ["session:s1", "session:s2"]],
    ["закреп", ["session:s1"]],
    ["relay", ["agent:a1"]],
  ])("%j → %j", (query, expected) => {
    expect(rank(query)).toEqual(expected);
  });

  it("puts a title equal to the query first", () => {
    expect(rank("Отпуск")[0]).toBe("session:s2");
  });
});
