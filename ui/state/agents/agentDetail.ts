// What the screens show of one agent beyond its summary and messages: its sessions (the open one's
// row previewing what was said last), the active and opened session, whether it is typing, whether
// older history is left, its model and reasoning level, its favourite models and the features its
// welcome names. The store keeps a detail while the slot's fields it is made of are the same values
// (desktopStore.ts), so a change elsewhere hands the screens the same object and session list.
import type { FavoriteModel } from "../../connection/protocol/frames";
import { displayName } from "../displayName";
import { isRecord } from "../../connection/protocol/isRecord";
import type { SlotStateReading } from "./agentSlot";
import { latestWords, type SeenWords } from "./sessionMemory";
import type { SessionView } from "../viewRecords";

export interface AgentDetail {
  sessions: SessionView[];
  /** The sessions of the agent's list past the bound, not kept. */
  sessionsLeftOut: number;
  /** The slot's active session key; the empty text before the agent named one. */
  activeSessionKey: string;
  /** The opened session, else the active one, else the empty text. */
  openSessionKey: string;
  typing: boolean;
  historyMore: boolean;
  /** The model and reasoning level of the agent's last session state, when it named them. */
  model: string | undefined;
  reasoning: string | undefined;
  favorites: FavoriteModel[];
  features: readonly string[];
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const named = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);

/** How much of the last words a sidebar row shows: its one line cuts them anyway. */
export const SESSION_PREVIEW_CHARS = 160;

/**
 * The start of a text as one line of at most `SESSION_PREVIEW_CHARS` characters. Only the start is
 * read, so an agent's huge message costs the sidebar no more than a short one.
 */
export function sessionPreview(content: string): string {
  return displayName(content.slice(0, SESSION_PREVIEW_CHARS * 4).replace(/\s+/g, " ")).slice(0, SESSION_PREVIEW_CHARS);
}

type SessionState = Pick<SlotStateReading, "sessions" | "activeSessionKey" | "messages" | "sessionMemory">;

/**
 * How far the agent's time of a session's last row may lie past the time of the last words the
 * window saw there for those words still to be its last: the person's own message carries this
 * computer's clock, the agent's row its own.
 */
const SEEN_LAST_SLACK_MS = 5000;

/** What was said last in a session and when, as far as the window knows; undefined when it does not. */
function lastWordsOf(state: SessionState, id: string, listedMs: number | undefined): SeenWords | undefined {
  if (id === "") return undefined;
  if (id === state.activeSessionKey) {
    const latest = latestWords(state.messages);
    return latest ? { text: latest.content, ts: latest.ts } : undefined;
  }
  // a session left: its last words while the agent names nothing newer
  const seen = state.sessionMemory.seenWords.get(id);
  if (seen === undefined || listedMs === undefined) return seen;
  return seen.ts !== undefined && listedMs <= seen.ts + SEEN_LAST_SLACK_MS ? seen : undefined;
}

/** The later of two times, either of which may be unknown. */
function later(a: number | undefined, b: number | undefined): number | undefined {
  return a === undefined ? b : b === undefined ? a : Math.max(a, b);
}

/**
 * The workspace's record of each session the slot knows. The agent's list carries no preview and is
 * only as fresh as its last answer, so a session the window has shown takes its preview and time
 * from what the window saw there last: the rows it holds of the open one, the last words it kept of
 * one it left. Of the others it knows no preview.
 */
export function sessionViews(state: SessionState, agentId: string): SessionView[] {
  return state.sessions.filter(isRecord).map((session) => {
    const id = text(session.session_key);
    // the catalogue has left out a time no calendar shows
    const listedMs = typeof session.last_ts === "number" ? session.last_ts * 1000 : undefined;
    const latest = lastWordsOf(state, id, listedMs);
    const view: SessionView = { id, title: displayName(text(session.title)), agentId, preview: latest ? sessionPreview(latest.text) : "" };
    const updatedAt = later(listedMs, latest?.ts);
    if (updatedAt !== undefined) view.updatedAt = updatedAt;
    return view;
  });
}

function favoriteList(value: unknown): FavoriteModel[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter(isRecord).map((entry) => ({ id: text(entry.id), provider: text(entry.provider) }));
}

/** The last session state's favourites, else the welcome's, else none. */
export function favoritesOf(state: Pick<SlotStateReading, "liveState" | "welcome">): FavoriteModel[] {
  return favoriteList(state.liveState?.favorites) ?? favoriteList(state.welcome?.favorites) ?? [];
}

/** The features the agent's welcome names, none without a welcome. */
export function welcomeFeatures(state: Pick<SlotStateReading, "welcome">): string[] {
  const features = state.welcome?.features;
  return Array.isArray(features) ? features.filter((feature): feature is string => typeof feature === "string") : [];
}

export function agentDetailOf(state: SlotStateReading, agentId: string): AgentDetail {
  const live = state.liveState;
  return {
    sessions: sessionViews(state, agentId),
    sessionsLeftOut: state.sessionsLeftOut,
    activeSessionKey: state.activeSessionKey,
    openSessionKey: state.openedSession || state.activeSessionKey,
    typing: state.typing,
    historyMore: state.historyMore,
    model: named(live?.model),
    reasoning: named(live?.reasoning),
    favorites: favoritesOf(state),
    features: welcomeFeatures(state),
  };
}
