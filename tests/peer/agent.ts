// A fake agent: pairs desktops (version 1 and 2), greets them (hello v1 with the end-to-end upgrade,
// hello v2 with its MAC checked), seals its frames with the Node-crypto side of the envelope, answers
// pings and messages, rekeys on request and can misbehave on purpose. It serves rooms on a relay
// (one idle connection per room, one frontend session per connection) and a direct WebSocket server.
import { randomBytes } from "node:crypto";
import type { AddressInfo } from "node:net";
import { WebSocket, WebSocketServer } from "ws";
import { b64url, b64urlDecode, generateX25519, peerDeviceKey, peerDirectionKeys, verifyHelloV2, x25519Shared, type PeerKeyPair } from "./crypto";
import { AgentChannels } from "./agentChannels";
import { AgentConversations } from "./agentConversation";
import { AgentDevices } from "./agentDevices";
import { AgentRequests } from "./agentRequests";
import { AgentTransfers } from "./agentTransfers";
import { AgentSession, type Frame } from "./agentSession";
import { ModelCatalogue } from "./modelCatalogue";

export type { Frame } from "./agentSession";
export { AgentSession } from "./agentSession";

/** The ticket alphabet: capitals without I, L and O, digits 2 to 9. */
const TICKET_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

export interface PeerDevice {
  deviceId: string;
  deviceKey: Buffer;
  e2e: boolean;
  name: string;
}

export interface AgentBehaviour {
  agentName: string;
  features: string[];
  /** Announced in the welcome. */
  relays?: { url: string; server_rtt_ms: number | null }[];
  localServer?: string;
  relayServer?: string;
  /** Agree to local-network plaintext when a hello asks for it. */
  allowLanPlaintext: boolean;
  /** Answer an upgrading version 1 hello with a sealed welcome carrying "e2e". */
  upgradeV1: boolean;
  answerPings: boolean;
  pongDelayMs: number;
  /** Text of the agent's reply to every message (none when null). */
  reply: ((text: string) => string | null) | null;
  // misbehaviour switches
  /** Refuse every hello with this error code (plain). */
  refuseHello: string | null;
  /** Echo a wrong cpk in the version 2 paired frame. */
  wrongPairedEcho: boolean;
  /** Leave device_key out of a version 1 paired frame. */
  omitDeviceKey: boolean;
  /** Send the welcome of an encrypted session plain. */
  plainWelcome: boolean;
  /** Name new devices with this id instead of a fresh one. */
  pairedDeviceId: string | null;
}

export const DEFAULT_BEHAVIOUR: AgentBehaviour = {
  agentName: "Peer",
  features: ["history", "live_v1", "outbox_v1"],
  allowLanPlaintext: true,
  upgradeV1: true,
  answerPings: true,
  pongDelayMs: 0,
  reply: null,
  refuseHello: null,
  wrongPairedEcho: false,
  omitDeviceKey: false,
  plainWelcome: false,
  pairedDeviceId: null,
};

interface PairingTicket {
  keys: PeerKeyPair | null;
  /** Relay base URL the ticket was issued on; its device room is served there after pairing. */
  relay: string | null;
}

export class FakeAgent {
  behaviour: AgentBehaviour;
  readonly devices = new Map<string, PeerDevice>();
  readonly sessions: AgentSession[] = [];
  /** Answers to the desktop's requests (archive list, message status, media, callbacks). */
  readonly requests = new AgentRequests();
  /** Uploads taken, files served, live calls answered. */
  readonly transfers = new AgentTransfers();
  /** The models offered, the current one and the favourites, shared by every session. */
  readonly models = new ModelCatalogue();
  /** The paired-device list it answers and the revokes it took. */
  readonly deviceList = new AgentDevices((deviceId) => this.devices.get(deviceId)?.name);
  /** Mailboxes, Telegram, WhatsApp and the approval mode, scriptable by tests. */
  readonly channels = new AgentChannels();
  /** Sessions, history and scripted conversation; off (plain ack and reply) until `enableConversations`. */
  conversations: AgentConversations | null = null;
  private readonly tickets = new Map<string, PairingTicket>();
  private readonly rooms = new Map<string, { relay: string; spare: WebSocket | null }>();
  private readonly sessionWaiters: ((session: AgentSession) => void)[] = [];
  /** Told of every completed pairing (the hand-run peer prints a fresh link then). */
  onPaired: ((device: PeerDevice) => void) | null = null;
  private direct: WebSocketServer | null = null;
  private stopped = false;

  constructor(behaviour: Partial<AgentBehaviour> = {}) {
    this.behaviour = { ...DEFAULT_BEHAVIOUR, ...behaviour };
  }

