import { describe, expect, it } from "vitest";
import { pictureSize } from "../../../ui/state/media/pictureHeader";
import { base64PictureSize, MAX_PICTURE_PIXELS, pictureRefusal } from "../../../ui/state/media/pictureBounds";
import { encodePng } from "../../../scripts/assets/png";
import { base64Of, bmpHeader, gifHeader, isoHeader, jpegHeader, pngHeader, tiffHeader, webpHeader } from "../../support/pictureHeaders";

const bytes = (...values: number[]) => Uint8Array.from(values);

describe("a picture's size from its header", () => {
  it.each([
    ["PNG", pngHeader(16000, 16000), [16000, 16000]],
    ["GIF", gifHeader(320, 200), [320, 200]],
    ["JPEG, frame after its metadata", jpegHeader(4032, 3024), [4032, 3024]],
    ["JPEG, frame after 60 KB of metadata", jpegHeader(65535, 65535, 60_000), [65535, 65535]],
    ["WebP, lossy", webpHeader("VP8 ", 1024, 768), [1024, 768]],
    ["WebP, lossless", webpHeader("VP8L", 16384, 16384), [16384, 16384]],
    ["WebP, extended", webpHeader("VP8X", 16_777_216, 2), [16_777_216, 2]],
    ["BMP", bmpHeader(640, 480), [640, 480]],
    ["BMP, stored top-down", bmpHeader(640, -480), [640, 480]],
    ["TIFF", tiffHeader(300, 70_000), [300, 70_000]],
    ["HEIC", isoHeader("heic", 4000, 3000), [4000, 3000]],
    ["AVIF", isoHeader("avif", 20_000, 20_000), [20_000, 20_000]],
    ["a real PNG file", new Uint8Array(encodePng({ width: 3, height: 2, rgba: new Uint8Array(24) }, 4)), [3, 2]],
  ])("%s", (_format, header, [widthPx, heightPx]) => {
    expect(pictureSize(header)).toEqual({ widthPx, heightPx });
  });

  it.each([
    ["nothing", bytes()],
    ["a PNG cut inside its signature", pngHeader(10, 10).slice(0, 6)],
    ["a PNG cut inside its IHDR", pngHeader(10, 10).slice(0, 20)],
    [
      "a PNG whose first chunk is not IHDR",
      Uint8Array.from([...pngHeader(10, 10).slice(0, 12), ...bytes(0x49, 0x44, 0x41, 0x54), ...pngHeader(10, 10).slice(16)]),
    ],
    ["a PNG of no width", pngHeader(0, 10)],
    ["a GIF cut after its signature", gifHeader(10, 10).slice(0, 7)],
    ["a JPEG cut inside its metadata", jpegHeader(10, 10, 100).slice(0, 60)],
    ["a JPEG cut inside its frame header", jpegHeader(10, 10).slice(0, jpegHeader(10, 10).length - 14)],
    ["a JPEG whose segment is not a marker", bytes(0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0, 0, 0x12, 0x34, 0, 0)],
    ["a JPEG whose segment has a length under 2", bytes(0xff, 0xd8, 0xff, 0xe0, 0x00, 0x01, 0, 0, 0, 0)],
    ["a JPEG that ends before any frame", bytes(0xff, 0xd8, 0xff, 0xd9, 0, 0)],
    ["a JPEG whose scan starts before any frame", bytes(0xff, 0xd8, 0xff, 0xda, 0, 8, 0, 0, 0, 0)],
    ["a lossy WebP without its start code", Uint8Array.from([...webpHeader("VP8 ", 10, 10).slice(0, 23), 0, 0, 0, 10, 0, 10, 0])],
    ["a lossless WebP without its signature byte", Uint8Array.from([...webpHeader("VP8L", 10, 10).slice(0, 20), 0, 0, 0, 0, 0])],
    ["a WebP cut inside its chunk", webpHeader("VP8X", 10, 10).slice(0, 24)],
    [
      "a RIFF file that is not WebP",
      Uint8Array.from([...webpHeader("VP8X", 10, 10).slice(0, 8), 0x41, 0x56, 0x49, 0x20, ...webpHeader("VP8X", 10, 10).slice(12)]),
    ],
    ["a BMP with an unknown header size", Uint8Array.from([...bmpHeader(10, 10).slice(0, 14), 20, 0, 0, 0, ...bmpHeader(10, 10).slice(18)])],
    ["a BMP of negative width", bmpHeader(-10, 10)],
    ["a TIFF whose directory lies past the end", Uint8Array.from([0x49, 0x49, 42, 0, 0xff, 0xff, 0, 0])],
    ["a TIFF cut inside its directory", tiffHeader(10, 10).slice(0, 20)],
    ["a HEIC without a size property", isoHeader("heic", 10, 10).slice(0, 16 + 12)],
    ["an ISO file of another brand", isoHeader("mp42", 10, 10)],
    ["an SVG", new TextEncoder().encode('<svg width="16000" height="16000"/>')],
  ])("%s reads as unknown", (_case, header) => {
    expect(pictureSize(header)).toBeNull();
  });
});

describe("the bound on a shown picture", () => {
  it.each([
    ["within the bound", pngHeader(4096, 4096), null],
    ["one row past it", pngHeader(4096, 4097), "Изображение «bomb.png» не показано: 4096 × 4097 пикселей, больше предела в 16,8 мегапикселя"],
    ["a picture bomb", pngHeader(16000, 16000), "Изображение «bomb.png» не показано: 16000 × 16000 пикселей, больше предела в 16,8 мегапикселя"],
    ["a size that cannot be read", gifHeader(1, 1).slice(0, 8), "Изображение «bomb.png» не показано: не удалось прочесть его размер"],
  ])("%s", (_case, header, refusal) => {
    expect(pictureRefusal(base64PictureSize(base64Of(header)), "bomb.png")).toBe(refusal);
  });

  it("reads base64 that is not base64 as unknown", () => {
    expect(base64PictureSize("iVBOR")).toBeNull();
    expect(base64PictureSize("!!!!")).toBeNull();
    expect(MAX_PICTURE_PIXELS).toBe(4096 * 4096);
  });
});
