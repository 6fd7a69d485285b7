// One WebSocket connection to one paired agent: handshake, end-to-end session, inbound frames,
// lifecycle (connect order, reconnects, keepalive, the move to the local network) and the live
// gate. Each concern is an object of `SocketCore`; this class adds the entry points callers use.
import type { AgentConnection } from "./agentConnection";
import type { AgentConnectionStore } from "./agents/agentIndex";
import { sendCallbackOnce } from "./socket/callbackOnce";
import type { ApprovalMode, CallerFields, FavoriteModel, FrameOf, TaskAction, WireAttachment } from "./protocol/frames";
import type { LiveClientFrame } from "./protocol/liveSchema";
import { busy, closeConnection, connect, disconnectAndForget, maybeSwitchToLan } from "./socket/socketConnect";
import { SocketCore } from "./socket/socketCore";
import type { ArchiveTransfers, ProgressCallback } from "./transfers/archiveTransfers";
import { cancelFile, createDownloadEngine, requestFile } from "./transfers/downloads";
import { pairAgent } from "./pairing/socketPair";
import * as requests from "./socket/socketRequests";
import type { OrvSocketOptions, OrvSocketSetup } from "./socketTypes";
import { uploadLargeFile, waitForSocketDrain } from "./transfers/uploads";
import { prepareBackgroundMedia, requestArchivePage, requestMessageStatus } from "./socket/waitingRequests";

/** The device name of `connect` when none is given. */
export function defaultDeviceName(): string {
  return "Desktop";
}

function isConnectionStore(options: OrvSocketOptions): options is AgentConnectionStore {
  return typeof (options as AgentConnectionStore).load === "function";
}

export class OrvSocket extends SocketCore implements AgentConnection {
  /** The downloads of archived attachments, made on the first request. */
  private downloads: ArchiveTransfers | null = null;

  constructor(options: OrvSocketOptions = {}) {
    if (options === null || typeof options !== "object") throw new TypeError("options must be a store or a record");
    const setup: OrvSocketSetup = isConnectionStore(options) ? { store: options } : options;
    super(setup);
  }

  pair(url: string, ticket: string, deviceName: string, room?: string, spk?: string): Promise<FrameOf<"welcome">> {
    return pairAgent(this, url, ticket, deviceName, room, spk);
  }

  connect(deviceName: string = defaultDeviceName()): Promise<FrameOf<"welcome">> {
    return connect(this, deviceName);
  }

  disconnectAndForget(): Promise<void> {
    return disconnectAndForget(this);
  }

  /** Closes the connection and keeps it closed (no reconnect); the stored agent stays as it is. */
  close(): void {
    closeConnection(this);
  }

  maybeSwitchToLan(): Promise<void> {
    return maybeSwitchToLan(this);
  }

  /** Busy: an upload waits, a download runs, a live call is active or the WebSocket still buffers. */
  get busy(): boolean {
    return busy(this);
  }

  get liveActive(): boolean {
    return this.live.active;
  }

  get liveReconnecting(): boolean {
    return this.live.reconnecting;
  }

  sendLive(frame: LiveClientFrame): void {
    this.live.send(frame);
  }

  /** Resolves when no live call runs; a bulk transfer waits here while one does. */
  waitForLiveEnd(): Promise<void> {
    return this.live.waitForEnd();
  }

  // ---- files ----

  /** Streams `size` bytes of a file to the agent; resolves with the upload id for `attachment_ids`. */
  uploadLargeFile(path: string, name: string, mime: string, size: number, onPercent?: (percent: number) => void): Promise<string> {
    return uploadLargeFile(this, path, name, mime, size, onPercent);
  }

  waitForSocketDrain(): Promise<void> {
    return waitForSocketDrain(this);
  }

  /** Fails every pending upload with the error. */
  rejectUploads(error: Error): void {
    this.transfers.rejectUploads(error);
  }

  /** Downloads an archived attachment; resolves with its path relative to the data folder. */
  requestFile(attachmentId: string, onProgress?: ProgressCallback): Promise<string> {
    this.downloads ??= createDownloadEngine(this);
    return requestFile(this, this.downloads, attachmentId, onProgress);
  }

  /** Cancels the attachment's download; nothing when no download was ever requested. */
  cancelFile(attachmentId: string): Promise<void> {
    return this.downloads === null ? Promise.resolve() : cancelFile(this, this.downloads, attachmentId);
  }

  // ---- conversation ----

