import { describe, expect, it } from "vitest";
import { Base64Bytes } from "../../../ui/connection/base64";
import { utf8Encode } from "../../../ui/connection/bytes";
import { BULK_STRING_CHARS, encodeFrameBytes } from "../../../ui/connection/frameBytes";
import type { OutboundFrame } from "../../../ui/connection/frames";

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
    ["an emoji", "😀"],
    ["a lone surrogate", "\ud800"],
    ["a line separator", "\u2028"],
  ].map(([what, tail]): [string, object] => [`a long text ending in ${what}`, { t: "msg", id: "m", text: bulk(tail) }]),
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

describe("the bytes of a frame", () => {
  it.each(rawCases)("%s: exactly the UTF-8 of the same frame with a base64 text", (_, frame) => {
    const bytes = Buffer.from(encodeFrameBytes(frame as unknown as OutboundFrame));
    const expected = Buffer.from(utf8Encode(JSON.stringify(asText(frame))));
    expect(bytes.equals(expected), `${bytes.subarray(0, 80)} vs ${expected.subarray(0, 80)}`).toBe(true);
    const member = frame.data_b64;
    if (member instanceof Base64Bytes) expect(asText(frame).data_b64).toBe(Buffer.from(member.bytes).toString("base64"));
  });

  it.each(cases)("%s: exactly the UTF-8 of the frame's JSON", (_, frame) => {
    const bytes = Buffer.from(encodeFrameBytes(frame as unknown as OutboundFrame));
    const expected = Buffer.from(utf8Encode(JSON.stringify(frame)));
    expect(bytes.equals(expected), `${bytes.subarray(0, 80)} vs ${expected.subarray(0, 80)}`).toBe(true);
  });

  it("writes what is not a plain frame object as its JSON does, and refuses what is no frame", () => {
    const withToJson = { t: "msg", text: bulk(), toJSON: () => ({ t: "other" }) };
    expect(new TextDecoder().decode(encodeFrameBytes(withToJson as unknown as OutboundFrame))).toBe('{"t":"other"}');
    expect(() => encodeFrameBytes({ text: bulk() } as unknown as OutboundFrame)).toThrow("frame must be an object with a string t");
  });
});
