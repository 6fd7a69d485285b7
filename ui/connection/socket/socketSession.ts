// The end-to-end session of one connection attempt: its keys, the hello that sets them up, which
// frames may travel plain, and the one place where inbound text becomes a frame and an outbound
// frame becomes text.
import type { StoredConnection } from "../agents/agentIndex";
import { base64UrlDecode, base64UrlEncode } from "../protocol/base64";
import { platformAesGcm, type EngineAesGcm, type RandomBytes } from "../crypto/crypto";
import {
  FrameDecryptor,
  FrameEncryptor,
  HELLO_NONCE_BYTES,
  KEY_BYTES,
  NONCE_PREFIX_BYTES,
  deriveDirectionKeys,
  envelopeText,
  helloV2Mac,
  readEnvelopeText,
  type OpenAhead,
} from "../crypto/envelope";
import { encodeFrame, helloFrame, helloV2Frame, validateFrame } from "../protocol/frameCodec";
import type { FrameOf, InboundFrame, OutboundFrame } from "../protocol/frames";
import { isRecord } from "../protocol/isRecord";
import { CLIENT_APP_VERSION } from "../protocol/protocolConstants";
import { isRelayUrl, offersLanPlaintext } from "../agents/serverUrls";

/**
 * The longest inbound text taken, in characters. The largest frames of the protocol are media
 * frames with their file inline: a 16 MiB attachment is about 22.4 million base64 characters, and
 * about 29.9 million once sealed (base64url of the ciphertext of that text). Anything longer is
 * refused before it is parsed, decoded or decrypted.
 */
export const MAX_INBOUND_FRAME_CHARS = 48 * 1024 * 1024;

/**
 * An inbound text over the bound, refused unread. Nothing of the session has read or changed for
 * it (counters may skip), so once the link is authenticated it costs the link nothing: closing it
 * would only bring the same text again with the next history page.
 */
export class OversizedFrame extends Error {
  constructor(readonly chars: number) {
    super("Frame too large");
    this.name = "OversizedFrame";
  }
}

/** Frames that may always travel plain: keepalive, the pairing answer and errors. */
function alwaysPlain(frame: InboundFrame): boolean {
  return frame.t === "ping" || frame.t === "pong" || frame.t === "paired" || frame.t === "error";
}

/** The longest text `plainKeepalive` reads; a keepalive frame is a few dozen characters. */
const KEEPALIVE_TEXT_CHARS = 256;

/**
 * A plain ping or pong, read from its text when it arrives; null for any other text. Such a frame
 * may always travel plain and says nothing of the conversation, so it is taken out of turn and
 * nothing of the session is read or changed.
 */
export function plainKeepalive(text: string): FrameOf<"ping" | "pong"> | null {
  if (text.length > KEEPALIVE_TEXT_CHARS) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || (parsed.t !== "ping" && parsed.t !== "pong")) return null;
  try {
    return validateFrame(parsed) as FrameOf<"ping" | "pong">;
  } catch {
    return null;
  }
}

/** An inbound text parsed, and its envelope's open started, ahead of its turn. */
export interface DecodeAhead {
  readonly text: string;
  readonly parsed: Record<string, unknown>;
  readonly opening: OpenAhead;
}

export class E2ESession {
  private encryptor: FrameEncryptor | null = null;
  private decryptor: FrameDecryptor | null = null;
  private deviceKey: Uint8Array | null = null;
  private deviceId = "";
  /** Local-network plaintext: asked for by the hello (before the welcome) or agreed by it (after). */
  private lanPlaintext = false;
  private lastSealed = false;
  /** A version 1 hello asked the agent to move this device to end-to-end encryption. */
  private legacyUpgrade = false;

  /**
   * maxInboundChars: the longest inbound text taken (tests lower it); engine: the AES-GCM that
   * seals and opens large frames (the engine's own by default, null for none).
   */
  constructor(
    private readonly randomBytes: RandomBytes,
    private readonly maxInboundChars = MAX_INBOUND_FRAME_CHARS,
    private readonly engine: EngineAesGcm | null = platformAesGcm(),
  ) {}

