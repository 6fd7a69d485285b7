// What the main window derives from the controller and its snapshot on every drawing: the active
// agent's slot, connection and online state, its sessions and open session, its model list and
// favourites, and its channels' pending Telegram login.
import type { FavoriteModel } from "../connection/frames";
import type { AgentConnection } from "../connection/agentConnection";
import type { PickerModel } from "../dialogs/modelPickerHelpers";
import type { AgentSlot } from "../state/agentSlot";
import type { ChatMessage } from "../state/chatMessage";
import type { AgentChannels, ModelPickerFrame, PairedDevice } from "../state/controllerTables";
import type { DesktopController } from "../state/desktopController";
import type { DesktopSnapshot } from "../state/desktopSnapshot";
import type { MessageView, SessionView } from "../state/viewRecords";
import { isRecord } from "../connection/isRecord";

export interface ActiveAgent {
  /** The empty text when there is none. */
  id: string;
  slot: AgentSlot | undefined;
  socket: AgentConnection | undefined;
  online: boolean;
  messages: MessageView[];
  sessions: SessionView[];
  /** The slot's active session key, the empty text without a slot. */
  activeSessionId: string;
  /** The opened session, else the active one, else the empty text. */
  openSessionKey: string;
  picker: ModelPickerFrame | undefined;
  favorites: FavoriteModel[];
  models: PickerModel[];
  channels: AgentChannels | undefined;
  /** The agent's last device list; empty until its first answer. */
  devices: PairedDevice[];
  /** The login id of the first Telegram account waiting for its QR scan. */
  pendingTelegramLogin: string | undefined;
  features: readonly string[];
}

const EMPTY_MESSAGES: MessageView[] = [];
const EMPTY_DEVICES: PairedDevice[] = [];
const text = (value: unknown): string => (typeof value === "string" ? value : "");

/** The newest message with words to show (no draft, no bare attachment, no session note). */
function latestWords(messages: readonly ChatMessage[]): ChatMessage | undefined {
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index];
    if (message && message.draft !== true && message.role !== "session_meta" && /\S/.test(message.content)) return message;
  }
  return undefined;
}

/** How much of the last words a sidebar row shows: its one line cuts them anyway. */
export const SESSION_PREVIEW_CHARS = 160;

/**
 * The start of a text as one line of at most `SESSION_PREVIEW_CHARS` characters. Only the start is
 * read, so an agent's huge message costs the sidebar no more than a short one.
 */
function previewOf(content: string): string {
  return content.slice(0, SESSION_PREVIEW_CHARS * 4).replace(/\s+/g, " ").trim().slice(0, SESSION_PREVIEW_CHARS);
}

/**
 * The workspace's record of each session the slot knows. The agent's list carries no preview and is
 * only as fresh as its last answer, so the slot's own session takes its preview and time from the
 * rows it holds: what was said last, and when.
 */
export function sessionViews(slot: AgentSlot | undefined, agentId: string): SessionView[] {
  if (slot === undefined) return [];
  const state = slot.state;
  return state.sessions.filter(isRecord).map((session) => {
    const id = text(session.session_key);
    const listedMs = (typeof session.last_ts === "number" ? session.last_ts : 0) * 1000;
    const latest = id !== "" && id === state.activeSessionKey ? latestWords(state.messages) : undefined;
    return { id, title: text(session.title), agentId, preview: latest ? previewOf(latest.content) : "", updatedAt: Math.max(listedMs, latest?.ts ?? 0) };
  });
}

function favoriteList(value: unknown): FavoriteModel[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter(isRecord).map((entry) => ({ id: text(entry.id), provider: text(entry.provider) }));
}

/** The last session state's favourites, else the welcome's, else none. */
export function favoritesOf(slot: AgentSlot | undefined): FavoriteModel[] {
  return favoriteList(slot?.state.liveState?.favorites) ?? favoriteList(slot?.state.welcome?.favorites) ?? [];
}

/** Every model of the picker, provider by provider; without a picker the favourites labelled by id. */
export function pickerModels(picker: ModelPickerFrame | undefined, favorites: readonly FavoriteModel[]): PickerModel[] {
  if (picker === undefined) return favorites.map((favorite) => ({ id: favorite.id, label: favorite.id, provider: favorite.provider }));
  const providers = Array.isArray(picker.providers) ? picker.providers.filter(isRecord) : [];
  return providers.flatMap((provider) =>
    (Array.isArray(provider.models) ? provider.models.filter(isRecord) : []).map((model) => ({ ...model, provider: text(provider.slug) }) as PickerModel),
  );
}

/** The features the agent's welcome names, none without a welcome. */
export function welcomeFeatures(slot: AgentSlot | undefined): string[] {
  const features = slot?.state.welcome?.features;
  return Array.isArray(features) ? features.filter((feature): feature is string => typeof feature === "string") : [];
}

export function activeAgentOf(controller: DesktopController, snapshot: DesktopSnapshot): ActiveAgent {
  const id = snapshot.activeAgentId;
  const slot = id === "" ? undefined : controller.pool.getSlot(id);
  const picker = controller.pickers[id];
  const favorites = favoritesOf(slot);
  const channels = snapshot.channelsByAgent[id];
  return {
    id,
    slot,
    socket: slot?.socket,
    online: snapshot.agents.some((agent) => agent.id === id && agent.online),
    messages: snapshot.messagesByAgent[id] ?? EMPTY_MESSAGES,
    sessions: sessionViews(slot, id),
    activeSessionId: slot?.state.activeSessionKey ?? "",
    openSessionKey: slot?.state.openedSession || slot?.state.activeSessionKey || "",
    picker,
    favorites,
    models: pickerModels(picker, favorites),
    channels,
    devices: snapshot.devicesByAgent[id] ?? EMPTY_DEVICES,
    pendingTelegramLogin: channels?.accounts.find((account) => account.kind === "telegram" && account.status === "pending_qr")?.id,
    features: welcomeFeatures(slot),
  };
}