  /** Turns on the conversation model (history, sessions, "/new", deduplication, scripting). */
  enableConversations(): AgentConversations {
    this.conversations ??= new AgentConversations(
      this.requests,
      () => this.behaviour,
      (deviceId) => this.liveSession(deviceId),
    );
    return this.conversations;
  }

  /** The newest welcomed, open connection of a device. */
  liveSession(deviceId: string): AgentSession | undefined {
    return [...this.sessions].reverse().find((s) => s.deviceId === deviceId && s.welcomed && s.socket.readyState === WebSocket.OPEN);
  }

  /** A fresh 8-character ticket; with v2 the agent's public key (spk) goes with it. */
  createTicket(options: { v2?: boolean; relay?: string } = {}): { ticket: string; spk?: string } {
    let ticket = "";
    for (const byte of randomBytes(8)) ticket += TICKET_ALPHABET[byte % TICKET_ALPHABET.length];
    const keys = options.v2 === false ? null : generateX25519();
    this.tickets.set(ticket, { keys, relay: options.relay ?? null });
    if (options.relay) this.serveRoom(options.relay, `pair-${ticket}`);
    return keys ? { ticket, spk: b64url(keys.publicKey) } : { ticket };
  }

  /** Registers a device as if it had paired before. */
  addDevice(device: Partial<PeerDevice> & { e2e: boolean }): PeerDevice {
    const full: PeerDevice = {
      deviceId: device.deviceId ?? `d${randomBytes(6).toString("hex")}`,
      deviceKey: device.deviceKey ?? randomBytes(32),
      e2e: device.e2e,
      name: device.name ?? "Desktop",
    };
    this.devices.set(full.deviceId, full);
    return full;
  }

  /** Keeps one idle agent connection waiting in the relay room. */
  serveRoom(relayBase: string, room: string): void {
    if (this.rooms.has(room)) return;
    this.rooms.set(room, { relay: relayBase, spare: null });
    this.openSpare(room);
  }

  /** Starts the direct (local-network) server; resolves with its ws:// URL. */
  async listenDirect(port = 0): Promise<string> {
    const server = new WebSocketServer({ host: "127.0.0.1", port });
    await new Promise<void>((resolve, reject) => {
      server.once("listening", resolve);
      server.once("error", reject);
    });
    server.on("connection", (socket) => this.attach(socket, null));
    this.direct = server;
    return `ws://127.0.0.1:${(server.address() as AddressInfo).port}`;
  }

  /** The next session that receives its first frame (or the one that already did, when `after` is given). */
  nextSession(): Promise<AgentSession> {
    return new Promise((resolve) => this.sessionWaiters.push(resolve));
  }

  get lastSession(): AgentSession | undefined {
    return this.sessions[this.sessions.length - 1];
  }

  async stop(): Promise<void> {
    this.stopped = true;
    this.transfers.live.dispose();
    this.conversations?.streaming?.dispose();
    for (const room of this.rooms.values()) room.spare?.terminate();
    for (const session of this.sessions) session.socket.terminate();
    if (this.direct) {
      const direct = this.direct;
      for (const client of direct.clients) client.terminate();
      await new Promise<void>((resolve) => direct.close(() => resolve()));
    }
  }

  private openSpare(name: string): void {
    const room = this.rooms.get(name);
    if (!room || this.stopped) return;
    const url = new URL(room.relay);
    url.searchParams.set("room", name);
    url.searchParams.set("role", "agent");
    const socket = new WebSocket(url.toString());
    room.spare = socket;
    socket.on("error", () => undefined);
    socket.on("close", () => {
      if (room.spare === socket) room.spare = null;
      if (!this.stopped) setTimeout(() => this.openSpare(name), 5);
    });
    this.attach(socket, room.relay);
    socket.once("message", () => {
      // this connection now carries a session; keep another one waiting
      if (room.spare === socket) room.spare = null;
      if (!this.stopped) this.openSpareIfIdle(name);
    });
  }

  private openSpareIfIdle(name: string): void {
    const room = this.rooms.get(name);
    if (room && !room.spare) this.openSpare(name);
  }

  private attach(socket: WebSocket, relay: string | null): void {
    const session = new AgentSession(socket, this.behaviour, this);
    session.onRekeyed = (deviceKey) => {
      const device = session.deviceId ? this.devices.get(session.deviceId) : undefined;
      if (!device) return;
      device.deviceKey = deviceKey;
      device.e2e = true;
    };
    session.onFirstFrame = (frame) => {
      this.sessions.push(session);
      for (const waiter of this.sessionWaiters.splice(0)) waiter(session);
      this.greet(session, frame, relay);
    };
  }

  private greet(session: AgentSession, frame: Frame, relay: string | null): void {
    if (frame.t === "pair") this.pair(session, frame, relay);
    else if (frame.t === "hello") this.hello(session, frame);
    else session.closeWith(4003, "bad_first_frame");
  }

