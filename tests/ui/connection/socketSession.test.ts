// The end-to-end session through its own interface: what it opens, what it refuses before any
// work, and what it puts on the wire.
import { randomBytes } from "node:crypto";
import { describe, expect, it } from "vitest";
import { base64UrlEncode } from "../../../ui/connection/protocol/base64";
import { randomBytes as platformRandomBytes } from "../../../ui/connection/crypto/crypto";
import { FrameDecryptor, envelopeAad } from "../../../ui/connection/crypto/envelope";
import { E2ESession, MAX_INBOUND_FRAME_CHARS } from "../../../ui/connection/socket/socketSession";
import type { InboundFrame } from "../../../ui/connection/protocol/frames";
import { PeerOpener, gcmSeal, peerDirectionKeys } from "../../peer/crypto";

const RELAY = "wss://relay.example/ws?room=dev-d1";

function keyedSession(server = RELAY) {
  const key = randomBytes(32);
  const session = new E2ESession(platformRandomBytes);
  const hello = JSON.parse(session.hello({ deviceId: "d1", deviceKey: base64UrlEncode(key), e2e: true, server }, "Orv Desktop", server));
  const keys = peerDirectionKeys(key, "d1");
  return { session, hello, keys, opener: new PeerOpener(keys.c2s, "d1", "c2s") };
}

/** `{"t":…,"deep":[[[…]]]}` nested `depth` arrays deep, as JSON text. */
function deepText(t: string, depth: number): string {
  return `{"t":"${t}","deep":${"[".repeat(depth)}${"]".repeat(depth)}}`;
}

/** The first envelope of the agent's direction around a text as it stands (no object in between). */
function sealTextAsAgent(s2cKey: Uint8Array, text: string): string {
  const nonce = new Uint8Array(12);
  nonce.set([9, 8, 7, 6]);
  const sealed = gcmSeal(s2cKey, nonce, new TextEncoder().encode(text), envelopeAad("d1", "s2c"));
  return JSON.stringify({ t: "e", n: base64UrlEncode(nonce), c: base64UrlEncode(sealed) });
}

