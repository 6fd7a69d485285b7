// A fake phone for the QR login: it reads a desktop's "orv://desk-login?" URI, joins that room on
// the fake relay as the room's other side, seals a "qr_login_offer" of the agents the test chooses
// with Node's own crypto and reports what the desktop answered. Switches make it misbehave.
import { randomBytes } from "node:crypto";
import { WebSocket } from "ws";
import { b64url, b64urlDecode, generateX25519, sealQrLoginOffer, type PeerQrLoginOffer } from "./crypto";
import type { FakeRelay } from "./relay";

export interface PhoneBehaviour {
  /** What the phone does once the desktop is in the room. */
  first: "offer" | "binary" | "overlong" | "close" | "silent";
  /** The offer frame's v. */
  frameVersion: number;
  /** The sealed payload's v. */
  payloadVersion: number;
  /** Seal for the session, for another room, or for a key other than the session's. */
  sealFor: "session" | "otherRoom" | "otherKey";
}

export const DEFAULT_PHONE: PhoneBehaviour = { first: "offer", frameVersion: 1, payloadVersion: 1, sealFor: "session" };

/** What a desk-login URI tells the phone. */
export interface DeskLogin {
  room: string;
  deskPublicKey: Buffer;
  relay: string;
  exp: number;
  name: string;
}

export interface PhoneReport {
  /** Every text the desktop sent to the phone, in order. */
  received: string[];
  /** The first text parsed, when it was JSON (the acknowledgement); else null. */
  ack: unknown;
  /** The close code the phone's socket ended with. */
  closeCode: number;
}

/** The length from which the desktop refuses a first message unread. */
export const OVERLONG_FIRST_MESSAGE_CHARS = 140_001;

export function readDeskLogin(uri: string): DeskLogin {
  const prefix = "orv://desk-login?";
  if (!uri.startsWith(prefix)) throw new Error("phone: not a desk-login URI");
  const query = new URLSearchParams(uri.slice(prefix.length));
  if (query.get("v") !== "1") throw new Error("phone: unknown desk-login version");
  const room = query.get("room");
  const relay = query.get("relay");
  if (!room || !relay) throw new Error("phone: desk-login URI without room or relay");
  return { room, relay, deskPublicKey: b64urlDecode(query.get("pk") ?? "", 32), exp: Number(query.get("exp")), name: query.get("name") ?? "" };
}

/** The offer the phone would send for the login, sealed as the behaviour says. */
export function phoneOffer(login: DeskLogin, agents: readonly unknown[], behaviour: Partial<PhoneBehaviour> = {}): PeerQrLoginOffer {
  const b = { ...DEFAULT_PHONE, ...behaviour };
  const room = b.sealFor === "otherRoom" ? `desk-${b64url(randomBytes(20))}` : login.room;
  const deskKey = b.sealFor === "otherKey" ? generateX25519().publicKey : login.deskPublicKey;
  const offer = sealQrLoginOffer(generateX25519(), deskKey, room, { v: b.payloadVersion, agents });
  return { ...offer, v: b.frameVersion as 1 };
}

/** The phone's socket in the login's room; the desktop joins from the other side. */
function joinRoom(login: DeskLogin): Promise<WebSocket> {
  const url = new URL(login.relay);
  url.searchParams.set("role", "phone");
  url.searchParams.set("room", login.room);
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url.toString());
    socket.once("open", () => resolve(socket));
    socket.once("error", reject);
  });
}

export class FakePhone {
  readonly behaviour: PhoneBehaviour;

  constructor(
    private readonly relay: FakeRelay,
    behaviour: Partial<PhoneBehaviour> = {},
  ) {
    this.behaviour = { ...DEFAULT_PHONE, ...behaviour };
  }

  /**
   * Scans the URI: joins the room, waits for the desktop there, acts as the behaviour says and
   * resolves once its socket has closed, with everything the desktop answered.
   */
  async scan(uri: string, agents: readonly unknown[]): Promise<PhoneReport> {
    const login = readDeskLogin(uri);
    const socket = await joinRoom(login);
    const received: string[] = [];
    socket.on("message", (data) => received.push(String(data)));
    const closed = new Promise<number>((resolve) => socket.once("close", (code) => resolve(code)));
    await this.relay.waitForFrontend(login.room);
    const offerText = () => JSON.stringify(phoneOffer(login, agents, this.behaviour));
    switch (this.behaviour.first) {
      case "offer":
        socket.send(offerText());
        break;
      case "binary":
        socket.send(Buffer.from(offerText(), "utf8"), { binary: true });
        break;
      case "overlong":
        socket.send(offerText().padEnd(OVERLONG_FIRST_MESSAGE_CHARS, " "));
        break;
      case "close":
        socket.close(1000, "cancelled");
        break;
      case "silent":
        break;
      default: {
        const never: never = this.behaviour.first;
        throw new Error(`phone: unknown behaviour ${String(never)}`);
      }
    }
    const closeCode = await closed;
    let ack: unknown = null;
    try {
      ack = received.length > 0 ? JSON.parse(received[0] as string) : null;
    } catch {
      ack = null;
    }
    return { received, ack, closeCode };
  }
}
