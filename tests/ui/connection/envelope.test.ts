import { describe, expect, it } from "vitest";
import { base64UrlDecode, base64UrlEncode } from "../../../ui/connection/protocol/base64";
import { aesGcmSeal, randomBytes } from "../../../ui/connection/crypto/crypto";
import { utf8Encode } from "../../../ui/connection/protocol/bytes";
import {
  FrameDecryptor,
  FrameEncryptor,
  ReplayError,
  deriveDeviceKey,
  deriveDirectionKeys,
  envelopeAad,
  helloV2Mac,
  type Direction,
} from "../../../ui/connection/crypto/envelope";
import { PROTOCOL_LABEL } from "../../../ui/connection/protocol/protocolConstants";

describe("base64url", () => {
  it.each([
    ["AA", [0]],
    ["AQ", [1]],
    ["AAE", [0, 1]],
    ["AAAA", [0, 0, 0]],
    ["____", [255, 255, 255]],
    ["-_8", [251, 255]],
  ])("decodes %s", (text, bytes) => {
    expect(Array.from(base64UrlDecode(text))).toEqual(bytes);
  });

  it.each([
    ["", "Invalid base64url"],
    ["A", "Invalid base64url"],
    ["AAAAA", "Invalid base64url"],
    ["AA==", "Invalid base64url"],
    ["AA=", "Invalid base64url"],
    ["A+", "Invalid base64url"],
    ["A/", "Invalid base64url"],
    ["A A", "Invalid base64url"],
    ["AÀ", "Invalid base64url"],
    ["AB", "Invalid canonical base64url"],
    ["AAB", "Invalid canonical base64url"],
    ["AAAAAf", "Invalid canonical base64url"],
  ])("refuses %j with %s", (text, message) => {
    expect(() => base64UrlDecode(text)).toThrow(message);
  });

  it("checks an asked length", () => {
    const key = base64UrlEncode(new Uint8Array(32).fill(7));
    expect(key).toHaveLength(43);
    expect(base64UrlDecode(key, 32)).toEqual(new Uint8Array(32).fill(7));
    expect(() => base64UrlDecode(key, 16)).toThrow("Decoded value must be 16 bytes");
  });

  it("encodes without padding and agrees with Node's encoder for every length up to 64", () => {
    expect([0, 1, 2, 3].map((n) => base64UrlEncode(new Uint8Array(n)).length)).toEqual([0, 2, 3, 4]);
    for (let n = 0; n <= 64; n++) {
      const bytes = randomBytes(n);
      const text = base64UrlEncode(bytes);
      expect(text).toBe(Buffer.from(bytes).toString("base64url"));
      if (n > 0) expect(base64UrlDecode(text, n)).toEqual(bytes);
    }
  });
});

describe("key schedule", () => {
  it("builds the additional data from id, direction and label", () => {
    const aad = envelopeAad("ab", "c2s");
    expect(aad).toHaveLength(17);
    expect(Buffer.from(aad).toString("latin1")).toBe(`ab\u0000c2s\u0000${PROTOCOL_LABEL}`);
    expect(() => envelopeAad("ab", "up" as Direction)).toThrow("Invalid direction");
  });

  it("refuses malformed inputs with the protocol's texts", () => {
    const k = new Uint8Array(32);
    expect(() => deriveDeviceKey(new Uint8Array(31), k, k)).toThrow("X25519 material must be 32 bytes");
    expect(() => deriveDeviceKey(k, k, new Uint8Array(33))).toThrow("X25519 material must be 32 bytes");
    expect(() => deriveDirectionKeys(new Uint8Array(16), "dev")).toThrow("Invalid device key or id");
    expect(() => deriveDirectionKeys(k, "")).toThrow("Invalid device key or id");
    expect(() => helloV2Mac(k, "dev", new Uint8Array(15), "1.0.0")).toThrow("Hello nonce must be 16 bytes");
  });

  it("derives three different keys that depend on the device id", () => {
    const key = randomBytes(32);
    const a = deriveDirectionKeys(key, "dev-1");
    const b = deriveDirectionKeys(key, "dev-2");
    expect(new Set([a.c2s, a.s2c, a.auth, b.c2s].map((k) => Buffer.from(k).toString("hex"))).size).toBe(4);
    expect(helloV2Mac(key, "dev-1", new Uint8Array(16), "x")).toHaveLength(32);
  });

  it("checks the sealing objects' arguments in order", () => {
    const k = new Uint8Array(32);
    expect(() => new FrameEncryptor(new Uint8Array(31), "d", "up" as Direction, new Uint8Array(3))).toThrow("AES-256-GCM key must be 32 bytes");
    expect(() => new FrameEncryptor(k, "d", "up" as Direction, new Uint8Array(3))).toThrow("Nonce prefix must be 4 bytes");
    expect(() => new FrameEncryptor(k, "d", "up" as Direction, new Uint8Array(4))).toThrow("Invalid direction");
    expect(() => new FrameDecryptor(new Uint8Array(0), "d", "s2c")).toThrow("AES-256-GCM key must be 32 bytes");
    expect(() => new FrameDecryptor(k, "d", "c2x" as Direction)).toThrow("Invalid direction");
  });
});

