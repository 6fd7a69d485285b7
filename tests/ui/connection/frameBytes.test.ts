import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { Base64Bytes } from "../../../ui/connection/protocol/base64";
import { isAscii, utf8Encode } from "../../../ui/connection/protocol/bytes";
import { BULK_STRING_CHARS, encodeFrameBytes } from "../../../ui/connection/protocol/frameBytes";
import type { OutboundFrame } from "../../../ui/connection/protocol/frames";
import { installEngineBase64, removeEngineBase64 } from "./engineBase64Model";

const bulk = (tail = "", length = BULK_STRING_CHARS) => "QUJD".repeat(Math.ceil(length / 4)).slice(0, length - tail.length) + tail;

const cases: [string, object][] = [
  ["a base64 chunk", { t: "upload_chunk", id: "upload-1", seq: 3, data_b64: bulk("==") }],
  ["a long plain text", { t: "msg", id: "m1", text: "x".repeat(100_000), reply_to: "m0" }],
  ["a text one character short of bulk", { t: "msg", id: "m1", text: bulk("", BULK_STRING_CHARS - 1) }],
  ["two long members and one left out", { t: "msg", id: undefined, text: bulk(), caption: bulk("~\u007f"), n: [1, { a: "b" }] }],
  ["a long member first and integer-like keys", { t: "x", 2: bulk(), 1: "one", nested: { data_b64: "" } }],
  ...[
    ["a quote", '"'],
    ["a backslash", "\\"],
    ["a line break", "\n"],
    ["a zero character", "\u0000"],
    ["a Latin-1 letter", "é"],
    ["the first character past ASCII", "\u0080"],
    ["the last Latin-1 character", "ÿ"],
    ["the first character past Latin-1", "Ā"],
    ["an emoji", "😀"],
    ["a lone surrogate", "\ud800"],
    ["a line separator", "\u2028"],
  ].map(([what, tail]): [string, object] => [`a long text ending in ${what}`, { t: "msg", id: "m", text: bulk(tail) }]),
  ["a long text with a Latin-1 letter inside", { t: "msg", id: "m", text: `${bulk()}é${bulk()}` }],
  ["a long text of characters written escaped", { t: "msg", id: "m", text: '\n"\\\u0001\ud800'.repeat(BULK_STRING_CHARS) }],
];

/** Raw bytes 0, 1, 2, … (mod 251), so that every tail of a base64 group shows up. */
const raw = (length: number) => new Base64Bytes(Uint8Array.from({ length }, (_, index) => index % 251));

/** Frames with raw bytes members, and the same frames with those members as base64 texts. */
const rawCases: [string, Record<string, unknown>][] = [
  ...[0, 1, 2, 3, 4, 8192, 262_144, 262_145, 262_146].map((length): [string, Record<string, unknown>] => [
    `an upload chunk of ${length} bytes`,
    { t: "upload_chunk", id: "upload-7", seq: 12, data_b64: raw(length) },
  ]),
  ["raw bytes first, beside a long text needing no escaping", { t: "x", data_b64: raw(5000), text: bulk(), n: 1 }],
  ["raw bytes beside a long text needing escaping", { t: "x", text: bulk('"'), data_b64: raw(9000), caption: "é" }],
  ["raw bytes nested in a member", { t: "x", files: [{ data_b64: raw(20_000) }], text: bulk() }],
];

const asText = (frame: Record<string, unknown>) => JSON.parse(JSON.stringify(frame)) as Record<string, unknown>;

type Encode = typeof encodeFrameBytes;

function expectBytes(bytes: Uint8Array, text: string): void {
  const expected = Buffer.from(utf8Encode(text));
  expect(Buffer.from(bytes).equals(expected), `${Buffer.from(bytes).subarray(0, 80)} vs ${expected.subarray(0, 80)}`).toBe(true);
}

/** The bytes of every frame in the tables, encoded by `encode`. */
function frameTables(encode: () => Encode): void {
  it.each(rawCases)("%s: exactly the UTF-8 of the same frame with a base64 text", (_, frame) => {
    expectBytes(encode()(frame as unknown as OutboundFrame), JSON.stringify(asText(frame)));
    const member = frame.data_b64;
    if (member instanceof Base64Bytes) expect(asText(frame).data_b64).toBe(Buffer.from(member.bytes).toString("base64"));
  });

  it.each(cases)("%s: exactly the UTF-8 of the frame's JSON", (_, frame) => {
    expectBytes(encode()(frame as unknown as OutboundFrame), JSON.stringify(frame));
  });

  it("writes what is not a plain frame object as its JSON does, and refuses what is no frame", () => {
    const withToJson = { t: "msg", text: bulk(), toJSON: () => ({ t: "other" }) };
    expect(new TextDecoder().decode(encode()(withToJson as unknown as OutboundFrame))).toBe('{"t":"other"}');
    expect(() => encode()({ text: bulk() } as unknown as OutboundFrame)).toThrow("frame must be an object with a string t");
  });
}

describe("the bytes of a frame", () => {
  frameTables(() => encodeFrameBytes);
});

describe("the bytes of a frame through the engine's base64", () => {
  let engineEncode: Encode;
  let decodes: { mock: { calls: unknown[] } };

  beforeAll(async () => {
    installEngineBase64();
    decodes = vi.spyOn(Uint8Array as unknown as { fromBase64: (text: string) => Uint8Array }, "fromBase64");
    vi.resetModules();
    engineEncode = (await import("../../../ui/connection/protocol/frameBytes")).encodeFrameBytes;
  });

  afterAll(removeEngineBase64);

  frameTables(() => engineEncode);

  it("takes the engine's way for a long ASCII text", () => {
    const before = decodes.mock.calls.length;
    expectBytes(engineEncode({ t: "msg", id: "m", text: bulk() } as unknown as OutboundFrame), JSON.stringify({ t: "msg", id: "m", text: bulk() }));
    expect(decodes.mock.calls.length).toBe(before + 1);
  });
});

describe("the ASCII check", () => {
  it("finds a byte of 0x80 or more at any place, whatever the alignment of the bytes", () => {
    const buffer = new Uint8Array(24).fill(0x7f);
    for (let start = 0; start < 4; start++) {
      for (let length = 0; start + length <= 16; length++) {
        const view = buffer.subarray(start, start + length);
        expect(isAscii(view)).toBe(true);
        for (let at = 0; at < length; at++) {
          view[at] = 0x80;
          expect(isAscii(view), `start ${start} length ${length} at ${at}`).toBe(false);
          view[at] = 0x7f;
        }
      }
    }
    buffer[20] = 0xff;
    expect(isAscii(buffer.subarray(1, 20))).toBe(true);
  });
});
