// Delivers one approval answer even when the agent's connection is down: over the connection when
// it is up, else over a short-lived connection of its own that says hello with "callback_only",
// waits for the welcome, sends the "cb" and ends at the agent's "cb_ack". The local server is
// tried first, then the stored server.
import type { StoredConnection } from "../agents/agentIndex";
import { base64UrlDecode, base64UrlEncode } from "../protocol/base64";
import { detachAndClose } from "../platform/detachSocket";
import {
  FrameDecryptor,
  FrameEncryptor,
  HELLO_NONCE_BYTES,
  NONCE_PREFIX_BYTES,
  deriveDeviceKey,
  deriveDirectionKeys,
  helloV2Mac,
  x25519PublicKey,
  x25519SharedSecret,
} from "../crypto/envelope";
import { callbackFrame, encodeFrame, helloFrame, helloV2Frame, validateFrame } from "../protocol/frameCodec";
import { DroppedFrame } from "../protocol/inboundFrames";
import type { ClientFrame, FrameOf, InboundFrame } from "../protocol/frames";
import { isRecord } from "../protocol/isRecord";
import { CLIENT_APP_VERSION } from "../protocol/protocolConstants";
import { offersLanPlaintext, relayFrontendUrl } from "../agents/serverUrls";
import type { SocketCore } from "./socketCore";
import { MAX_INBOUND_FRAME_CHARS } from "./socketSession";
import { codeError } from "../socketTypes";
import type { WebSocketLike } from "../platform/webSocket";

export const LOCAL_CALLBACK_LIMIT_MS = 1800;
export const SERVER_CALLBACK_LIMIT_MS = 8000;
const CALLBACK_DATA = /^appr:[0-9a-f]{12}:(once|deny)$/;
const DEVICE_KEY_BYTES = 32;
const CALLBACK_DEVICE_NAME = "Desktop";
/** Frames an end-to-end attempt takes plain: keepalive and errors. */
const PLAIN_ON_E2E = new Set(["ping", "pong", "error"]);

/** Sends the approval answer "appr:<12 hex>:once|deny" over the connection or a one-shot one. */
export async function sendCallbackOnce(s: SocketCore, data: string): Promise<void> {
  if (typeof data !== "string" || !CALLBACK_DATA.test(data)) throw codeError("invalid_callback");
  if (s.getState() === "connected") {
    try {
      s.send(callbackFrame(data));
      return;
    } catch {
      // the connection could not take it: deliver it over a connection of its own
    }
  }
  const stored = await s.getStoredConnection();
  if (!stored) throw codeError("pairing_required");
  if (stored.localServer) {
    try {
      await new CallbackAttempt(s, stored, stored.localServer, data).run(LOCAL_CALLBACK_LIMIT_MS);
      return;
    } catch {
      // the local server is not there; the stored server decides
    }
  }
  await new CallbackAttempt(s, stored, stored.server, data).run(SERVER_CALLBACK_LIMIT_MS);
}

/** One connection that carries one callback; it settles once and always closes its WebSocket. */
class CallbackAttempt {
  private encryptor: FrameEncryptor;
  private decryptor: FrameDecryptor;
  private readonly lanOffered: boolean;
  private lanAccepted = false;
  private ws: WebSocketLike | null = null;
  private finish: ((error: Error | null) => void) | null = null;

  constructor(
    private readonly s: SocketCore,
    private readonly stored: StoredConnection,
    private readonly url: string,
    private readonly data: string,
  ) {
    const key = base64UrlDecode(stored.deviceKey, DEVICE_KEY_BYTES);
    [this.encryptor, this.decryptor] = this.sessionKeys(key);
    key.fill(0);
    this.lanOffered = stored.e2e && offersLanPlaintext(url);
  }

