// Cross-check: the desktop's envelope (over the noble primitives) against the agent's side
// written with Node's crypto. Each side seals, the other opens.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { base64UrlDecode, base64UrlEncode } from "../../ui/connection/protocol/base64";
import { utf8DecodeStrict, utf8Encode } from "../../ui/connection/protocol/bytes";
import { aesGcmOpen, hkdfSha256, randomBytes, x25519Agree } from "../../ui/connection/crypto/crypto";
import {
  FrameDecryptor,
  FrameEncryptor,
  deriveDeviceKey,
  deriveDirectionKeys,
  envelopeAad,
  helloV2Mac,
  x25519PublicKey,
  x25519SharedSecret,
} from "../../ui/connection/crypto/envelope";
import { helloV2Frame } from "../../ui/connection/protocol/frameCodec";
import { CLIENT_APP_VERSION, QR_LOGIN_INFO_PREFIX } from "../../ui/connection/protocol/protocolConstants";
import {
  PeerOpener,
  PeerSealer,
  b64url,
  generateX25519,
  peerAad,
  peerDeviceKey,
  peerDirectionKeys,
  peerHelloMac,
  sealQrLoginOffer,
  verifyHelloV2,
  x25519PublicOf,
  x25519Shared,
} from "./crypto";

const hex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");

/** Runs a version 2 pairing: the desktop's fresh key against the agent's key pair. */
function pairBothSides() {
  const desktopPrivate = randomBytes(32);
  const cpk = x25519PublicKey(desktopPrivate);
  const agent = generateX25519();
  const spk = agent.publicKey;
  const desktopKey = deriveDeviceKey(x25519SharedSecret(desktopPrivate, spk), spk, cpk);
  const agentKey = peerDeviceKey(x25519Shared(agent.privateKey, cpk), spk, cpk);
  return { desktopPrivate, cpk, agent, desktopKey, agentKey };
}

describe("key agreement across implementations", () => {
  it("gives both sides the same public keys, device key and direction keys", () => {
    const { desktopPrivate, cpk, desktopKey, agentKey } = pairBothSides();
    expect(hex(x25519PublicOf(desktopPrivate))).toBe(hex(cpk));
    expect(hex(desktopKey)).toBe(hex(agentKey));
    const ours = deriveDirectionKeys(desktopKey, "device-7");
    const theirs = peerDirectionKeys(agentKey, "device-7");
    expect([ours.c2s, ours.s2c, ours.auth].map(hex)).toEqual([theirs.c2s, theirs.s2c, theirs.auth].map(hex));
    expect(hex(envelopeAad("device-7", "s2c"))).toBe(hex(peerAad("device-7", "s2c")));
  });

  it("agrees with the peer on the RFC 7748 vector and both refuse a small-order key", () => {
    const alice = Buffer.from("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a", "hex");
    const bobPublic = Buffer.from("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f", "hex");
    expect(hex(x25519Shared(alice, bobPublic))).toBe(hex(x25519SharedSecret(alice, bobPublic)));
    const lowOrder = new Uint8Array(32);
    lowOrder[0] = 1;
    expect(() => x25519SharedSecret(alice, lowOrder)).toThrow();
    expect(() => x25519Shared(alice, lowOrder)).toThrow();
  });
});

describe("hello MAC across implementations", () => {
  it("the agent accepts the desktop's hello and refuses any altered member", () => {
    const { desktopKey, agentKey } = pairBothSides();
    const nonce = randomBytes(16);
    const mac = helloV2Mac(desktopKey, "device-7", nonce, CLIENT_APP_VERSION);
    expect(hex(mac)).toBe(hex(peerHelloMac(agentKey, "device-7", nonce, CLIENT_APP_VERSION)));
    const hello = helloV2Frame("device-7", base64UrlEncode(nonce), base64UrlEncode(mac), "Desktop", CLIENT_APP_VERSION);
    const wire = JSON.parse(JSON.stringify(hello)) as Record<string, unknown>;
    expect(hello.nonce_c).toHaveLength(22);
    expect(hello.mac).toHaveLength(43);
    expect(verifyHelloV2(wire, agentKey)).toBe(true);
    expect(verifyHelloV2({ ...wire, app_version: "1.0.0" }, agentKey)).toBe(false);
    expect(verifyHelloV2({ ...wire, device_id: "device-8" }, agentKey)).toBe(false);
    expect(verifyHelloV2({ ...wire, nonce_c: base64UrlEncode(randomBytes(16)) }, agentKey)).toBe(false);
    expect(verifyHelloV2(wire, randomBytes(32))).toBe(false);
  });
});

