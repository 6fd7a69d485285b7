// The model picker's data and its pure helpers: ordering and filtering, the favourite toggle, the
// highlight step, the context-size text and the provider picture path.

/** One offered model, as the owner builds it from the agent's "picker" frame. */
export interface PickerModel {
  id: string;
  label: string;
  provider: string;
  contextWindow?: number;
  supportsReasoning?: boolean;
  favorite?: boolean;
}

export const MAX_FAVORITE_MODELS = 6;

export const REASONING_LEVELS = ["off", "low", "medium", "high", "max"] as const;
export type ReasoningLevel = (typeof REASONING_LEVELS)[number];

export const REASONING_LABELS: Record<ReasoningLevel, string> = {
  off: "Выкл",
  low: "Низкий",
  medium: "Средний",
  high: "Высокий",
  max: "Макс",
};

export const PROVIDER_ICON_IDS = ["anthropic", "claude", "deepseek", "gemini", "minimax", "ollama", "openai", "qwen", "vllm"] as const;

export function isReasoningLevel(value: unknown): value is ReasoningLevel {
  return (REASONING_LEVELS as readonly unknown[]).includes(value);
}

/**
 * The entries the dialog can show: the owner passes the agent's list unchecked, so an entry whose
 * `id`, `label` or `provider` is not text is left out rather than breaking the search and sort.
 */
export function usablePickerModels(models: readonly unknown[]): PickerModel[] {
  return models.filter((entry): entry is PickerModel => {
    if (typeof entry !== "object" || entry === null) return false;
    const { id, label, provider } = entry as Record<string, unknown>;
    return typeof id === "string" && typeof label === "string" && typeof provider === "string";
  });
}

const ruCollator = new Intl.Collator("ru");

/** The models matching `query`, favourites first in their order, the rest by label ("ru" collation). */
export function sortPickerModels(models: readonly PickerModel[], favoriteIds: readonly string[], query: string): PickerModel[] {
  const needle = query.trim().toLowerCase();
  const position = new Map<string, number>();
  favoriteIds.forEach((id, index) => position.set(id, index));
  const kept = needle ? models.filter((model) => [model.label, model.id, model.provider].some((text) => text.toLowerCase().includes(needle))) : [...models];
  return kept.sort((a, b) => {
    const pa = position.get(a.id);
    const pb = position.get(b.id);
    if (pa !== undefined && pb !== undefined) return pa - pb;
    if (pa !== undefined) return -1;
    if (pb !== undefined) return 1;
    return ruCollator.compare(a.label, b.label);
  });
}

export interface FavoriteToggle {
  nextFavorites: string[];
  added: boolean;
  removed: boolean;
  limitReached: boolean;
}

export function toggleFavoriteModel(favoriteIds: readonly string[], modelId: string, limit: number = MAX_FAVORITE_MODELS): FavoriteToggle {
  const unique = [...new Set(favoriteIds)];
  if (unique.includes(modelId)) return { nextFavorites: unique.filter((id) => id !== modelId), added: false, removed: true, limitReached: false };
  if (unique.length >= limit) return { nextFavorites: unique, added: false, removed: false, limitReached: true };
  return { nextFavorites: [...unique, modelId], added: true, removed: false, limitReached: false };
}

/** The next highlighted row, wrapping at both ends; -1 when there are no rows. */
export function stepListIndex(index: number, count: number, direction: "up" | "down"): number {
  if (count <= 0) return -1;
  if (index < 0 || index >= count) return 0;
  return direction === "down" ? (index + 1) % count : (index - 1 + count) % count;
}

/** "128K", "1.5M", "2M"; undefined for a missing, zero or negative size. */
export function formatContextWindow(tokens: number | undefined): string | undefined {
  if (tokens === undefined || !Number.isFinite(tokens) || tokens <= 0) return undefined;
  if (tokens >= 1_000_000) {
    const millions = tokens / 1_000_000;
    return `${Number.isInteger(millions) ? millions : millions.toFixed(1)}M`;
  }
  return `${Math.floor(tokens / 1000 + 0.5)}K`;
}

const PROVIDER_RULES: readonly [readonly string[], string][] = [
  [["openai", "gpt", "codex"], "openai"],
  [["anthropic", "claude"], "anthropic"],
  [["gemini", "google", "vertex"], "gemini"],
  [["deepseek"], "deepseek"],
  [["qwen", "alibaba", "dashscope"], "qwen"],
  [["ollama"], "ollama"],
  [["vllm"], "vllm"],
  [["minimax"], "minimax"],
];

export function providerIconPath(provider: string): string {
  const text = provider.trim().toLowerCase();
  let id: string;
  if ((PROVIDER_ICON_IDS as readonly string[]).includes(text)) id = text;
  else {
    const rule = PROVIDER_RULES.find(([needles]) => needles.some((needle) => text.includes(needle)));
    id = rule ? rule[1] : text.replace(/[^a-z0-9_-]/g, "") || "openai";
  }
  return `/assets/providers/${id}.png`;
}
