import { describe, expect, it } from "vitest";
import {
  AesGcmKey,
  aesGcmOpen,
  aesGcmSeal,
  createSha256,
  hkdfSha256,
  hmacSha256,
  randomBytes,
  sha256,
  x25519Agree,
  x25519GetPublicKey,
} from "../../../ui/connection/crypto/crypto";
import { constantTimeEqual, utf8DecodeStrict, utf8Encode } from "../../../ui/connection/protocol/bytes";
import { loadScaledMs } from "../../support/loadFactor";

const hex = (text: string) => Uint8Array.from(Buffer.from(text, "hex"));
const toHex = (bytes: Uint8Array) => Buffer.from(bytes).toString("hex");

describe("X25519 (RFC 7748)", () => {
  it("computes the scalar multiplication vector of section 5.2", () => {
    const scalar = hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const u = hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    expect(toHex(x25519Agree(scalar, u))).toBe("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
  });

  // A thousand ladder runs take about a second alone, longer beside other test files.
  it("runs the iterated vector of section 5.2 (1 and 1000 rounds)", { timeout: loadScaledMs(60_000) }, () => {
    let k: Uint8Array = hex("0900000000000000000000000000000000000000000000000000000000000000");
    let u = k;
    for (let round = 1; round <= 1000; round++) {
      const next = x25519Agree(k, u);
      u = k;
      k = next;
      if (round === 1) expect(toHex(k)).toBe("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
    expect(toHex(k)).toBe("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
  });

  it("agrees on the Diffie-Hellman vector of section 6.1", () => {
    const alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const alicePub = x25519GetPublicKey(alice);
    const bobPub = x25519GetPublicKey(bob);
    expect(toHex(alicePub)).toBe("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    expect(toHex(bobPub)).toBe("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    expect(toHex(x25519Agree(alice, bobPub))).toBe(shared);
    expect(toHex(x25519Agree(bob, alicePub))).toBe(shared);
  });

  it.each([
    ["zero", "0000000000000000000000000000000000000000000000000000000000000000"],
    ["one", "0100000000000000000000000000000000000000000000000000000000000000"],
    ["order 8", "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"],
    ["order 8 (second)", "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"],
    ["p - 1", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
    ["p (non-canonical zero)", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"],
  ])("refuses the small-order public key %s", (_name, key) => {
    const priv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    expect(() => x25519Agree(priv, hex(key))).toThrow();
  });

  it("checks key lengths with the protocol's texts", () => {
    expect(() => x25519GetPublicKey(new Uint8Array(31))).toThrow("X25519 private key must be 32 bytes");
    expect(() => x25519Agree(new Uint8Array(32), new Uint8Array(33))).toThrow("X25519 keys must be 32 bytes");
  });
});

describe("SHA-256, HMAC-SHA-256, HKDF-SHA-256", () => {
  it('hashes "abc" at once and in pieces', () => {
    const want = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    expect(toHex(sha256(utf8Encode("abc")))).toBe(want);
    expect(toHex(createSha256().update(utf8Encode("a")).update(utf8Encode("")).update(utf8Encode("bc")).digest())).toBe(want);
  });

  it("computes RFC 4231 test case 2", () => {
    expect(toHex(hmacSha256(utf8Encode("Jefe"), utf8Encode("what do ya want for nothing?")))).toBe(
      "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
    );
  });

  it.each([
    {
      name: "test case 1",
      salt: hex("000102030405060708090a0b0c") as Uint8Array | undefined,
      info: hex("f0f1f2f3f4f5f6f7f8f9"),
      okm: "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865",
    },
    {
      name: "test case 3 (empty salt and info)",
      salt: new Uint8Array(0) as Uint8Array | undefined,
      info: new Uint8Array(0),
      okm: "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8",
    },
    {
      name: "test case 3 with the salt left out",
      salt: undefined,
      info: new Uint8Array(0),
      okm: "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8",
    },
  ])("derives RFC 5869 $name", ({ salt, info, okm }) => {
    expect(toHex(hkdfSha256(new Uint8Array(22).fill(0x0b), salt, info, 42))).toBe(okm);
  });
});

describe("AES-256-GCM", () => {
  const key = new Uint8Array(32);
  const nonce = new Uint8Array(12);

  it("matches the all-zero 256-bit key vector", () => {
    const sealed = aesGcmSeal(key, nonce, new Uint8Array(16), new Uint8Array(0));
    expect(toHex(sealed)).toBe("cea7403d4d606b6e074ec5d3baf39d18" + "d0d1c8a799996bf0265b98b5d48ab919");
  });

  it("opens what it sealed and refuses any change to ciphertext, tag or additional data", () => {
    const aad = utf8Encode("aad");
    const sealed = aesGcmSeal(key, nonce, utf8Encode("hello"), aad);
    expect(utf8DecodeStrict(aesGcmOpen(key, nonce, sealed, aad))).toBe("hello");
    for (const index of [0, sealed.length - 1]) {
      const bad = sealed.slice();
      bad[index]! ^= 1;
      expect(() => aesGcmOpen(key, nonce, bad, aad)).toThrow("AES-GCM authentication failed");
    }
    expect(() => aesGcmOpen(key, nonce, sealed, utf8Encode("aae"))).toThrow("AES-GCM authentication failed");
  });
});

describe("AES-256-GCM under one held key", () => {
  it("matches the 256-bit vector with additional data and a partial last block", () => {
    const key = new AesGcmKey(hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"), null);
    const nonce = hex("cafebabefacedbaddecaf888");
    const aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const plaintext = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    const sealed = key.seal(nonce, plaintext, aad);
    expect(toHex(sealed)).toBe(
      "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662" +
        "76fc6ece0f4e1768cddf8853bb2d551b",
    );
    expect(toHex(key.open(nonce, sealed, aad))).toBe(toHex(plaintext));
  });

  it.each([0, 1, 15, 16, 17, 33, 100, 1_000, 5_000])("seals and opens %i bytes as the one-off cipher does, again and again", (length) => {
    const raw = randomBytes(32);
    const key = new AesGcmKey(raw, null);
    for (const aadLength of [0, 5, 16, 33]) {
      const nonce = randomBytes(12);
      const aad = randomBytes(aadLength);
      // inputs at an offset the cipher's words cannot take as they are
      const plaintext = new Uint8Array(length + 1).fill(7).subarray(1);
      plaintext.set(randomBytes(length));
      const sealed = key.seal(nonce, plaintext, aad);
      expect(toHex(sealed)).toBe(toHex(aesGcmSeal(raw, nonce, plaintext, aad)));
      const shifted = new Uint8Array(sealed.length + 3).subarray(3);
      shifted.set(sealed);
      expect(toHex(key.open(nonce, shifted, aad))).toBe(toHex(plaintext));
    }
  });

  it("refuses any change to ciphertext, tag, nonce or additional data, and a short input", () => {
    const raw = randomBytes(32);
    const key = new AesGcmKey(raw, null);
    const nonce = randomBytes(12);
    const aad = utf8Encode("aad");
    const sealed = key.seal(nonce, utf8Encode("hello, world"), aad);
    for (const index of [0, 11, 12, sealed.length - 1]) {
      const bad = sealed.slice();
      bad[index]! ^= 0x80;
      expect(() => key.open(nonce, bad, aad)).toThrow("AES-GCM authentication failed");
    }
    const otherNonce = nonce.slice();
    otherNonce[11]! ^= 1;
    expect(() => key.open(otherNonce, sealed, aad)).toThrow("AES-GCM authentication failed");
    expect(() => key.open(nonce, sealed, utf8Encode("aae"))).toThrow("AES-GCM authentication failed");
    expect(() => key.open(nonce, sealed.subarray(0, 15), aad)).toThrow("Ciphertext is shorter than GCM tag");
    expect(() => key.seal(new Uint8Array(8), sealed, aad)).toThrow("AES-GCM nonce must be 12 bytes");
  });
});

describe("randomBytes", () => {
  it("serves lengths beyond the platform's single-request limit, random to the end", () => {
    const bytes = randomBytes(200_000);
    expect(bytes).toHaveLength(200_000);
    expect(bytes.subarray(196_608).some((b) => b !== 0)).toBe(true);
    expect(randomBytes(0)).toHaveLength(0);
    expect(() => randomBytes(-1)).toThrow("randomBytes");
  });
});

describe("byte helpers", () => {
  it("compares in constant time only equal lengths", () => {
    expect(constantTimeEqual(hex("0102"), hex("0102"))).toBe(true);
    expect(constantTimeEqual(hex("0102"), hex("0103"))).toBe(false);
    expect(constantTimeEqual(hex("0102"), hex("010200"))).toBe(false);
  });

  it("refuses invalid UTF-8", () => {
    expect(() => utf8DecodeStrict(hex("c328"))).toThrow();
    expect(utf8DecodeStrict(hex("c3a9"))).toBe("é");
  });
});