  run(limitMs: number): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      const timer = this.s.clock.setTimeout(() => this.finish?.(codeError("callback_timeout")), limitMs);
      this.finish = (error) => {
        this.finish = null;
        this.s.clock.clearTimeout(timer);
        const ws = this.ws;
        this.ws = null;
        if (ws) detachAndClose(ws);
        if (error) reject(error);
        else resolve();
      };
      let ws: WebSocketLike;
      try {
        ws = this.s.WS(relayFrontendUrl(this.url));
      } catch (error) {
        this.finish(error instanceof Error ? error : codeError("callback_connection_failed"));
        return;
      }
      this.ws = ws;
      ws.onopen = () => this.sendHello();
      ws.onmessage = (event) => void this.receive(event.data);
      ws.onerror = () => this.finish?.(codeError("callback_connection_failed"));
      ws.onclose = () => this.finish?.(codeError("callback_closed"));
    });
  }

  private sessionKeys(deviceKey: Uint8Array): [FrameEncryptor, FrameDecryptor] {
    const deviceId = this.stored.deviceId;
    const keys = deriveDirectionKeys(deviceKey, deviceId);
    const pair: [FrameEncryptor, FrameDecryptor] = [
      new FrameEncryptor(keys.c2s, deviceId, "c2s", this.s.randomBytes(NONCE_PREFIX_BYTES)),
      new FrameDecryptor(keys.s2c, deviceId, "s2c"),
    ];
    keys.c2s.fill(0);
    keys.s2c.fill(0);
    keys.auth.fill(0);
    return pair;
  }

  private sendHello(): void {
    const { stored } = this;
    if (stored.e2e) {
      const key = base64UrlDecode(stored.deviceKey, DEVICE_KEY_BYTES);
      const nonce = this.s.randomBytes(HELLO_NONCE_BYTES);
      const mac = helloV2Mac(key, stored.deviceId, nonce, CLIENT_APP_VERSION);
      key.fill(0);
      const hello = helloV2Frame(stored.deviceId, base64UrlEncode(nonce), base64UrlEncode(mac), CALLBACK_DEVICE_NAME, CLIENT_APP_VERSION, this.lanOffered);
      this.write(encodeFrame({ ...hello, callback_only: true }));
    } else {
      this.write(encodeFrame({ ...helloFrame(stored.deviceKey, CALLBACK_DEVICE_NAME, CLIENT_APP_VERSION, true), callback_only: true }));
    }
  }

  private write(text: string): void {
    this.ws?.send(text);
  }

  private sendSealed(frame: ClientFrame): void {
    this.write(encodeFrame(this.encryptor.encrypt(frame)));
  }

  private async receive(data: unknown): Promise<void> {
    if (!this.finish) return;
    try {
      const { frame, sealed } = this.open(data);
      await this.handle(frame, sealed);
    } catch (error) {
      // a frame this one-shot connection would not read anyway changes nothing
      if (error instanceof DroppedFrame) return;
      this.finish?.(codeError("bad_frame"));
    }
  }

  private open(data: unknown): { frame: InboundFrame; sealed: boolean } {
    if (typeof data !== "string" || data.length > MAX_INBOUND_FRAME_CHARS) throw new Error("bad_frame");
    const parsed: unknown = JSON.parse(data);
    if (isRecord(parsed) && parsed.t === "e") return { frame: validateFrame(this.decryptor.decrypt(parsed)), sealed: true };
    return { frame: validateFrame(parsed), sealed: false };
  }

  private async handle(frame: InboundFrame, sealed: boolean): Promise<void> {
    if (this.stored.e2e && !sealed && !this.lanAccepted && !PLAIN_ON_E2E.has(frame.t)) {
      const lanWelcome = frame.t === "welcome" && frame.lan_plaintext === true && this.lanOffered;
      if (!lanWelcome) throw new Error("bad_frame");
    }
    switch (frame.t) {
      case "error":
        this.finish?.(codeError(typeof frame.code === "string" && frame.code ? frame.code : "bad_frame"));
        return;
      case "rekey":
        // A key change counts only when the agent sealed it with the current key.
        if (!sealed) throw new Error("bad_frame");
        await this.rekey(frame);
        return;
      case "welcome":
        await this.welcome(frame, sealed);
        return;
      case "cb_ack":
        this.finish?.(null);
        return;
      default:
        return;
    }
  }

  /** Answers the agent's new key, switches to the new session keys, then saves the device key. */
  private async rekey(frame: FrameOf<"rekey">): Promise<void> {
    if (typeof frame.spk !== "string") throw new Error("bad_frame");
    const spk = base64UrlDecode(frame.spk, DEVICE_KEY_BYTES);
    const privateKey = this.s.randomBytes(DEVICE_KEY_BYTES);
    const cpk = x25519PublicKey(privateKey);
    this.sendSealed({ t: "rekey", cpk: base64UrlEncode(cpk) });
    const shared = x25519SharedSecret(privateKey, spk);
    privateKey.fill(0);
    const deviceKey = deriveDeviceKey(shared, spk, cpk);
    shared.fill(0);
    [this.encryptor, this.decryptor] = this.sessionKeys(deviceKey);
    const encoded = base64UrlEncode(deviceKey);
    deviceKey.fill(0);
    await this.s.storeWrite(() => this.s.store.updateKey(encoded));
  }

  private async welcome(frame: FrameOf<"welcome">, sealed: boolean): Promise<void> {
    this.lanAccepted = this.lanOffered && !sealed && frame.lan_plaintext === true;
    if (this.stored.e2e && !sealed && !this.lanAccepted) throw new Error("bad_frame");
    if (sealed) {
      await this.s.persistE2E();
      this.sendSealed(callbackFrame(this.data));
    } else {
      this.write(encodeFrame(callbackFrame(this.data)));
    }
  }
}
