// The fast-wheel test's readers of window pictures: the xwd decoder and what a picture shows of the
// stream, on small pictures drawn here.
import { describe, expect, it } from "vitest";
import type { Raster } from "../../../scripts/assets/png";
import { decodeXwd } from "../../e2e/screenCapture";
import { MAX_BLANK_PX, showsWholeUserBubble, tallestBlankPx } from "../../e2e/streamPictures";

const BLUE = [59, 107, 255];
const TEXT = [242, 240, 236];
const BACKGROUND = [11, 11, 15];
const BOX = { x: 0, y: 0, width: 200, height: 300 };

/** A dark 200 × 300 picture with the given rectangles filled. */
function picture(...fills: { x: number; y: number; width: number; height: number; colour: number[] }[]): Raster {
  const rgba = new Uint8Array(BOX.width * BOX.height * 4);
  for (let i = 0; i < BOX.width * BOX.height; i++) rgba.set([...BACKGROUND, 255], i * 4);
  for (const f of fills)
    for (let y = f.y; y < f.y + f.height; y++) for (let x = f.x; x < f.x + f.width; x++) rgba.set([...f.colour, 255], (y * BOX.width + x) * 4);
  return { width: BOX.width, height: BOX.height, rgba };
}
const bubble = (y: number, height: number, width = 120) => ({ x: 60, y, width, height, colour: BLUE });
const line = (y: number) => ({ x: 10, y, width: 100, height: 2, colour: TEXT });

describe("showsWholeUserBubble", () => {
  it.each([
    ["a bubble inside the view", [bubble(100, 80)], true],
    ["a bubble cut by the top of the view", [bubble(0, 80)], false],
    ["a bubble cut by the bottom of the view", [bubble(240, 60)], false],
    ["a sliver shorter than a bubble", [bubble(100, 20)], false],
    ["a bubble drawn only on its left part below its first rows", [bubble(100, 30), bubble(130, 50, 60)], false],
    ["no bubble", [], false],
  ])("%s: %s", (_, fills, whole) => {
    expect(showsWholeUserBubble(picture(...fills), BOX)).toBe(whole);
  });
});

describe("tallestBlankPx", () => {
  it("measures the tallest stretch of rows without content, a user's bubble counting as content", () => {
    const lines = Array.from({ length: 6 }, (_, i) => line(i * 50));
    expect(tallestBlankPx(picture(...lines), BOX)).toBe(48);
    expect(tallestBlankPx(picture(line(0), line(250)), BOX)).toBeGreaterThan(MAX_BLANK_PX);
    expect(tallestBlankPx(picture(line(0), bubble(60, 140), line(250)), BOX)).toBeLessThan(MAX_BLANK_PX);
  });
});

describe("decodeXwd", () => {
  /** A 2 × 1 xwd dump: 32 bits per pixel with one byte of padding per line, in the given byte order. */
  function dump(byteOrder: number, pixels: number[]): Buffer {
    const name = Buffer.from("w\0");
    const header = Buffer.alloc(100);
    const fields = { 0: 100 + name.length, 1: 7, 2: 2, 3: 24, 4: 2, 5: 1, 7: byteOrder, 11: 32, 12: 9, 14: 0xff0000, 15: 0xff00, 16: 0xff, 19: 0 };
    for (const [index, value] of Object.entries(fields)) header.writeUInt32BE(value, Number(index) * 4);
    const data = Buffer.alloc(9);
    pixels.forEach((pixel, i) => (byteOrder === 0 ? data.writeUInt32LE(pixel, i * 4) : data.writeUInt32BE(pixel, i * 4)));
    return Buffer.concat([header, name, data]);
  }

  it.each([
    ["least significant byte first", 0],
    ["most significant byte first", 1],
  ])("reads the pixels of a dump with the %s", (_, order) => {
    expect(decodeXwd(dump(order, [0x102030, 0xfffefd]))).toEqual({ width: 2, height: 1, rgba: new Uint8Array([0x10, 0x20, 0x30, 255, 0xff, 0xfe, 0xfd, 255]) });
  });

  it.each([
    ["a short header", Buffer.alloc(40)],
    ["short pixel data", dump(0, [1, 2]).subarray(0, 105)],
  ])("rejects %s", (_, bytes) => {
    expect(() => decodeXwd(bytes)).toThrow(/xwd: short/);
  });
});