describe("FrameEncryptor", () => {
  it("gives each frame the next counter under one prefix, from a copy of key and prefix", () => {
    const key = randomBytes(32);
    const prefix = Uint8Array.of(1, 2, 3, 4);
    const encryptor = new FrameEncryptor(key, "dev", "c2s", prefix);
    prefix.fill(0);
    const first = encryptor.encrypt({ t: "ping" });
    const second = encryptor.encrypt({ t: "ping" });
    expect(Object.keys(first)).toEqual(["t", "n", "c"]);
    expect(first.n).toHaveLength(16);
    expect(first).not.toEqual(second);
    expect(Array.from(base64UrlDecode(first.n))).toEqual([1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(Array.from(base64UrlDecode(second.n))).toEqual([1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 1]);
    const original = key.slice();
    key.fill(0);
    const third = encryptor.encrypt({ t: "ping" });
    const decryptor = new FrameDecryptor(original, "dev", "c2s");
    for (const envelope of [first, second, third]) expect(decryptor.decrypt(envelope)).toEqual({ t: "ping" });
  });

  it("uses the last counter value and then refuses to wrap", () => {
    const key = randomBytes(32);
    const encryptor = new FrameEncryptor(key, "dev", "s2c", Uint8Array.of(9, 9, 9, 9));
    (encryptor as unknown as { counter: bigint }).counter = (1n << 64n) - 1n;
    const last = encryptor.encrypt({ t: "x" });
    expect(Array.from(base64UrlDecode(last.n)).slice(4)).toEqual(new Array(8).fill(255));
    expect(() => encryptor.encrypt({ t: "x" })).toThrow("E2E nonce counter exhausted");
  });
});

describe("FrameDecryptor", () => {
  const key = randomBytes(32);
  const aad = envelopeAad("dev", "s2c");
  const prefix = Uint8Array.of(7, 7, 7, 7);

  function sealRaw(counter: bigint, plaintext: string | Uint8Array, options: { prefix?: Uint8Array; aad?: Uint8Array } = {}) {
    const nonce = new Uint8Array(12);
    nonce.set(options.prefix ?? prefix);
    new DataView(nonce.buffer).setBigUint64(4, counter);
    const data = typeof plaintext === "string" ? utf8Encode(plaintext) : plaintext;
    return { t: "e", n: base64UrlEncode(nonce), c: base64UrlEncode(aesGcmSeal(key, nonce, data, options.aad ?? aad)) };
  }
  const frame = (counter: bigint) => sealRaw(counter, JSON.stringify({ t: "msg", n: Number(counter) }));
  const withBadTag = (envelope: { t: string; n: string; c: string }) => {
    const bytes = base64UrlDecode(envelope.c);
    bytes[bytes.length - 1]! ^= 0x80;
    return { ...envelope, c: base64UrlEncode(bytes) };
  };

  it("applies the counter, prefix and tag rules as one sequence, changing state only on success", () => {
    const decryptor = new FrameDecryptor(key, "dev", "s2c");
    const opens = (envelope: unknown) => decryptor.decrypt(envelope);
    const refuses = (envelope: unknown, message: string, replay: boolean) => {
      let caught: unknown;
      try {
        opens(envelope);
      } catch (error) {
        caught = error;
      }
      expect(caught).toBeInstanceOf(Error);
      expect((caught as Error).message).toBe(message);
      expect(caught instanceof ReplayError).toBe(replay);
      if (replay) expect((caught as Error).name).toBe("ReplayError");
    };

    refuses(frame(1n), "First E2E counter must be zero", true);
    expect(() => opens(withBadTag(frame(0n)))).toThrow();
    expect(opens(frame(0n))).toEqual({ t: "msg", n: 0 });
    expect(opens(frame(1n))).toEqual({ t: "msg", n: 1 });
    expect(() => opens(withBadTag(frame(2n)))).toThrow();
    expect(() => opens(sealRaw(2n, '{"t":"x"}', { aad: envelopeAad("dev", "c2s") }))).toThrow();
    expect(opens(frame(2n))).toEqual({ t: "msg", n: 2 });
    expect(opens(frame(5n))).toEqual({ t: "msg", n: 5 });
    refuses(frame(5n), "Replayed or rolled-back E2E counter", true);
    refuses(frame(3n), "Replayed or rolled-back E2E counter", true);
    refuses(sealRaw(9n, '{"t":"x"}', { prefix: Uint8Array.of(7, 7, 7, 8) }), "Nonce prefix changed within connection", true);
    refuses({ ...frame(6n), extra: 1 }, "Invalid encrypted envelope", false);
    refuses({ t: "e", n: frame(6n).n }, "Invalid encrypted envelope", false);
    refuses({ ...frame(6n), t: "E" }, "Invalid encrypted envelope", false);
    refuses([frame(6n)], "Invalid encrypted envelope", false);
    refuses(null, "Invalid encrypted envelope", false);
    refuses({ ...frame(6n), n: base64UrlEncode(new Uint8Array(11)) }, "Decoded value must be 12 bytes", false);
    refuses({ ...frame(6n), n: frame(6n).n + "=" }, "Invalid base64url", false);
    refuses({ ...frame(6n), c: base64UrlEncode(new Uint8Array(15)) }, "Ciphertext is shorter than GCM tag", false);
    refuses(sealRaw(6n, "[1,2]"), "Decrypted frame must be a typed JSON object", false);
    refuses(sealRaw(7n, '{"t":5}'), "Decrypted frame must be a typed JSON object", false);
    refuses(sealRaw(7n, "null"), "Decrypted frame must be a typed JSON object", false);
    expect(() => opens(sealRaw(8n, Uint8Array.of(0x7b, 0xff, 0x7d)))).toThrow();
    expect(() => opens(sealRaw(8n, "{not json"))).toThrow();
    // None of the failures above moved the counter past 5 or changed the prefix.
    expect(opens(frame(6n))).toEqual({ t: "msg", n: 6 });
    expect(opens(frame((1n << 64n) - 1n))).toEqual({ t: "msg", n: 2 ** 64 });
  });

  it("opens what an encryptor of the same key, device and direction sealed", () => {
    const encryptor = new FrameEncryptor(key, "dev", "s2c", randomBytes(4));
    const decryptor = new FrameDecryptor(key, "dev", "s2c");
    const frames = [{ t: "msg", text: "привет 👋" }, { t: "ping" }, { t: "state", nested: { list: [1, null, "x"] } }];
    for (const f of frames) expect(decryptor.decrypt(encryptor.encrypt(f))).toEqual(f);
    expect(() => new FrameDecryptor(key, "other", "s2c").decrypt(new FrameEncryptor(key, "dev", "s2c", randomBytes(4)).encrypt({ t: "x" }))).toThrow();
  });
});
