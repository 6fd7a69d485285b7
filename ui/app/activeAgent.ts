// What the main window shows of the active agent, selected from the snapshot on every drawing: its
// messages, sessions and open session, typing and older history, its model list, model, reasoning
// level and favourites, its channels and their pending Telegram login, its devices and features.
import type { FavoriteModel } from "../connection/frames";
import type { PickerModel } from "../dialogs/modelPickerHelpers";
import type { AgentDetail } from "../state/agentDetail";
import type { AgentChannels, ModelPickerFrame, PairedDevice } from "../state/controllerTables";
import type { DesktopSnapshot } from "../state/desktopSnapshot";
import type { MessageView, SessionView } from "../state/viewRecords";
import { isRecord } from "../connection/isRecord";
import { withLeftOut, type LeftOut } from "../state/listBounds";

export interface ActiveAgent {
  /** The empty text when there is none. */
  id: string;
  /** The name the rail shows; the empty text without an agent. */
  name: string;
  online: boolean;
  /** True while the agent's stored record says it is not end-to-end encrypted. */
  notEndToEnd: boolean;
  messages: MessageView[];
  sessions: SessionView[];
  /** The agent's active session key, the empty text without an agent. */
  activeSessionId: string;
  /** The opened session, else the active one, else the empty text. */
  openSessionKey: string;
  typing: boolean;
  hasOlderMessages: boolean;
  /** The model and reasoning level of the agent's last session state. */
  model: string | undefined;
  reasoning: string | undefined;
  picker: ModelPickerFrame | undefined;
  favorites: FavoriteModel[];
  models: PickerModel[];
  channels: AgentChannels | undefined;
  /** The agent's last device list; empty until its first answer. */
  devices: PairedDevice[];
  /** The login id of the first Telegram account waiting for its QR scan. */
  pendingTelegramLogin: string | undefined;
  features: readonly string[];
  /** How many entries of each of its lists the page left out past their bounds. */
  leftOut: LeftOut;
}

const EMPTY_MESSAGES: MessageView[] = [];
const EMPTY_DEVICES: PairedDevice[] = [];
const NO_FEATURES: readonly string[] = [];
const NO_SESSIONS: SessionView[] = [];
const NO_FAVORITES: FavoriteModel[] = [];
const NONE_LEFT_OUT: LeftOut = {};
const text = (value: unknown): string => (typeof value === "string" ? value : "");

// A picker's models, worked out once per picker the controller keeps (not on every drawing), so the
// model picker gets the same list until the agent sends another.
const modelsOfPicker = new WeakMap<ModelPickerFrame, PickerModel[]>();

/** Every model of the picker, provider by provider; without a picker the favourites labelled by id. */
export function pickerModels(picker: ModelPickerFrame | undefined, favorites: readonly FavoriteModel[]): PickerModel[] {
  if (picker === undefined) return favorites.map((favorite) => ({ id: favorite.id, label: favorite.id, provider: favorite.provider }));
  let models = modelsOfPicker.get(picker);
  if (models === undefined) {
    models = modelsOf(picker);
    modelsOfPicker.set(picker, models);
  }
  return models;
}

function modelsOf(picker: ModelPickerFrame): PickerModel[] {
  const providers = Array.isArray(picker.providers) ? picker.providers.filter(isRecord) : [];
  return providers.flatMap((provider) =>
    (Array.isArray(provider.models) ? provider.models.filter(isRecord) : []).map((model) => ({ ...model, provider: text(provider.slug) }) as PickerModel),
  );
}

/** The features the agent's welcome names; none for an unknown agent. */
export function selectFeatures(snapshot: DesktopSnapshot, agentId: string): readonly string[] {
  return snapshot.detailsByAgent[agentId]?.features ?? NO_FEATURES;
}

export function selectActiveAgent(snapshot: DesktopSnapshot): ActiveAgent {
  const id = snapshot.activeAgentId;
  const detail: AgentDetail | undefined = snapshot.detailsByAgent[id];
  const picker = snapshot.pickersByAgent[id];
  const favorites = detail?.favorites ?? NO_FAVORITES;
  const channels = snapshot.channelsByAgent[id];
  const summary = snapshot.agents.find((agent) => agent.id === id);
  return {
    id,
    name: summary?.name ?? "",
    online: summary?.online === true,
    notEndToEnd: summary?.notEndToEnd === true,
    messages: snapshot.messagesByAgent[id] ?? EMPTY_MESSAGES,
    sessions: detail?.sessions ?? NO_SESSIONS,
    activeSessionId: detail?.activeSessionKey ?? "",
    openSessionKey: detail?.openSessionKey ?? "",
    typing: detail?.typing ?? false,
    hasOlderMessages: detail?.historyMore ?? false,
    model: detail?.model,
    reasoning: detail?.reasoning,
    picker,
    favorites,
    models: pickerModels(picker, favorites),
    channels,
    devices: snapshot.devicesByAgent[id] ?? EMPTY_DEVICES,
    pendingTelegramLogin: channels?.accounts.find((account) => account.kind === "telegram" && account.status === "pending_qr")?.id,
    features: detail?.features ?? NO_FEATURES,
    leftOut: withLeftOut(snapshot.leftOutByAgent[id] ?? NONE_LEFT_OUT, "sessions", detail?.sessionsLeftOut ?? 0),
  };
}
