// The connection to one agent as the state and app layers use it: its state and events, the
// connect/pair/forget steps, and the requests the screens send (one method per entry of the request
// table, socket/socketRequests.ts). `OrvSocket` implements it; tests give the pool and the
// controller their own stand-ins of this shape.
import type { AgentConnectionStore } from "./agents/agentIndex";
import type { ProgressCallback } from "./transfers/archiveTransfers";
import type { CacheTimerSnapshot } from "./protocol/cacheTimer";
import type { Clock } from "./platform/clock";
import type { FrameOf } from "./protocol/frames";
import type { LiveClientFrame } from "./protocol/liveSchema";
import type { FilePort, PlatformPorts } from "./platform/platformPorts";
import type { AgentRequests } from "./socket/socketRequests";
import type { ConnectionState, RttListener, SocketListener, Unsubscribe } from "./socketTypes";

export interface AgentConnection extends AgentRequests {
  readonly store: AgentConnectionStore;
  readonly ports: PlatformPorts;
  readonly files: FilePort;
  readonly clock: Clock;

  // ---- state and events ----
  subscribe(listener: SocketListener): Unsubscribe;
  subscribeRtt(listener: RttListener): Unsubscribe;
  getState(): ConnectionState;
  getActiveServer(): string;
  getCacheTimerSnapshot(): CacheTimerSnapshot | null;

  // ---- lifecycle ----
  pair(url: string, ticket: string, deviceName: string, room?: string, spk?: string): Promise<FrameOf<"welcome">>;
  connect(deviceName?: string): Promise<FrameOf<"welcome">>;
  disconnectAndForget(): Promise<void>;
  close(): void;

  // ---- the live call and files; the agent requests come from the request table ----
  sendLive(frame: LiveClientFrame): void;
  uploadLargeFile(path: string, name: string, mime: string, size: number, onPercent?: (percent: number) => void): Promise<string>;
  requestFile(attachmentId: string, onProgress?: ProgressCallback): Promise<string>;
}
