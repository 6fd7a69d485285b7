// One desktop session of the fake agent: one WebSocket from the first frame (pair or hello) to
// its close. Inbound envelopes are opened, plain frames on an encrypted session are noted as
// violations, pings, messages and rekey answers are handled, and every frame is kept for tests.
import { randomBytes } from "node:crypto";
import { WebSocket, type RawData } from "ws";
import {
  PeerOpener,
  PeerSealer,
  b64url,
  b64urlDecode,
  frameJson,
  generateX25519,
  peerDeviceKey,
  peerDirectionKeys,
  x25519Shared,
  type PeerEnvelope,
  type PeerKeyPair,
} from "./crypto";
import type { AgentBehaviour } from "./agent";
import { AgentChannels } from "./agentChannels";
import { AgentDevices } from "./agentDevices";
import { AgentRequests } from "./agentRequests";
import type { AgentConversations } from "./agentConversation";
import { AgentTransfers } from "./agentTransfers";
import { mediaSampleFrames } from "./agentMediaSamples";
import { ModelCatalogue } from "./modelCatalogue";
import { REKEY_REQUEST_FEATURE } from "../../ui/connection/protocol/protocolConstants";

export type Frame = { [member: string]: unknown };

/** What an agent answers besides the conversation, kept per agent across its sessions. */
export interface AgentServices {
  requests: AgentRequests;
  transfers: AgentTransfers;
  models: ModelCatalogue;
  /** The devices paired with the agent, as it lists and revokes them. */
  deviceList: AgentDevices;
  channels: AgentChannels;
  /** Sessions, history and scripted conversation; null keeps the plain ack and reply. */
  conversations: AgentConversations | null;
}

export interface ReceivedFrame {
  frame: Frame;
  sealed: boolean;
}

/** How to break the next sealed frame on purpose. */
export interface SealTampering {
  /** Use this counter instead of the next one (a replay when it was used before). */
  counter?: bigint;
  /** Use another 4-byte nonce prefix. */
  prefix?: Uint8Array;
  /** Flip a bit of the tag. */
  corruptTag?: boolean;
}

const ALWAYS_PLAIN = new Set(["ping", "pong"]);

function textOf(data: RawData): string {
  if (Array.isArray(data)) return Buffer.concat(data).toString("utf8");
  if (data instanceof ArrayBuffer) return Buffer.from(data).toString("utf8");
  return data.toString("utf8");
}

export class AgentSession {
  readonly socket: WebSocket;
  readonly received: ReceivedFrame[] = [];
  /** Frames the agent refused: unopenable envelopes and plain frames on an encrypted session. */
  readonly violations: string[] = [];
  readonly helloNames: string[] = [];
  readonly closed: Promise<{ code: number; reason: string }>;
  deviceId: string | null = null;
  welcomed = false;
  onFirstFrame: ((frame: Frame) => void) | null = null;
  /** Called with the new device key when a rekey completes. */
  onRekeyed: ((deviceKey: Buffer) => void) | null = null;
  private sealer: PeerSealer | null = null;
  private opener: PeerOpener | null = null;
  private plainOutbound = false;
  /** Frames sealed ahead and not yet sent, in counter order; frames sent meanwhile queue behind them. */
  private readonly sealedAhead: { text: string; ahead: boolean }[] = [];
  private pendingRekey: PeerKeyPair | null = null;
  private readonly waiters: { type: string; resolve: (frame: Frame) => void }[] = [];
  private readonly behaviour: AgentBehaviour;
  private readonly requests: AgentRequests;
  private readonly transfers: AgentTransfers;
  private readonly models: ModelCatalogue;
  private readonly deviceList: AgentDevices;
  private readonly channels: AgentChannels;
  private readonly conversations: AgentConversations | null;

  /** services: the agent's state shared by all its sessions (fresh ones for a lone session). */
  constructor(socket: WebSocket, behaviour: AgentBehaviour, services: Partial<AgentServices> = {}) {
    this.socket = socket;
    this.behaviour = behaviour;
    this.requests = services.requests ?? new AgentRequests();
    this.transfers = services.transfers ?? new AgentTransfers();
    this.models = services.models ?? new ModelCatalogue();
    this.deviceList = services.deviceList ?? new AgentDevices();
    this.channels = services.channels ?? new AgentChannels();
    this.conversations = services.conversations ?? null;
    this.closed = new Promise((resolve) => {
      socket.on("close", (code, reason) => resolve({ code, reason: reason.toString("utf8") }));
    });
    socket.on("error", () => undefined);
    socket.on("message", (data) => this.receive(textOf(data)));
  }