  private pair(session: AgentSession, frame: Frame, relay: string | null): void {
    const ticketText = typeof frame.ticket === "string" ? frame.ticket : "";
    const ticket = this.tickets.get(ticketText);
    if (!ticket) {
      session.sendPlain({ t: "error", code: "bad_ticket", message: "unknown ticket" });
      return;
    }
    this.tickets.delete(ticketText);
    const chosenId = this.behaviour.pairedDeviceId;
    const device = this.addDevice({ e2e: false, name: String(frame.device_name ?? ""), ...(chosenId !== null && { deviceId: chosenId }) });
    const behaviour = this.behaviour;
    if (frame.v === 2 && typeof frame.cpk === "string") {
      if (!ticket.keys) {
        session.sendPlain({ t: "error", code: "pairing_v2_unsupported" });
        return;
      }
      const cpk = b64urlDecode(frame.cpk, 32);
      device.deviceKey = peerDeviceKey(x25519Shared(ticket.keys.privateKey, cpk), ticket.keys.publicKey, cpk);
      device.e2e = true;
      const echo = behaviour.wrongPairedEcho ? b64url(randomBytes(32)) : frame.cpk;
      session.sendPlain({ t: "paired", device_id: device.deviceId, spk: b64url(ticket.keys.publicKey), cpk: echo });
      session.deviceId = device.deviceId;
      session.startSealing(device.deviceKey, device.deviceId);
    } else {
      const paired: Frame = { t: "paired", device_id: device.deviceId };
      if (!behaviour.omitDeviceKey) paired.device_key = b64url(device.deviceKey);
      session.sendPlain(paired);
      session.deviceId = device.deviceId;
    }
    if (relay) this.serveRoom(relay, `dev-${device.deviceId}`);
    this.sendWelcome(session, device, false);
    this.onPaired?.(device);
  }

  private hello(session: AgentSession, frame: Frame): void {
    const behaviour = this.behaviour;
    if (behaviour.refuseHello) {
      session.sendPlain({ t: "error", code: behaviour.refuseHello, message: "refused" });
      return;
    }
    if (frame.v === 2) {
      const device = typeof frame.device_id === "string" ? this.devices.get(frame.device_id) : undefined;
      if (!device || !device.e2e || !verifyHelloV2(frame, device.deviceKey)) {
        session.sendPlain({ t: "error", code: "unauthorized", message: "bad hello" });
        return;
      }
      session.deviceId = device.deviceId;
      session.helloNames.push(String(frame.device_name ?? ""));
      session.startSealing(device.deviceKey, device.deviceId);
      const lan = frame.lan_plaintext === true && behaviour.allowLanPlaintext;
      this.sendWelcome(session, device, lan);
      if (lan) session.stopSealingOutbound();
      return;
    }
    const deviceKey = typeof frame.device_key === "string" ? frame.device_key : "";
    const device = [...this.devices.values()].find((entry) => b64url(entry.deviceKey) === deviceKey);
    if (!device) {
      session.sendPlain({ t: "error", code: "unauthorized", message: "unknown device" });
      return;
    }
    session.deviceId = device.deviceId;
    if (frame.upgrade_e2e === true && behaviour.upgradeV1) {
      session.startSealing(device.deviceKey, device.deviceId);
      device.e2e = true;
      this.sendWelcome(session, device, false, ["e2e"]);
    } else {
      this.sendWelcome(session, device, false);
    }
  }

  private sendWelcome(session: AgentSession, device: PeerDevice, lanPlaintext: boolean, extraFeatures: string[] = []): void {
    const behaviour = this.behaviour;
    const welcome: Frame = {
      t: "welcome",
      device_id: device.deviceId,
      agent_name: behaviour.agentName,
      features: [...behaviour.features, ...extraFeatures],
      session_key: "main",
    };
    if (behaviour.relays) welcome.relays = behaviour.relays;
    if (behaviour.localServer) welcome.local_server = behaviour.localServer;
    if (behaviour.relayServer) welcome.relay_server = behaviour.relayServer;
    if (lanPlaintext) welcome.lan_plaintext = true;
    if (behaviour.plainWelcome) session.sendPlain(welcome);
    else session.send(welcome);
    session.welcomed = true;
    this.conversations?.welcomed(session);
  }

  /** The agent's view of a device's current key (after rekeys). */
  deviceKeyOf(deviceId: string): Buffer | undefined {
    return this.devices.get(deviceId)?.deviceKey;
  }

  /** Keys of a device for a test that checks what the desktop derived. */
  directionKeysOf(deviceId: string) {
    const device = this.devices.get(deviceId);
    return device ? peerDirectionKeys(device.deviceKey, deviceId) : undefined;
  }
}
