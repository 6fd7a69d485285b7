// The agent's end of an in-memory connection with session keys: seals what it sends and opens
// what the desktop wrote, with the test peer's Node-crypto envelope.
import { randomBytes } from "node:crypto";
import { base64UrlEncode } from "../../../ui/connection/protocol/base64";
import type { StoredConnection } from "../../../ui/connection/agents/agentIndex";
import { PeerOpener, PeerSealer, peerDirectionKeys } from "../../peer/crypto";
import { OrvSocket } from "../../../ui/connection/orvSocket";
import type { SocketEvent, SocketTimings } from "../../../ui/connection/socketTypes";
import type { FilePort } from "../../../ui/connection/platform/platformPorts";
import { MemoryConnectionStore } from "../../peer/harness";
import { FakeClock, FakeNetwork, flush, type FakeWebSocket } from "./fakeTransport";

export function e2eDevice(server: string, extra: Partial<StoredConnection> = {}): { stored: StoredConnection; key: Buffer } {
  const key = randomBytes(32);
  return { key, stored: { deviceId: "d1", deviceKey: base64UrlEncode(key), e2e: true, server, ...extra } };
}

export class SealedPeer {
  private readonly sealer: PeerSealer;
  private readonly opener: PeerOpener;
  private readonly decoded: { frame: Record<string, unknown>; sealed: boolean }[] = [];

  constructor(
    readonly ws: FakeWebSocket,
    key: Uint8Array,
    deviceId = "d1",
  ) {
    const keys = peerDirectionKeys(key, deviceId);
    this.sealer = new PeerSealer(keys.s2c, deviceId, "s2c");
    this.opener = new PeerOpener(keys.c2s, deviceId, "c2s");
  }

  /** Sends a frame, or a frame's JSON text as written, sealed. */
  sendSealed(frame: object | string): void {
    this.ws.receive(this.sealer.seal(frame));
  }

  sendPlain(frame: object): void {
    this.ws.receive(frame);
  }

  /** Every frame the desktop wrote after the hello, opened when sealed, in order. */
  written(): { frame: Record<string, unknown>; sealed: boolean }[] {
    const texts = this.ws.sent.slice(1);
    for (let index = this.decoded.length; index < texts.length; index += 1) {
      const frame = JSON.parse(texts[index] as string) as Record<string, unknown>;
      this.decoded.push(frame.t === "e" ? { frame: this.opener.open(frame), sealed: true } : { frame, sealed: false });
    }
    return this.decoded;
  }

  writtenTypes(): string[] {
    return this.written().map((entry) => String(entry.frame.t));
  }
}

export const RELAY = "wss://relay.example/ws?room=dev-d1";

/** A socket connected through the fake network to a sealed peer, with its events and clock. */
export async function connectSealed(
  options: {
    stored?: StoredConnection;
    key?: Buffer;
    welcome?: Record<string, unknown>;
    timings?: Partial<SocketTimings>;
    log?: (...parts: unknown[]) => void;
    files?: FilePort;
  } = {},
) {
  const device = options.stored && options.key ? { stored: options.stored, key: options.key } : e2eDevice(RELAY);
  const clock = new FakeClock();
  const network = new FakeNetwork();
  const store = new MemoryConnectionStore(device.stored);
  const deferred: (() => void)[] = [];
  const socket = new OrvSocket({
    store,
    WebSocket: network.factory,
    clock,
    log: options.log ?? (() => undefined),
    timings: options.timings,
    files: options.files,
    rankRelays: async (relays) => relays.map((relay) => relay.url),
    defer: (step) => deferred.push(step),
  });
  const events: SocketEvent[] = [];
  socket.subscribe((event) => events.push(event));
  const attempt = socket.connect("Orv Desktop");
  await flush();
  const ws = network.last;
  ws.open();
  const peer = new SealedPeer(ws, device.key);
  peer.sendSealed({ t: "welcome", device_id: "d1", features: ["live_v1"], ...options.welcome });
  await flush();
  await attempt;
  const runDeferred = () => {
    for (const step of deferred.splice(0)) step();
  };
  return { socket, store, ws, peer, events, clock, runDeferred };
}
