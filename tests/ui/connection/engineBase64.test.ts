// The engine's own base64 (Uint8Array.fromBase64 / toBase64, which Node 20 lacks) stood in for by a
// strict model of the standard methods: through it, the codec takes exactly what its own decoder
// takes and refuses the rest.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import * as plain from "../../../ui/connection/protocol/base64";
import { installEngineBase64, removeEngineBase64 } from "./engineBase64Model";

let engine: typeof plain;

beforeAll(async () => {
  installEngineBase64();
  vi.resetModules();
  engine = await import("../../../ui/connection/protocol/base64");
});

afterAll(removeEngineBase64);

const outcome = (decode: () => Uint8Array): string => {
  try {
    return Buffer.from(decode()).toString("hex");
  } catch (error) {
    return `refused: ${(error as Error).message}`;
  }
};

describe("base64 through the engine's methods", () => {
  it.each([
    "AA",
    "AQ",
    "AAE",
    "AAAA",
    "____",
    "-_8",
    "QUJD",
    "QUJDRA",
    "QUJDREU",
    "",
    "A",
    "AAAAA",
    "AA==",
    "AA=",
    "QQ",
    "QR",
    "AB",
    "AAB",
    "AAAAAf",
    "A+",
    "A/",
    "A A",
    " AA",
    "AA\n",
    "QU JD",
    "QUJD QQ",
    "QUJD    QQ",
    "QUJDRA\t\t",
    "AÀ",
    "QQ==QUJD",
    "AAAA A",
    "QUJDRA=",
    "QUJD_w",
    "QUJD_x",
  ])("base64url %j: decoded or refused as without them", (text) => {
    expect(outcome(() => engine.base64UrlDecode(text))).toBe(outcome(() => plain.base64UrlDecode(text)));
  });

  it.each([
    "",
    "QQ==",
    "QUI=",
    "QUJD",
    "QUJDRA==",
    "QR==",
    "QUJ=",
    "QQ",
    "QQ=",
    "QQ===",
    "QUJD\n",
    "QU JD",
    "QQ==    ",
    "QUJD    QQ==",
    " QUJDRA=",
    "QUJD-_==",
    "QQ==QUJD",
    "=QQ=",
  ])("padded base64 %j: decoded or refused as without them", (text) => {
    expect(outcome(() => engine.base64Decode(text))).toBe(outcome(() => plain.base64Decode(text)));
  });

  it("encodes as the plain encoder does, and every length round-trips", () => {
    for (let n = 0; n <= 40; n++) {
      const bytes = new Uint8Array(n).map((_, i) => (i * 97 + n) & 0xff);
      expect(engine.base64UrlEncode(bytes)).toBe(plain.base64UrlEncode(bytes));
      expect(engine.base64Encode(bytes)).toBe(plain.base64Encode(bytes));
      if (n > 0) expect(engine.base64UrlDecode(engine.base64UrlEncode(bytes))).toEqual(bytes);
      expect(engine.base64Decode(engine.base64Encode(bytes))).toEqual(bytes);
    }
  });
});
