// One WebSocket connection to one paired agent: handshake, end-to-end session, inbound frames,
// lifecycle (connect order, reconnects, keepalive, the move to the local network) and the live
// gate. Each concern is an object of `SocketCore`; this class adds the entry points callers use,
// the agent requests among them made from the request table (socket/socketRequests.ts).
import type { AgentConnection } from "./agentConnection";
import type { AgentConnectionStore } from "./agents/agentIndex";
import { sendCallbackOnce } from "./socket/callbackOnce";
import type { FrameOf } from "./protocol/frames";
import type { LiveClientFrame } from "./protocol/liveSchema";
import { busy, closeConnection, connect, disconnectAndForget, maybeSwitchToLan } from "./socket/socketConnect";
import { SocketCore } from "./socket/socketCore";
import type { ArchiveTransfers, ProgressCallback } from "./transfers/archiveTransfers";
import { cancelFile, createDownloadEngine, requestFile } from "./transfers/downloads";
import { pairAgent } from "./pairing/socketPair";
import { AGENT_REQUESTS, type AgentRequests } from "./socket/socketRequests";
import { installRequests } from "./socket/requestRunner";
import type { OrvSocketOptions, OrvSocketSetup } from "./socketTypes";
import { uploadLargeFile, waitForSocketDrain } from "./transfers/uploads";

/** The device name of `connect` when none is given. */
export function defaultDeviceName(): string {
  return "Desktop";
}

function isConnectionStore(options: OrvSocketOptions): options is AgentConnectionStore {
  return typeof (options as AgentConnectionStore).load === "function";
}

/** The connection's core with a method per entry of the request table. */
abstract class RequestingCore extends SocketCore {}
installRequests(RequestingCore.prototype, AGENT_REQUESTS);
const RequestingBase = RequestingCore as abstract new (setup: OrvSocketSetup) => SocketCore & AgentRequests;

export class OrvSocket extends RequestingBase implements AgentConnection {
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

  /** Delivers an approval answer, over a one-shot connection when this one is down. */
  sendCallbackOnce(data: string): Promise<void> {
    return sendCallbackOnce(this, data);
  }
}
