// What a connection to one agent hands to its listeners, and the platform it runs on.
import type { CacheTimerSnapshot } from "./protocol/cacheTimer";
import type { AgentConnectionStore } from "./agents/agentIndex";
import type { FrameOf } from "./protocol/frames";
import type { HeardType } from "./protocol/inboundFrames";
import type { LiveServerFrame } from "./protocol/liveServerFrames";
import type { Clock } from "./platform/clock";
import type { WebSocketFactory } from "./platform/webSocket";
import type { EngineAesGcm, RandomBytes } from "./crypto/crypto";
import type { FilePort, PlatformPorts } from "./platform/platformPorts";

export type ConnectionState = "disconnected" | "connecting" | "pairing" | "connected" | "error";

/** An error frame of the agent, or one the connection made itself ("bad_frame", "live_bulk_paused"). */
export interface ErrorFrame {
  t: "error";
  code?: unknown;
  message?: unknown;
  req?: unknown;
  id?: unknown;
  [member: string]: unknown;
}

export interface ConfirmResultFrame {
  t: "confirm_result";
  id: string;
  choice: string;
  success: boolean;
}

export type SocketEvent =
  | { type: "state"; state: ConnectionState }
  | { type: "welcome"; frame: FrameOf<"welcome"> }
  | { type: "cache_timer"; snapshot: CacheTimerSnapshot | null }
  | { type: "message"; frame: FrameOf<"msg"> }
  | { type: "session_state"; frame: FrameOf<"state"> }
  | { type: "typing"; frame: FrameOf<"typing"> }
  | { type: "session_opened"; frame: FrameOf<"session_opened"> }
  | { type: "background_capability"; frame: FrameOf<"background_capability"> }
  | { type: "callback_ack"; frame: FrameOf<"cb_ack"> }
  | { type: "confirm_result"; frame: ConfirmResultFrame }
  | { type: "error"; frame: ErrorFrame }
  | { type: "live"; frame: LiveServerFrame }
  | { [T in HeardType]: { type: T; frame: FrameOf<T> } }[HeardType];

export type SocketListener = (event: SocketEvent) => void;
export type RttListener = (rttMs: number | null) => void;
export type Unsubscribe = () => void;

/** Every time limit and delay of a connection, in ms. Tests shorten them. */
export interface SocketTimings {
  keepaliveIntervalMs: number;
  pongTimeoutMs: number;
  /** Extra time one probe may take beyond the pong timeout (the budget is their sum). */
  pongBudgetSlackMs: number;
  /**
   * The longer wait a probe gets, once, when its pong is late on a link in use (the agent's frames
   * came in shortly before the ping, or a download runs): a frame of megabytes on its way holds back
   * every frame behind it, the pong too, and the page sees none of it until its last byte.
   */
  inUsePongGraceMs: number;
  earlyPingDelayMs: number;
  repingDelayMs: number;
  slowRoundTripMs: number;
  reconnectBaseMs: number;
  reconnectMaxDelayMs: number;
  localConnectTimeoutMs: number;
  connectTimeoutMs: number;
  pairingTimeoutMs: number;
  pairRetryDelayMs: number;
  pairMaxTries: number;
  liveCloseTimeoutMs: number;
  /** Longest wait for the agent's "live.ready" before the connection gives the start up. */
  liveSetupTimeoutMs: number;
  /** Longest wait for the next step of an upload. */
  uploadIdleMs: number;
  /** Longest time one upload may take. */
  uploadTotalMs: number;
  /** Pause between two looks at a full send buffer. */
  drainPollMs: number;
  /** Longest silence within one archive download. */
  transferDeadlineMs: number;
}

export const DEFAULT_TIMINGS: Readonly<SocketTimings> = Object.freeze({
  keepaliveIntervalMs: 25000,
  pongTimeoutMs: 10000,
  pongBudgetSlackMs: 400,
  inUsePongGraceMs: 50000,
  earlyPingDelayMs: 400,
  repingDelayMs: 1800,
  slowRoundTripMs: 250,
  reconnectBaseMs: 1000,
  reconnectMaxDelayMs: 30000,
  localConnectTimeoutMs: 1000,
  connectTimeoutMs: 8000,
  pairingTimeoutMs: 15000,
  pairRetryDelayMs: 1000,
  pairMaxTries: 3,
  liveCloseTimeoutMs: 10000,
  liveSetupTimeoutMs: 15000,
  uploadIdleMs: 120000,
  uploadTotalMs: 7200000,
  drainPollMs: 12,
  transferDeadlineMs: 60000,
});

/** Relay ranking as the lifecycle uses it: the URLs of the relays that answered, best first. */
export type RelayRanker = (relays: { url: string; server_rtt_ms: number | null }[], factory: WebSocketFactory) => Promise<string[]>;

export interface OrvSocketSetup {
  /** Where the agent's credentials live; without one, the legacy single-agent keys in `ports`. */
  store?: AgentConnectionStore;
  /** Storage, files and host services; fresh memory ports by default. Without a `store` the legacy single-agent keys live here. */
  ports?: PlatformPorts;
  /** The WebSocket client; the platform's own by default. */
  WebSocket?: WebSocketFactory;
  clock?: Clock;
  /** Uniform random numbers in [0, 1): reconnect jitter and client ids. */
  random?: () => number;
  /** Cryptographic random bytes: nonce prefixes, hello nonces, private keys. */
  randomBytes?: RandomBytes;
  /** The AES-GCM that seals and opens large frames: the engine's own by default, null for none. */
  aesGcm?: EngineAesGcm | null;
  timings?: Partial<SocketTimings>;
  /** The files uploads read and downloads write; the ports' by default. */
  files?: FilePort;
  rankRelays?: RelayRanker;
  /** Runs a step after the current run of work (the live writer's drain). */
  defer?: (step: () => void) => void;
  log?: (...parts: unknown[]) => void;
}

/** Either a connection store itself (it has `load`) or a setup record. */
export type OrvSocketOptions = AgentConnectionStore | OrvSocketSetup;

export interface PendingPairing {
  privateKey: Uint8Array;
  spk: Uint8Array;
  cpk: Uint8Array;
}

/** What the socket needs of an upload waiting for the agent (the upload module fills these in). */
export interface PendingUploadEntry {
  resolveReady: () => void;
  resolveComplete: () => void;
  reject: (error: Error) => void;
}

/** What the socket needs of the download engine. */
export interface DownloadEngine {
  receive(frame: FrameOf<"file_begin" | "file_chunk" | "file_end" | "file_error">): Promise<void> | void;
  disconnect(): void;
}

/** Why a paired frame's device id is refused (the cause of the pairing's "protocol_error"). */
export const PAIRED_DEVICE_ID_FAILURES = ["Paired frame omitted device id", "Paired frame has an unsafe device id"] as const;

/** An error whose message is the code; the failure behind it, when given, is its cause. */
export function codeError(code: string, cause?: unknown): Error {
  return cause === undefined ? new Error(code) : new Error(code, { cause });
}

/** The error itself when it is one, else an error with the fallback code. */
export function asError(value: unknown, fallback: string): Error {
  return value instanceof Error ? value : new Error(fallback);
}
