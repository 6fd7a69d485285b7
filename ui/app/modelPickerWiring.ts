// The model picker's favourites as the agent takes them: in the model list's order, at most six,
// each reduced to its id and provider.
import type { FavoriteModel } from "../connection/protocol/frames";
import { MAX_FAVORITE_MODELS, type PickerModel } from "../dialogs/modelPickerHelpers";

/** The models whose id is among `ids`, in the models' order, at most six. */
export function favoritesFor(models: readonly PickerModel[], ids: readonly string[]): FavoriteModel[] {
  const chosen = new Set(ids);
  return models
    .filter((model) => chosen.has(model.id))
    .slice(0, MAX_FAVORITE_MODELS)
    .map((model) => ({ id: model.id, provider: model.provider }));
}