  get sealing(): boolean {
    return this.sealer !== null;
  }

  startSealing(deviceKey: Uint8Array, deviceId: string): void {
    const keys = peerDirectionKeys(deviceKey, deviceId);
    this.sealer = new PeerSealer(keys.s2c, deviceId, "s2c");
    this.opener = new PeerOpener(keys.c2s, deviceId, "c2s");
    this.plainOutbound = false;
  }

  /** Local-network plaintext agreed: frames go out plain, inbound may come either way. */
  stopSealingOutbound(): void {
    this.plainOutbound = true;
  }

  /** Sends sealed when the session has keys (and plaintext is not agreed), else plain. */
  send(frame: Frame): void {
    const text = this.wireText(frame);
    // behind frames sealed ahead: a counter must never go out before a lower one
    if (this.sealedAhead.length > 0) this.sealedAhead.push({ text, ahead: false });
    else this.sendRaw(text);
  }

  /**
   * Seals frames now that go out later through `releaseAhead`, as an agent that has its answer
   * ready before it streams it; a frame sent meanwhile waits until the last of them is out.
   */
  sealAhead(frames: Frame[]): void {
    for (const frame of frames) this.sealedAhead.push({ text: this.wireText(frame), ahead: true });
  }

  /** The frame as it goes on the wire: sealed when the session has keys (and plaintext is not agreed), else plain. */
  private wireText(frame: Frame): string {
    return this.sealer && !this.plainOutbound ? JSON.stringify(this.sealer.seal(frame)) : frameJson(frame);
  }

  /** Sends the next `count` frames sealed ahead, and with the last of them what queued behind. Returns how many are left. */
  releaseAhead(count: number): number {
    for (let sent = 0; sent < count && this.sealedAhead.length > 0; sent += 1) this.sendRaw(this.sealedAhead.shift()!.text);
    while (this.sealedAhead[0]?.ahead === false) this.sendRaw(this.sealedAhead.shift()!.text);
    return this.sealedAhead.filter((entry) => entry.ahead).length;
  }

  sendPlain(frame: Frame): void {
    this.sendRaw(frameJson(frame));
  }

  /** Sends a sealed frame broken as asked. */
  sendTampered(frame: Frame, tampering: SealTampering): void {
    if (!this.sealer) throw new Error("peer: no session keys");
    let envelope: PeerEnvelope;
    if (tampering.counter !== undefined || tampering.prefix) {
      envelope = this.sealer.sealAt(frame, tampering.counter ?? 0n, tampering.prefix ?? this.sealer.prefix);
    } else {
      envelope = this.sealer.seal(frame);
    }
    if (tampering.corruptTag) {
      const sealed = b64urlDecode(envelope.c);
      sealed[sealed.length - 1] = (sealed[sealed.length - 1] as number) ^ 1;
      envelope = { ...envelope, c: b64url(sealed) };
    }
    this.sendRaw(JSON.stringify(envelope));
  }

  sendRaw(text: string): void {
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(text);
  }

  closeWith(code: number, reason = ""): void {
    this.socket.close(code, reason);
  }

  /** Starts a rekey: the agent's fresh public key goes out sealed; the desktop's answer switches the keys. */
  rekey(): Promise<Frame> {
    if (!this.sealer || !this.deviceId) throw new Error("peer: rekey without session keys");
    const keys = generateX25519();
    const answered = this.waitFor("rekey");
    this.send({ t: "rekey", spk: b64url(keys.publicKey) });
    this.pendingRekey = keys;
    return answered;
  }

  /** An error frame answering the request `req` (sealed when the session is). */
  sendError(req: string, code: string, message = ""): void {
    this.send({ t: "error", req, code, message });
  }

  /** The next frame of the type received from now on. */
  waitFor(type: string): Promise<Frame> {
    return new Promise((resolve) => this.waiters.push({ type, resolve }));
  }

  /** Frames of one type received so far. */
  framesOf(type: string): Frame[] {
    return this.received.filter((entry) => entry.frame.t === type).map((entry) => entry.frame);
  }