  /** Sends a message (trimmed text, inline attachments, uploaded ids) and returns its id. */
  sendMessage(text: string, attachments?: WireAttachment[], attachmentIds?: string[], replyTo?: string, id?: string): string {
    return requests.sendMessage(this, { text, attachments, attachmentIds, replyTo, id });
  }

  sendText(text: string): string {
    return requests.sendMessage(this, { text });
  }

  sendVoice(base64: string, durationMs: number): string {
    return requests.sendVoice(this, base64, durationMs);
  }

  sendCallback(data: string): void {
    requests.sendCallback(this, data);
  }

  /** Delivers an approval answer, over a one-shot connection when this one is down. */
  sendCallbackOnce(data: string): Promise<void> {
    return sendCallbackOnce(this, data);
  }

  requestHistory(sessionKey: string | null = null, beforeTs: number | string | null = null, limit?: number): void {
    requests.requestHistory(this, sessionKey, beforeTs, limit);
  }

  requestSessions(limit?: number): void {
    requests.requestSessions(this, limit);
  }

  openSession(sessionKey: string): void {
    requests.openSession(this, sessionKey);
  }

  searchMessages(q: string, limit?: number): void {
    requests.searchMessages(this, q, limit);
  }

  requestArchivePage(cursor: string | null = null): Promise<FrameOf<"archive_list_result">> {
    return requestArchivePage(this, cursor);
  }

  requestMessageStatus(ids: string[]): Promise<FrameOf<"msg_status_result">> {
    return requestMessageStatus(this, ids);
  }

  prepareBackgroundMedia(id: string, manifest: unknown): Promise<FrameOf<"media_prepared">> {
    return prepareBackgroundMedia(this, id, manifest);
  }

  setVoice(id: string): void {
    requests.setVoice(this, id);
  }

  previewVoice(id: string): void {
    requests.previewVoice(this, id);
  }

  // ---- tasks ----

  requestTasks(): string {
    return requests.requestTasks(this);
  }

  sendTaskAction(action: TaskAction, targetId: string): string {
    return requests.sendTaskAction(this, action, targetId);
  }

  // ---- channels ----

  requestChannels(): string {
    return requests.requestChannels(this);
  }

  setChannelApprovalMode(mode: ApprovalMode): string {
    return requests.setChannelApprovalMode(this, mode);
  }

  /** Fails with "insecure_transport" unless the password travels sealed or over TLS. */
  saveMailChannel(fields: CallerFields): string {
    return requests.sendChannelForm(this, "channel_mail_save", fields);
  }

  testMailChannel(fields: CallerFields): string {
    return requests.sendChannelForm(this, "channel_mail_test", fields);
  }

  removeChannel(id: string): string {
    return requests.removeChannel(this, id);
  }

  startTelegramQrLogin(extra: CallerFields = {}): string {
    return requests.sendChannelForm(this, "channel_tg_qr_start", extra);
  }

  pollTelegramQrLogin(loginId: string): string {
    return requests.pollTelegramQrLogin(this, loginId);
  }

  startTelegramLogin(fields: CallerFields): string {
    return requests.sendChannelForm(this, "channel_tg_start", fields);
  }

  /** Fails with "insecure_transport" unless the password travels sealed or over TLS. */
  verifyTelegramLogin(fields: CallerFields): string {
    return requests.sendChannelForm(this, "channel_tg_verify", fields);
  }

  testTelegramChannel(id: string): string {
    return requests.testTelegramChannel(this, id);
  }

  startWhatsAppPairing(fields: CallerFields): string {
    return requests.sendChannelForm(this, "channel_wa_start", fields);
  }

  pollWhatsAppStatus(id?: string): string {
    return requests.pollWhatsAppStatus(this, id);
  }

  requestTransferTicket(): void {
    requests.requestTransferTicket(this);
  }

  // ---- devices, model picker, push ----

  requestDevicesList(): void {
    requests.requestDevicesList(this);
  }

  revokeDevice(deviceId: string): void {
    requests.revokeDevice(this, deviceId);
  }

  sendPick(pickerId: string, value: string | null, provider?: string): void {
    requests.sendPick(this, pickerId, value, provider);
  }

  setFavorites(models: FavoriteModel[]): void {
    requests.setFavorites(this, models);
  }

  sendPushToken(token: string): void {
    requests.sendPushToken(this, token);
  }

  sendPushPrefs(prefs: CallerFields): void {
    requests.sendPushPrefs(this, prefs);
  }

  markPushRead(): void {
    requests.markPushRead(this);
  }
}
