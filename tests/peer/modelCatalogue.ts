// The fake agent's models: the list it offers in a "picker" frame, the current model, provider and
// reasoning level, and the favourites, changed by "pick", "favorites_set" and the texts "/model {id}"
// and "/reasoning {level}". Each change is answered with a "state" frame.
import type { Frame } from "./agentSession";

export interface CatalogueModel {
  id: string;
  label: string;
  contextWindow?: number;
  supportsReasoning?: boolean;
}

export interface ModelFavorite {
  id: string;
  provider: string;
}

export const DEFAULT_PROVIDERS: { slug: string; models: CatalogueModel[] }[] = [
  {
    slug: "openai",
    models: [
      { id: "gpt-4o", label: "GPT-4o", contextWindow: 128_000 },
      { id: "o3", label: "o3", contextWindow: 200_000, supportsReasoning: true },
    ],
  },
  {
    slug: "anthropic",
    models: [{ id: "claude-sonnet", label: "Claude Sonnet", contextWindow: 1_000_000, supportsReasoning: true }],
  },
  { slug: "ollama", models: [{ id: "llama3:8b", label: "Llama 3 8B", contextWindow: 8_192 }] },
];

export class ModelCatalogue {
  providers = DEFAULT_PROVIDERS;
  model = "gpt-4o";
  provider = "openai";
  reasoning = "off";
  favorites: ModelFavorite[] = [];
  private pickers = 0;

  /** The "picker" frame answering "/model"; each carries a fresh picker id. */
  pickerFrame(): Frame {
    this.pickers += 1;
    const favorite = new Set(this.favorites.map((entry) => `${entry.provider}/${entry.id}`));
    return {
      t: "picker",
      kind: "model",
      id: `pk-${this.pickers}`,
      providers: this.providers.map(({ slug, models }) => ({
        slug,
        models: models.map((model) => ({ ...model, favorite: favorite.has(`${slug}/${model.id}`) })),
      })),
    };
  }

  stateFrame(): Frame {
    return { t: "state", model: this.model, provider: this.provider, reasoning: this.reasoning, favorites: this.favorites };
  }

  /** The frames answering one desktop frame (nothing when it is not about models). */
  answer(frame: Frame): Frame[] {
    if (frame.t === "msg") {
      const text = String(frame.text ?? "").trim();
      if (text === "/model") return [this.pickerFrame()];
      if (text.startsWith("/model ")) return this.select(text.slice("/model ".length).trim(), undefined);
      if (text.startsWith("/reasoning ")) {
        this.reasoning = text.slice("/reasoning ".length).trim();
        return [this.stateFrame()];
      }
      return [];
    }
    if (frame.t === "pick" && typeof frame.value === "string") {
      const answers = this.select(frame.value, typeof frame.provider === "string" ? frame.provider : undefined);
      if (frame.result_v !== 1) return answers;
      const success = answers.length > 0;
      return [
        ...answers,
        success
          ? { t: "pick_result", id: String(frame.id), success, message: "ok", model: this.model, provider: this.provider }
          : { t: "pick_result", id: String(frame.id), success, message: `unknown model ${frame.value}` },
      ];
    }
    if (frame.t === "favorites_set" && Array.isArray(frame.models)) {
      this.favorites = frame.models.filter(
        (entry): entry is ModelFavorite => typeof entry === "object" && entry !== null && typeof entry.id === "string" && typeof entry.provider === "string",
      );
      return [this.stateFrame()];
    }
    return [];
  }

  private select(id: string, provider: string | undefined): Frame[] {
    const group = this.providers.find(({ slug, models }) => (provider === undefined || slug === provider) && models.some((model) => model.id === id));
    if (!group) return [];
    this.model = id;
    this.provider = group.slug;
    return [this.stateFrame()];
  }
}