  /** Session keys exist (a hello v2, a pairing v2, a rekey or an upgrade set them up). */
  get keyed(): boolean {
    return this.encryptor !== null;
  }

  /** The last inbound frame came sealed. */
  get lastFrameSealed(): boolean {
    return this.lastSealed;
  }

  get upgradingLegacy(): boolean {
    return this.legacyUpgrade;
  }

  /** Local-network plaintext asked for or agreed, on a direct (not relay) URL. */
  plaintextOn(server: string): boolean {
    return this.lanPlaintext && !isRelayUrl(server);
  }

  activate(deviceKey: Uint8Array, deviceId: string): void {
    const keys = deriveDirectionKeys(deviceKey, deviceId);
    this.encryptor = new FrameEncryptor(keys.c2s, deviceId, "c2s", this.randomBytes(NONCE_PREFIX_BYTES), this.engine);
    this.decryptor = new FrameDecryptor(keys.s2c, deviceId, "s2c", this.engine);
    keys.c2s.fill(0);
    keys.s2c.fill(0);
    keys.auth.fill(0);
    this.deviceKey?.fill(0);
    this.deviceKey = Uint8Array.from(deviceKey);
    this.deviceId = deviceId;
  }

  /** Forgets the keys and every agreement of the attempt. */
  clear(): void {
    this.lanPlaintext = false;
    this.encryptor = null;
    this.decryptor = null;
    this.deviceKey?.fill(0);
    this.deviceKey = null;
    this.deviceId = "";
    this.lastSealed = false;
    this.legacyUpgrade = false;
  }

  /** The hello for one attempt to the URL; it also sets up the session keys of that attempt. */
  hello(stored: StoredConnection, deviceName: string, url: string): string {
    this.clear();
    const key = base64UrlDecode(stored.deviceKey, KEY_BYTES);
    this.activate(key, stored.deviceId);
    if (stored.e2e) {
      const asked = offersLanPlaintext(url);
      this.lanPlaintext = asked;
      const nonce = this.randomBytes(HELLO_NONCE_BYTES);
      const mac = helloV2Mac(key, stored.deviceId, nonce, CLIENT_APP_VERSION);
      key.fill(0);
      return encodeFrame(helloV2Frame(stored.deviceId, base64UrlEncode(nonce), base64UrlEncode(mac), deviceName, CLIENT_APP_VERSION, asked));
    }
    key.fill(0);
    this.legacyUpgrade = true;
    return encodeFrame(helloFrame(stored.deviceKey, deviceName, CLIENT_APP_VERSION, true));
  }

  /** The text is within the longest inbound text taken; a longer one is refused unread. */
  takes(text: string): boolean {
    return text.length <= this.maxInboundChars;
  }

  /**
   * Starts the work on a sealed text that arrives while earlier ones wait to be decoded: parses
   * it and starts its open in the engine, so that a burst of frames is opened side by side.
   * `decode`, in the text's turn, finishes it; nothing is decided or changed here. Null for any
   * other text (its `decode` then does all the work).
   */
  decodeAhead(text: string): DecodeAhead | null {
    if (this.decryptor === null || !this.takes(text)) return null;
    let parsed: unknown = readEnvelopeText(text);
    if (parsed === null) {
      try {
        parsed = JSON.parse(text);
      } catch {
        return null;
      }
    }
    if (!isRecord(parsed) || parsed.t !== "e") return null;
    const opening = this.decryptor.openAhead(parsed);
    return opening === null ? null : { text, parsed, opening };
  }