  private receive(text: string): void {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      this.violations.push("not JSON");
      return;
    }
    if (typeof value !== "object" || value === null || Array.isArray(value)) {
      this.violations.push("not a JSON object");
      return;
    }
    const parsed = value as Frame;
    if (this.onFirstFrame) {
      const first = this.onFirstFrame;
      this.onFirstFrame = null;
      this.record(parsed, false);
      first(parsed);
      return;
    }
    let frame = parsed;
    const sealed = parsed.t === "e";
    if (sealed) {
      if (!this.opener) {
        this.violations.push("envelope before keys");
        return;
      }
      try {
        frame = this.opener.open(parsed);
      } catch (error) {
        this.violations.push(`cannot open: ${(error as Error).message}`);
        return;
      }
    } else if (this.opener && !this.plainOutbound && !ALWAYS_PLAIN.has(String(parsed.t))) {
      this.violations.push(`plain ${String(parsed.t)} on an encrypted session`);
    }
    if (frame.t === "rekey" && this.pendingRekey && this.deviceId) this.finishRekey(frame);
    this.record(frame, sealed);
    this.respond(frame);
  }

  private finishRekey(answer: Frame): void {
    const keys = this.pendingRekey as PeerKeyPair;
    this.pendingRekey = null;
    const cpk = b64urlDecode(String(answer.cpk), 32);
    const deviceKey = peerDeviceKey(x25519Shared(keys.privateKey, cpk), keys.publicKey, cpk);
    this.startSealing(deviceKey, this.deviceId as string);
    this.onRekeyed?.(deviceKey);
  }

  private record(frame: Frame, sealed: boolean): void {
    // Upload data is checked and hashed by the transfers; the record keeps only its length.
    const kept = frame.t === "upload_chunk" && typeof frame.data_b64 === "string" ? { ...frame, data_b64: `<${frame.data_b64.length} chars>` } : frame;
    this.received.push({ frame: kept, sealed });
    for (let index = 0; index < this.waiters.length;) {
      const waiter = this.waiters[index] as { type: string; resolve: (frame: Frame) => void };
      if (waiter.type === frame.t) {
        this.waiters.splice(index, 1);
        waiter.resolve(frame);
      } else {
        index += 1;
      }
    }
  }

  private respond(frame: Frame): void {
    const behaviour = this.behaviour;
    if (frame.t === "ping" && behaviour.answerPings) {
      const pong = () => this.sendPlain({ t: "pong" });
      if (behaviour.pongDelayMs > 0) setTimeout(pong, behaviour.pongDelayMs);
      else pong();
      return;
    }
    if (frame.t === "rekey_request" && behaviour.features.includes(REKEY_REQUEST_FEATURE) && this.sealer) {
      void this.rekey();
      return;
    }
    if (this.transfers.handle(frame, { send: (out) => this.send(out), pauseReading: () => this.socket.pause() })) return;
    const answer = this.requests.answer(frame) ?? this.deviceList.answer(frame, this.deviceId) ?? this.channels.answer(frame);
    if (answer) {
      this.send(answer);
      return;
    }
    const media = frame.t === "msg" ? mediaSampleFrames(String(frame.text ?? "")) : [];
    // after this frame's own answers (the ack, the reply)
    if (media.length > 0) queueMicrotask(() => media.forEach((out) => this.send(out)));
    const modelAnswers = this.models.answer(frame);
    if (this.conversations && frame.t === "msg" && modelAnswers.length > 0) {
      // "/model" and "/reasoning" are commands, not words of the conversation: acked and answered only.
      this.send({ t: "ack", id: String(frame.id) });
      modelAnswers.forEach((answer) => this.send(answer));
      return;
    }
    if (this.conversations?.handle(frame, this)) return;
    if (frame.t === "msg" && typeof frame.id === "string") {
      this.requests.noteMessage(frame.id);
      this.send({ t: "ack", id: frame.id });
      const reply = behaviour.reply?.(String(frame.text ?? ""));
      if (reply) {
        this.send({ t: "msg", id: `db-main-${randomBytes(3).toString("hex")}`, role: "assistant", text: reply, ts: Date.now() / 1000 });
      }
    }
    for (const answer of modelAnswers) this.send(answer);
  }
}
