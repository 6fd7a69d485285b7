// The command palette's entries: built from agents, sessions, models, slash commands and actions,
// scored against the typed query and ranked.
import type { AgentSummary, SessionView } from "../../state/viewRecords";
import { transportLabel } from "../../kit/transportLabels";
import { ruLower } from "./workspaceFormat";

export type PaletteCategory = "agent" | "action" | "command" | "session" | "model";

export interface PaletteItem {
  /** Category prefix and target ("agent:<id>", "cmd:/new" …); the list's key. */
  id: string;
  category: PaletteCategory;
  title: string;
  subtitle?: string;
  /** A key hint for display; the palette binds no key. */
  shortcut?: string;
  /** What the shell acts on: agent id, session id, model id, command text or action id. */
  targetId: string;
  keywords?: string[];
}

export interface PaletteModel {
  id: string;
  label: string;
  provider: string;
}

export interface SlashCommand {
  command: string;
  description: string;
}

export interface PaletteAction {
  id: string;
  title: string;
  subtitle?: string;
  shortcut?: string;
  keywords?: string[];
}

export const PALETTE_CATEGORY_ORDER: Readonly<Record<PaletteCategory, number>> = {
  agent: 0,
  action: 1,
  command: 2,
  session: 3,
  model: 4,
};

export const PALETTE_CATEGORY_LABELS: Readonly<Record<PaletteCategory, string>> = {
  agent: "Агент",
  action: "Действие",
  command: "Команда",
  session: "Диалог",
  model: "Модель",
};

export const SLASH_COMMANDS: readonly SlashCommand[] = [
  { command: "/new", description: "Начать новый диалог" },
  { command: "/model", description: "Выбрать модель и уровень размышлений" },
  { command: "/clear", description: "Очистить текущий тред" },
  { command: "/status", description: "Проверить статус агента и узлов" },
  { command: "/skills", description: "Список активных навыков Daruva" },
];

const PALETTE_AGENT_LIMIT = 10;
const PALETTE_HOTKEY_LIMIT = 9;

export interface PaletteSources {
  agents: readonly Pick<AgentSummary, "id" | "name" | "transport" | "latencyMs" | "model" | "provider">[];
  sessions: readonly Pick<SessionView, "id" | "title" | "preview" | "pinned">[];
  models: readonly PaletteModel[];
  slashCommands?: readonly SlashCommand[];
  actions?: readonly PaletteAction[];
}

export function buildPaletteItems({ agents, sessions, models, slashCommands = [], actions = [] }: PaletteSources): PaletteItem[] {
  const items: PaletteItem[] = [];
  agents.slice(0, PALETTE_AGENT_LIMIT).forEach((agent, i) => {
    const transport = transportLabel(agent.transport, agent.latencyMs).label;
    items.push({
      id: `agent:${agent.id}`,
      category: "agent",
      title: agent.name,
      subtitle: agent.model ? `${transport} · ${agent.model}` : transport,
      shortcut: i < PALETTE_HOTKEY_LIMIT ? `⌘${i + 1}` : undefined,
      targetId: agent.id,
      keywords: [agent.name, agent.transport, agent.model ?? "", agent.provider ?? ""],
    });
  });
  for (const s of sessions) {
    items.push({
      id: `session:${s.id}`,
      category: "session",
      title: s.title,
      subtitle: s.preview,
      targetId: s.id,
      keywords: [s.title, s.preview, s.pinned ? "закреплен" : ""],
    });
  }
  for (const m of models) {
    items.push({ id: `model:${m.id}`, category: "model", title: m.label, subtitle: m.provider, targetId: m.id, keywords: [m.id, m.label, m.provider] });
  }
  for (const c of slashCommands) {
    items.push({
      id: `cmd:${c.command}`,
      category: "command",
      title: c.command,
      subtitle: c.description,
      targetId: c.command,
      keywords: [c.command, c.description],
    });
  }
  for (const a of actions) {
    items.push({ id: `action:${a.id}`, category: "action", title: a.title, subtitle: a.subtitle, shortcut: a.shortcut, targetId: a.id, keywords: a.keywords });
  }
  return items;
}

// A match right after one of these counts as the start of a word.
const WORD_BOUNDARY = /[\s/_.:-]/;

/** 0 for no match, higher for better: exact, prefix, word start, substring, then a subsequence. */
export function scorePaletteMatch(text: string, query: string): number {
  const t = ruLower(text);
  const q = ruLower(query);
  if (q === "") return 1;
  if (t === q) return 1000;
  if (t.startsWith(q)) return 800;
  const at = t.indexOf(q);
  if (at !== -1) {
    const before = t.charAt(at - 1);
    return (WORD_BOUNDARY.test(before) ? 650 : 500) - at;
  }
  let needed = 0;
  let run = 0;
  let sum = 0;
  for (let i = 0; i < t.length && needed < q.length; i++) {
    if (t.charCodeAt(i) === q.charCodeAt(needed)) {
      needed++;
      run++;
      sum += 10 + 4 * run;
    } else {
      run = 0;
    }
  }
  return needed === q.length ? sum : 0;
}

function itemScore(item: PaletteItem, query: string): number {
  const keywordBest = Math.max(0, ...(item.keywords ?? []).map((k) => scorePaletteMatch(k, query)));
  const subtitle = item.subtitle ? scorePaletteMatch(item.subtitle, query) : 0;
  return Math.max(2 * scorePaletteMatch(item.title, query), subtitle, keywordBest);
}

/** The items that match the query, best first; "/", "@" and "#" restrict to commands, agents, sessions. */
export function rankPaletteItems(items: readonly PaletteItem[], query: string): PaletteItem[] {
  let q = query.trim();
  let only: PaletteCategory | undefined;
  if (q.startsWith("/")) only = "command";
  else if (q.startsWith("@") || q.startsWith("#")) {
    only = q.startsWith("@") ? "agent" : "session";
    q = q.slice(1).trim();
  }
  const kept = items.map((item, order) => ({ item, order })).filter(({ item }) => only === undefined || item.category === only);
  const byCategory = (a: { item: PaletteItem; order: number }, b: { item: PaletteItem; order: number }) =>
    PALETTE_CATEGORY_ORDER[a.item.category] - PALETTE_CATEGORY_ORDER[b.item.category] || a.order - b.order;
  if (q === "") return kept.sort(byCategory).map(({ item }) => item);
  return kept
    .map((entry) => ({ ...entry, score: itemScore(entry.item, q) }))
    .filter((entry) => entry.score > 0)
    .sort((a, b) => b.score - a.score || byCategory(a, b))
    .map(({ item }) => item);
}
