// One WebSocket connection to one paired agent: handshake, end-to-end session, inbound frames,
// lifecycle (connect order, reconnects, keepalive, the move to the local network) and the live
// gate. Each concern is an object of `SocketCore`; this class adds the entry points callers use.
import type { AgentConnectionStore } from "./agentIndex";
import type { FrameOf } from "./frames";
import type { LiveClientFrame } from "./liveSchema";
import { connect, disconnectAndForget, maybeSwitchToLan, busy } from "./socketConnect";
import { SocketCore } from "./socketCore";
import { pairAgent } from "./socketPair";
import type { OrvSocketOptions, OrvSocketSetup } from "./socketTypes";

/** The device name of `connect` when none is given. */
export function defaultDeviceName(): string {
  return "Desktop";
}

function isConnectionStore(options: OrvSocketOptions): options is AgentConnectionStore {
  return typeof (options as AgentConnectionStore).load === "function";
}

export class OrvSocket extends SocketCore {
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
}
