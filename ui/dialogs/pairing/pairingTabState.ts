// The state of each tab of the pairing dialog as one reducer per tab. The code, link and local tabs
// share how a pairing run shows: busy while it runs, its failure as the tab's error.
import { LOCAL_AGENT_NOT_FOUND, type LocalAgentDetection } from "./localAgent";
import type { QrChannelStatus } from "../../connection/pairing/qrChannel";

/** A pairing run's steps, the same in every tab that pairs. */
export type PairingRunAction = { type: "error"; error: string | null } | { type: "busy"; busy: boolean };

function withRun<State extends { error: string | null; busy: boolean }>(state: State, action: PairingRunAction): State {
  return action.type === "error" ? { ...state, error: action.error } : { ...state, busy: action.busy };
}

export interface CodeTabState {
  code: string;
  relay: string;
  customUrl: string;
  error: string | null;
  busy: boolean;
}

export type CodeTabAction = PairingRunAction | { type: "code"; code: string } | { type: "relay"; relay: string } | { type: "custom_url"; url: string };

export const INITIAL_CODE_TAB: CodeTabState = { code: "", relay: "ru", customUrl: "wss://", error: null, busy: false };

export function codeTabReducer(state: CodeTabState, action: CodeTabAction): CodeTabState {
  switch (action.type) {
    case "error":
    case "busy":
      return withRun(state, action);
    case "code":
      // A new code clears the error of the old one.
      return { ...state, code: action.code, error: null };
    case "relay":
      return { ...state, relay: action.relay };
    case "custom_url":
      return { ...state, customUrl: action.url };
    default: {
      const never: never = action;
      return never;
    }
  }
}

export interface LinkTabState {
  text: string;
  error: string | null;
  busy: boolean;
}

export type LinkTabAction = PairingRunAction | { type: "text"; text: string };

export function linkTabReducer(state: LinkTabState, action: LinkTabAction): LinkTabState {
  switch (action.type) {
    case "error":
    case "busy":
      return withRun(state, action);
    case "text":
      return { ...state, text: action.text, error: null };
    default: {
      const never: never = action;
      return never;
    }
  }
}

export interface LocalTabState {
  detection: LocalAgentDetection;
  detecting: boolean;
  /** The local tab's pairing run. */
  busy: boolean;
  error: string | null;
}

export type LocalTabAction = PairingRunAction | { type: "detect_started" } | { type: "detected"; detection: LocalAgentDetection; error?: string };

export const INITIAL_LOCAL_TAB: LocalTabState = { detection: LOCAL_AGENT_NOT_FOUND, detecting: false, busy: false, error: null };

export function localTabReducer(state: LocalTabState, action: LocalTabAction): LocalTabState {
  switch (action.type) {
    case "error":
    case "busy":
      return withRun(state, action);
    case "detect_started":
      return { ...state, detecting: true, error: null };
    case "detected":
      // A detection without an error keeps whatever error the tab shows meanwhile.
      return { ...state, detection: action.detection, detecting: false, error: action.error ?? state.error };
    default: {
      const never: never = action;
      return never;
    }
  }
}

export interface QrTabState {
  relay: string;
  /** Counts the user's requests for a new login session. */
  refreshCount: number;
  status: QrChannelStatus;
  error: string | null;
  clockMs: number;
}

export type QrTabAction =
  | { type: "relay"; relay: string }
  | { type: "refresh" }
  | { type: "tick"; clockMs: number }
  | { type: "channel_started" }
  | { type: "status"; status: QrChannelStatus }
  | { type: "failed"; error: string; status: QrChannelStatus };

export function initialQrTab(clockMs: number): QrTabState {
  return { relay: "ru", refreshCount: 0, status: "connecting", error: null, clockMs };
}

export function qrTabReducer(state: QrTabState, action: QrTabAction): QrTabState {
  switch (action.type) {
    case "relay":
      return { ...state, relay: action.relay };
    case "refresh":
      return { ...state, refreshCount: state.refreshCount + 1 };
    case "tick":
      return { ...state, clockMs: action.clockMs };
    case "channel_started":
      return { ...state, status: "connecting", error: null };
    case "status":
      return { ...state, status: action.status };
    case "failed":
      return { ...state, error: action.error, status: action.status };
    default: {
      const never: never = action;
      return never;
    }
  }
}
