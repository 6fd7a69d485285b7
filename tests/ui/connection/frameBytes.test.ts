import { describe, expect, it } from "vitest";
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

describe("the bytes of a frame", () => {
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
