// The model picker's answers to the active agent: a chosen model (through the agent's picker when one
// is stored, else as the "/model" command), the favourites in the model list's order, and the
// reasoning level as the "/reasoning" command.
import type { FavoriteModel } from "../connection/frames";
import type { AgentConnection } from "../connection/agentConnection";
import { MAX_FAVORITE_MODELS, type PickerModel, type ReasoningLevel } from "../dialogs/modelPickerHelpers";
import type { ModelPickerFrame } from "../state/controllerTables";

type ModelSocket = Pick<AgentConnection, "sendPick" | "sendText" | "setFavorites">;

export function selectModel(socket: ModelSocket, picker: ModelPickerFrame | undefined, model: PickerModel): void {
  if (picker?.id !== undefined) socket.sendPick(picker.id, model.id, model.provider);
  else socket.sendText(`/model ${model.id}`);
}

/** The models whose id is among `ids`, in the models' order, at most six. */
export function favoritesFor(models: readonly PickerModel[], ids: readonly string[]): FavoriteModel[] {
  const chosen = new Set(ids);
  return models
    .filter((model) => chosen.has(model.id))
    .slice(0, MAX_FAVORITE_MODELS)
    .map((model) => ({ id: model.id, provider: model.provider }));
}

export function changeFavorites(socket: ModelSocket, models: readonly PickerModel[], ids: readonly string[]): void {
  socket.setFavorites(favoritesFor(models, ids));
}

export function changeReasoning(socket: ModelSocket, level: ReasoningLevel): void {
  socket.sendText(`/reasoning ${level}`);
}