describe("E2ESession.decode", () => {
  it.each([
    ["an unknown type", "bogus", "Unknown Orv frame type: bogus"],
    ["a known type", "typing", null],
  ])("a 5,000-deep sealed frame of %s gets the codec's own verdict, as it would plain", async (_name, t, error) => {
    const { session, keys } = keyedSession();
    const sealed = sealTextAsAgent(keys.s2c, deepText(t, 5000));
    const open = async () => session.decode(sealed, true, RELAY);
    if (error === null) expect((await open()).t).toBe(t);
    else await expect(open).rejects.toThrow(error);
    expect(session.lastFrameSealed).toBe(true);
  });

  it("refuses a text beyond the bound before parsing, decoding or decrypting it", () => {
    const head = '{"t":"e","n":"AAAAAAAAAAAAAAAA","c":"';
    const bound = head.length + 4000 + 2;
    const session = new E2ESession(platformRandomBytes, bound);
    session.hello({ deviceId: "d1", deviceKey: base64UrlEncode(randomBytes(32)), e2e: true, server: RELAY }, "Orv Desktop", RELAY);
    const envelope = (length: number) => head + "A".repeat(length - head.length - 2) + '"}';
    // The envelope four characters over the bound is refused as too large; the same one at the bound is
    // decoded and decrypted (and fails its tag), so the length alone decided.
    expect(() => session.decode(envelope(bound + 4), true, RELAY)).toThrow("Frame too large");
    expect(() => session.decode(envelope(bound), true, RELAY)).toThrow("AES-GCM authentication failed");
    const { session: real } = keyedSession();
    expect(() => real.decode("x".repeat(MAX_INBOUND_FRAME_CHARS + 1), true, RELAY)).toThrow("Frame too large");
  });

  it("the bound leaves room for a sealed frame with a 16 MiB attachment inline", () => {
    const base64Chars = Math.ceil((16 * 1024 * 1024) / 3) * 4;
    const sealedChars = Math.ceil(((base64Chars + 200) * 4) / 3) + 64;
    expect(sealedChars).toBeLessThan(MAX_INBOUND_FRAME_CHARS * 0.7);
  });

  it("reads an envelope the same in the agent's compact form and in any other JSON layout", () => {
    const layouts = [
      (n: string, c: string) => `{"t":"e","n":"${n}","c":"${c}"}`,
      (n: string, c: string) => `{ "t": "e", "n": "${n}", "c": "${c}" }`,
      (n: string, c: string) => `{"c":"${c}","n":"${n}","t":"e"}`,
      (n: string, c: string) => `{"t":"e","n":"${n}","c":"${c.slice(0, 5)}\\u00${c.charCodeAt(5).toString(16)}${c.slice(6)}"}`,
    ];
    for (const layout of layouts) {
      const { session, keys } = keyedSession();
      const { n, c } = JSON.parse(sealTextAsAgent(keys.s2c, '{"t":"typing","on":true}'));
      expect(session.decode(layout(n, c), true, RELAY)).toEqual({ t: "typing", on: true });
      expect(session.lastFrameSealed).toBe(true);
    }
    const { session, keys } = keyedSession();
    const { n, c } = JSON.parse(sealTextAsAgent(keys.s2c, '{"t":"typing","on":true}'));
    expect(() => session.decode(`{"t":"e","n":"${n}","c":"${c}","x":"y"}`, true, RELAY)).toThrow("Invalid encrypted envelope");
    expect(() => session.decode(`{"t":"e","n":"${n}","c":"${c}"x"}`, true, RELAY)).toThrow("Invalid Orv frame");
    expect(() => session.decode(`{"t":"e","n":"${n}","c":"${c}!"}`, true, RELAY)).toThrow("Invalid base64url");
    expect(session.decode(`{"t":"e","n":"${n}","c":"${c}"}`, true, RELAY)).toEqual({ t: "typing", on: true });
  });

  it("a plain frame other than ping, pong, paired or error is refused once keys exist", () => {
    const { session } = keyedSession();
    expect((session.decode('{"t":"ping"}', true, RELAY) as InboundFrame).t).toBe("ping");
    expect(() => session.decode('{"t":"typing","on":true}', true, RELAY)).toThrow("Plaintext frame on E2E connection");
    expect(session.lastFrameSealed).toBe(false);
  });
});

describe("E2ESession.encode", () => {
  it("seals a frame from one serialisation and leaves ping and pong plain", () => {
    const { session, opener } = keyedSession();
    const sealed = JSON.parse(session.encode({ t: "ack", id: "m1" }, true, RELAY) as string);
    expect(sealed.t).toBe("e");
    expect(opener.open(sealed)).toEqual({ t: "ack", id: "m1" });
    expect(session.encode({ t: "pong" }, true, RELAY)).toBe('{"t":"pong"}');
  });

  it("sends plain on an agreed local-network session, and only there", () => {
    const lan = "wss://192.168.1.9:8790";
    const { session, hello } = keyedSession(lan);
    expect(hello.lan_plaintext).toBe(true);
    session.welcome({ t: "welcome", lan_plaintext: true }, [], lan);
    expect(session.encode({ t: "ack", id: "m1" }, true, lan)).toBe('{"t":"ack","id":"m1"}');
    expect(JSON.parse(session.encode({ t: "ack", id: "m1" }, true, RELAY) as string).t).toBe("e");
  });
});

describe("FrameDecryptor", () => {
  it("text inside an envelope that is not UTF-8 fails with the envelope's own error", () => {
    const key = randomBytes(32);
    const nonce = new Uint8Array(12);
    nonce.set([1, 2, 3, 4]);
    // "{", two bytes that never occur in UTF-8, "}"
    const sealed = gcmSeal(key, nonce, Uint8Array.of(0x7b, 0xff, 0xfe, 0x7d), envelopeAad("d1", "s2c"));
    const decryptor = new FrameDecryptor(key, "d1", "s2c");
    expect(() => decryptor.decrypt({ t: "e", n: base64UrlEncode(nonce), c: base64UrlEncode(sealed) })).toThrow(/^Decrypted frame is not UTF-8$/);
  });
});