describe("envelopes across implementations", () => {
  const frames = [{ t: "msg", id: "client-1", text: "Привет, агент 👋" }, { t: "ping" }, { t: "msg", id: "client-2", text: "x".repeat(200_000) }];

  it("the agent opens what the desktop seals (c2s)", () => {
    const { desktopKey, agentKey } = pairBothSides();
    const encryptor = new FrameEncryptor(deriveDirectionKeys(desktopKey, "dev").c2s, "dev", "c2s", randomBytes(4));
    const opener = new PeerOpener(peerDirectionKeys(agentKey, "dev").c2s, "dev", "c2s");
    for (const frame of frames) expect(opener.open(JSON.parse(JSON.stringify(encryptor.encrypt(frame))))).toEqual(frame);
  });

  it("the desktop opens what the agent seals (s2c), and refuses the agent's replays and wrong keys", () => {
    const { desktopKey, agentKey } = pairBothSides();
    const sealer = new PeerSealer(peerDirectionKeys(agentKey, "dev").s2c, "dev", "s2c");
    const decryptor = new FrameDecryptor(deriveDirectionKeys(desktopKey, "dev").s2c, "dev", "s2c");
    for (const frame of frames) expect(decryptor.decrypt(sealer.seal(frame))).toEqual(frame);
    expect(() => decryptor.decrypt(sealer.sealAt({ t: "ping" }, 1n))).toThrow("Replayed or rolled-back E2E counter");
    expect(() => decryptor.decrypt(sealer.sealAt({ t: "ping" }, 9n, Buffer.from("abcd")))).toThrow("Nonce prefix changed within connection");
    const wrongDirection = new PeerSealer(peerDirectionKeys(agentKey, "dev").c2s, "dev", "s2c", sealer.prefix);
    expect(() => decryptor.decrypt(wrongDirection.sealAt({ t: "ping" }, 10n))).toThrow();
    expect(decryptor.decrypt(sealer.sealAt({ t: "pong" }, 10n))).toEqual({ t: "pong" });
  });
});

describe("QR login cipher across implementations", () => {
  it("the desktop opens the phone's offer with the shared info prefix and the room as additional data", () => {
    const deskPrivate = randomBytes(32);
    const room = "desk-" + base64UrlEncode(randomBytes(18));
    const payload = { v: 1, agents: [{ ticket: "ABCD2345", server: "wss://relay.example/ws" }] };
    const offer = sealQrLoginOffer(generateX25519(), x25519PublicKey(deskPrivate), room, payload);
    const shared = x25519Agree(deskPrivate, base64UrlDecode(offer.phone_pk, 32));
    const key = hkdfSha256(shared, undefined, utf8Encode(QR_LOGIN_INFO_PREFIX + room), 32);
    const plaintext = aesGcmOpen(key, base64UrlDecode(offer.n, 12), base64UrlDecode(offer.c), utf8Encode(room));
    expect(JSON.parse(utf8DecodeStrict(plaintext))).toEqual(payload);
    expect(() => aesGcmOpen(key, base64UrlDecode(offer.n, 12), base64UrlDecode(offer.c), utf8Encode(room + "x"))).toThrow();
    expect(b64url(base64UrlDecode(offer.phone_pk))).toBe(offer.phone_pk);
  });
});

describe("independence of the peer's crypto", () => {
  it("imports Node's crypto and the shared constants, nothing of the interface's crypto", () => {
    const source = readFileSync(new URL("./crypto.ts", import.meta.url), "utf8");
    const imports = [...source.matchAll(/from\s+"([^"]+)"/g)].map((match) => match[1]);
    expect(imports.sort()).toEqual(["../../ui/connection/protocol/protocolConstants", "node:crypto"]);
  });
});
