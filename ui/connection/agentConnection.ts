// The connection to one agent as the state and app layers use it: its state and events, the
// connect/pair/forget steps, and the requests the screens send. `OrvSocket` implements it; tests
// give the pool and the controller their own stand-ins of this shape.
import type { AgentConnectionStore } from "./agents/agentIndex";
import type { ProgressCallback } from "./transfers/archiveTransfers";
import type { CacheTimerSnapshot } from "./protocol/cacheTimer";
import type { Clock } from "./platform/clock";
import type { ApprovalMode, CallerFields, FavoriteModel, FrameOf, WireAttachment } from "./protocol/frames";
import type { LiveClientFrame } from "./protocol/liveSchema";
import type { FilePort, PlatformPorts } from "./platform/platformPorts";
import type { ConnectionState, RttListener, SocketListener, Unsubscribe } from "./socketTypes";

export interface AgentConnection {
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

  // ---- conversation ----
  sendMessage(text: string, attachments?: WireAttachment[], attachmentIds?: string[], replyTo?: string, id?: string): string;
  sendText(text: string): string;
  sendCallback(data: string): void;
  sendLive(frame: LiveClientFrame): void;
  requestHistory(sessionKey?: string | null, beforeTs?: number | string | null, limit?: number): void;
  requestSessions(limit?: number): void;
  openSession(sessionKey: string): void;
  requestMessageStatus(ids: string[]): Promise<FrameOf<"msg_status_result">>;
  markPushRead(): void;

  // ---- files ----
  uploadLargeFile(path: string, name: string, mime: string, size: number, onPercent?: (percent: number) => void): Promise<string>;
  requestFile(attachmentId: string, onProgress?: ProgressCallback): Promise<string>;
  requestArchivePage(cursor?: string | null): Promise<FrameOf<"archive_list_result">>;

  // ---- tasks, channels, devices, model picker ----
  requestTasks(): string;
  requestChannels(): string;
  setChannelApprovalMode(mode: ApprovalMode): string;
  saveMailChannel(fields: CallerFields): string;
  testMailChannel(fields: CallerFields): string;
  removeChannel(id: string): string;
  startTelegramQrLogin(extra?: CallerFields): string;
  pollTelegramQrLogin(loginId: string): string;
  verifyTelegramLogin(fields: CallerFields): string;
  startWhatsAppPairing(fields: CallerFields): string;
  requestDevicesList(): void;
  revokeDevice(deviceId: string): void;
  sendPick(pickerId: string, value: string | null, provider?: string): void;
  setFavorites(models: FavoriteModel[]): void;
}
