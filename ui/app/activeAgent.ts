// What the main window shows of the active agent, selected from the store's state: its messages,
// sessions and open session, typing and older history, its model list, model, reasoning level and
// favourites, its channels and their pending Telegram login, its devices and features. The selector
// is memoised: the same object while the active agent's record stays, the same model list while its
// picker and favourites stay.
import type { FavoriteModel } from "../connection/protocol/frames";
import type { PickerModel } from "../dialogs/modelPickerHelpers";
import type { AgentChannels, ModelPickerFrame, PairedDevice } from "../state/agents/controllerTables";
import type { AgentRecord, DesktopState } from "../state/desktopStore";
import type { MessageView, SessionView } from "../state/viewRecords";
import { isRecord } from "../connection/protocol/isRecord";
import { withLeftOut, type LeftOut } from "../state/agents/listBounds";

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

/** Every model of the picker, provider by provider; without a picker the favourites labelled by id. */
export function pickerModels(picker: ModelPickerFrame | undefined, favorites: readonly FavoriteModel[]): PickerModel[] {
  if (picker === undefined) return favorites.map((favorite) => ({ id: favorite.id, label: favorite.id, provider: favorite.provider }));
  const providers = Array.isArray(picker.providers) ? picker.providers.filter(isRecord) : [];
  return providers.flatMap((provider) =>
    (Array.isArray(provider.models) ? provider.models.filter(isRecord) : []).map((model) => ({ ...model, provider: text(provider.slug) }) as PickerModel),
  );
}

/** The features the agent's welcome names; none for an unknown agent. */
export function selectFeatures(state: DesktopState, agentId: string): readonly string[] {
  return state.records.get(agentId)?.detail.features ?? NO_FEATURES;
}

function activeAgentOf(id: string, record: AgentRecord | undefined, models: PickerModel[]): ActiveAgent {
  const detail = record?.detail;
  const summary = record?.summary;
  const channels = record?.channels;
  return {
    id,
    name: summary?.name ?? "",
    online: summary?.online === true,
    notEndToEnd: summary?.notEndToEnd === true,
    messages: record?.messages ?? EMPTY_MESSAGES,
    sessions: detail?.sessions ?? NO_SESSIONS,
    activeSessionId: detail?.activeSessionKey ?? "",
    openSessionKey: detail?.openSessionKey ?? "",
    typing: detail?.typing ?? false,
    hasOlderMessages: detail?.historyMore ?? false,
    model: detail?.model,
    reasoning: detail?.reasoning,
    picker: record?.picker,
    favorites: detail?.favorites ?? NO_FAVORITES,
    models,
    channels,
    devices: record?.devices ?? EMPTY_DEVICES,
    pendingTelegramLogin: channels?.accounts.find((account) => account.kind === "telegram" && account.status === "pending_qr")?.id,
    features: detail?.features ?? NO_FEATURES,
    leftOut: withLeftOut(record?.leftOut ?? NONE_LEFT_OUT, "sessions", detail?.sessionsLeftOut ?? 0),
  };
}

export type ActiveAgentSelector = (state: DesktopState) => ActiveAgent;

/**
 * A selector of the active agent that keeps its last answer: the same object while the active agent
 * and its record stay (a change to another agent hands the screens nothing new), and the same model
 * list while the picker and the favourites stay.
 */
export function createActiveAgentSelector(): ActiveAgentSelector {
  let last: { id: string; record: AgentRecord | undefined; active: ActiveAgent } | null = null;
  let lastModels: { picker: ModelPickerFrame | undefined; favorites: readonly FavoriteModel[]; models: PickerModel[] } | null = null;
  return (state) => {
    const id = state.activeAgentId;
    const record = state.records.get(id);
    if (last !== null && last.id === id && last.record === record) return last.active;
    const picker = record?.picker;
    const favorites = record?.detail.favorites ?? NO_FAVORITES;
    if (lastModels === null || lastModels.picker !== picker || lastModels.favorites !== favorites) {
      lastModels = { picker, favorites, models: pickerModels(picker, favorites) };
    }
    last = { id, record, active: activeAgentOf(id, record, lastModels.models) };
    return last.active;
  };
}