  /**
   * The one decoding of an inbound text: bounds its length, parses it once, opens an envelope or
   * checks that a plain frame may travel plain, and runs the codec's checks on the parsed object.
   * A large envelope, or one started by `decodeAhead` (`ahead`), is opened by the engine and
   * settles later; callers decode one text at a time, in the order the texts arrived. A large
   * envelope's parse and then its checks each wait for `beforeSteps` when it is given: opening,
   * parsing and checking a frame of megabytes are three stretches of the page, not one.
   */
  decode(
    text: string,
    authenticated: boolean,
    server: string,
    ahead: DecodeAhead | null = null,
    beforeSteps?: () => Promise<void>,
  ): InboundFrame | Promise<InboundFrame> {
    if (!this.takes(text)) throw new OversizedFrame(text.length);
    if (ahead !== null && ahead.text === text) return this.open(ahead.parsed, ahead.opening);
    const envelope = readEnvelopeText(text);
    if (envelope !== null) return this.open(envelope, undefined, beforeSteps);
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new Error("Invalid Orv frame");
    }
    if (!isRecord(parsed) || !("t" in parsed)) throw new Error("Invalid Orv frame");
    if (parsed.t === "e") return this.open(parsed);
    this.lastSealed = false;
    const frame = validateFrame(parsed);
    if (this.decryptor && !this.plainAllowed(frame, authenticated, server)) throw new Error("Plaintext frame on E2E connection");
    return frame;
  }

  private open(envelope: unknown, ahead?: OpenAhead, beforeSteps?: () => Promise<void>): InboundFrame | Promise<InboundFrame> {
    if (!this.decryptor) throw new Error("Encrypted frame before E2E setup");
    this.lastSealed = true;
    const opened = this.decryptor.open(envelope, ahead, beforeSteps);
    if (!(opened instanceof Promise)) return validateFrame(opened);
    return beforeSteps === undefined ? opened.then(validateFrame) : opened.then(async (frame) => (await beforeSteps(), validateFrame(frame)));
  }

  private plainAllowed(frame: InboundFrame, authenticated: boolean, server: string): boolean {
    if (alwaysPlain(frame)) return true;
    if (this.plaintextOn(server) && (authenticated || (frame.t === "welcome" && frame.lan_plaintext === true))) return true;
    return frame.t === "welcome" && this.legacyUpgrade;
  }

  /** Frames other than ping and pong go out sealed: there are keys and no plaintext is agreed. */
  seals(authenticated: boolean, server: string): boolean {
    return this.encryptor !== null && !(authenticated && this.plaintextOn(server));
  }

  /**
   * The text to put on the wire: sealed unless plaintext is agreed, there are no keys, or it is a
   * ping/pong. A large frame, or any frame while `many` are sent (a burst), is sealed by the
   * engine and its text settles later.
   */
  encode<F extends OutboundFrame>(frame: F, authenticated: boolean, server: string, many = false): string | Promise<string> {
    if (!this.encryptor || !this.seals(authenticated, server) || frame.t === "ping" || frame.t === "pong") {
      return encodeFrame(frame);
    }
    const sealed = this.encryptor.seal(frame, many);
    return sealed instanceof Promise ? sealed.then(envelopeText) : envelopeText(sealed);
  }

  /**
   * Settles the session with the agent's welcome. A legacy upgrade keeps its keys only when the
   * welcome came sealed and offers "e2e" (the answer is then true: the device must be marked);
   * local-network plaintext stays only when the welcome agrees to it on a direct URL.
   */
  welcome(frame: FrameOf<"welcome">, features: string[], server: string): boolean {
    let upgraded = false;
    if (this.legacyUpgrade) {
      this.lanPlaintext = false;
      upgraded = this.lastSealed && features.includes("e2e");
      if (!upgraded) this.clear();
      this.legacyUpgrade = false;
    }
    this.lanPlaintext = this.plaintextOn(server) && frame.lan_plaintext === true;
    return upgraded;
  }

  /** The device id a rekey keeps; there is none without session keys. */
  rekeyDeviceId(): string {
    if (!this.encryptor || !this.deviceKey || !this.deviceId) throw new Error("Unexpected rekey");
    return this.deviceId;
  }
}
