import { describe, expect, it } from "vitest";
import { pictureCost } from "../../../ui/state/media/pictureHeader";
import { judgePicture, MAX_PICTURE_PIXELS } from "../../../ui/state/media/pictureBounds";
import { firstFrameStill } from "../../../ui/state/media/pictureStill";
import { encodePng } from "../../../scripts/assets/png";
import { animatedPng, flatGif } from "../../support/animatedPictures";
import {
  animatedWebpHeader,
  base64Of,
  bmpHeader,
  ftypBox,
  gifHeader,
  isoBox,
  isoHeader,
  ispeBox,
  jpegHeader,
  metaBox,
  pngHeader,
  tiffHeader,
  trakBox,
  webpHeader,
} from "../../support/pictureHeaders";

const bytes = (...values: number[]) => Uint8Array.from(values);

const iso = (...boxes: number[][]) => Uint8Array.from(boxes.flat());

describe("what a picture costs once decoded, from its file", () => {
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
    ["an animated PNG: every frame at the canvas", animatedPng(64, 48, 5), [64, 48, 5]],
    ["an animated PNG announcing fewer frames than it holds", animatedPng(64, 48, 5, 2), [64, 48, 5]],
    ["an animated PNG announcing more frames than it holds", animatedPng(64, 48, 2, 300), [64, 48, 300]],
    ["a GIF of one image", flatGif(100, 100, [{ widthPx: 100, heightPx: 100 }]), [100, 100]],
    ["a GIF whose first image is larger than its screen", flatGif(100, 100, [{ widthPx: 3000, heightPx: 2000 }]), [3000, 2000]],
    [
      "a GIF whose second image lies past its screen",
      flatGif(100, 100, [
        { widthPx: 100, heightPx: 100 },
        { widthPx: 50, heightPx: 900, leftPx: 70, topPx: 10 },
      ]),
      [120, 910, 2],
    ],
    [
      "a GIF of three images",
      flatGif(30, 20, [
        { widthPx: 30, heightPx: 20 },
        { widthPx: 30, heightPx: 20 },
        { widthPx: 30, heightPx: 20 },
      ]),
      [30, 20, 3],
    ],
    [
      "a GIF cut inside its second image's data",
      flatGif(30, 20, [
        { widthPx: 30, heightPx: 20 },
        { widthPx: 3000, heightPx: 20 },
      ]).subarray(0, -10),
      [3000, 20, 2],
    ],
    ["an animated WebP: every frame at the canvas", animatedWebpHeader(2048, 2048, 300), [2048, 2048, 300]],
    ["an extended WebP without frames", webpHeader("VP8X", 640, 480), [640, 480]],
    ["HEIC, the largest of its properties", iso(ftypBox("heic"), metaBox(ispeBox(512, 512), ispeBox(4000, 3000))), [4000, 3000]],
    [
      "AVIF behind a free box and media data",
      iso(ftypBox("avif"), isoBox("free", new Array(64).fill(7)), isoBox("mdat", [1, 2, 3]), metaBox(ispeBox(800, 600))),
      [800, 600],
    ],
    [
      "an AVIF image sequence: its track's samples",
      iso(ftypBox("avis"), metaBox(ispeBox(256, 256)), isoBox("moov", trakBox(1024, 1024, 120))),
      [1024, 1024, 120],
    ],
  ])("%s", (_format, header, [widthPx, heightPx, frames = 1]) => {
    expect(pictureCost(header)).toEqual({ widthPx, heightPx, frames });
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
    ["a HEIC without a size property", iso(ftypBox("heic"), metaBox())],
    ["a HEIC cut inside its meta box", isoHeader("heic", 10, 10).slice(0, 40)],
    ["an ISO file of another brand", isoHeader("mp42", 10, 10)],
    ["an AVIF whose only size lies in a free box", iso(ftypBox("avif"), isoBox("free", ispeBox(64, 64)))],
    [
      "an AVIF with a small size in a free box before a meta box cut short",
      iso(ftypBox("avif"), isoBox("free", metaBox(ispeBox(64, 64))), metaBox(ispeBox(20_000, 20_000))).slice(0, -6),
    ],
    ["an AVIF whose size lies loose in its meta box", iso(ftypBox("avif"), isoBox("meta", [0, 0, 0, 0], ispeBox(64, 64)))],
    ["an AVIF whose box is smaller than its header", iso(ftypBox("avif"), [0, 0, 0, 4, ...[..."meta"].map((c) => c.charCodeAt(0))])],
    ["an animated WebP cut inside a frame", animatedWebpHeader(64, 64, 3).slice(0, 70)],
    ["an SVG", new TextEncoder().encode('<svg width="16000" height="16000"/>')],
  ])("%s reads as unknown", (_case, header) => {
    expect(pictureCost(header)).toBeNull();
  });
});

describe("the first frame of an animation as a still picture", () => {
  it("an animated PNG without its animation chunks is its default image", () => {
    const still = firstFrameStill(animatedPng(64, 48, 5))!;
    const types = new Set<string>();
    for (let at = 8; at < still.length;) {
      const length = new DataView(still.buffer, still.byteOffset).getUint32(at);
      types.add(String.fromCharCode(...still.subarray(at + 4, at + 8)));
      at += 12 + length;
    }
    expect([...types]).toEqual(["IHDR", "IDAT", "IEND"]);
    expect(pictureCost(still)).toEqual({ widthPx: 64, heightPx: 48, frames: 1 });
  });

  it("a GIF cut after its first image", () => {
    const still = firstFrameStill(
      flatGif(100, 100, [
        { widthPx: 100, heightPx: 100 },
        { widthPx: 4000, heightPx: 4000 },
      ]),
    )!;
    expect(pictureCost(still)).toEqual({ widthPx: 100, heightPx: 100, frames: 1 });
    expect(still.at(-1)).toBe(0x3b);
  });

  it.each([
    ["a WebP", animatedWebpHeader(64, 64, 3)],
    ["a JPEG", jpegHeader(10, 10)],
    ["a GIF without images", gifHeader(10, 10)],
  ])("none of %s", (_case, bytes) => {
    expect(firstFrameStill(bytes)).toBeNull();
  });
});

describe("the bound on a shown picture", () => {
  const past = (what: string) => `${what}, больше предела в 16,8 мегапикселя`;
  it.each([
    ["within the bound", pngHeader(4096, 4096), { kind: "shown" }],
    ["one row past it", pngHeader(4096, 4097), { kind: "refused", note: `Изображение «bomb.png» не показано: ${past("4096 × 4097 пикселей")}` }],
    ["a picture bomb", pngHeader(16000, 16000), { kind: "refused", note: `Изображение «bomb.png» не показано: ${past("16000 × 16000 пикселей")}` }],
    [
      "a size that cannot be read",
      gifHeader(1, 1).slice(0, 8),
      { kind: "refused", note: "Изображение «bomb.png» не показано: не удалось прочесть его размер" },
    ],
    ["an animation within the bound", animatedPng(512, 512, 64), { kind: "shown" }],
    [
      "an animated WebP past it: no still of its own",
      animatedWebpHeader(2048, 2048, 300),
      { kind: "refused", note: `Изображение «bomb.png» не показано: ${past("анимация из 300 кадров по 2048 × 2048 пикселей")}` },
    ],
    [
      "a GIF of a large image past it, its first image as large",
      flatGif(100, 100, [{ widthPx: 16000, heightPx: 16000 }]),
      { kind: "refused", note: `Изображение «bomb.png» не показано: ${past("16000 × 16000 пикселей")}` },
    ],
    [
      "an AVIF sequence of 21 frames past it",
      iso(ftypBox("avis"), metaBox(ispeBox(1024, 1024)), isoBox("moov", trakBox(1024, 1024, 21))),
      { kind: "refused", note: `Изображение «bomb.png» не показано: ${past("анимация из 21 кадра по 1024 × 1024 пикселей")}` },
    ],
  ])("%s", (_case, bytes, verdict) => {
    expect(judgePicture(base64Of(bytes), "bomb.png")).toEqual(verdict);
  });

  it.each([
    ["an animated PNG", animatedPng(600, 600, 100), "анимация из 100 кадров по 600 × 600 пикселей", [600, 600]],
    [
      "a GIF whose second image is large",
      flatGif(100, 100, [
        { widthPx: 100, heightPx: 100 },
        { widthPx: 16000, heightPx: 2000 },
      ]),
      "анимация из 2 кадров по 16000 × 2000 пикселей",
      [100, 100],
    ],
  ])("%s past it is shown as its first frame, and says so", (_case, bytes, what, [widthPx, heightPx]) => {
    const verdict = judgePicture(base64Of(bytes), "anim.png");
    expect(verdict).toMatchObject({ kind: "still", note: `Изображение «anim.png» показано первым кадром: ${past(what)}` });
    const still = Buffer.from((verdict as { base64: string }).base64, "base64");
    expect(pictureCost(still)).toEqual({ widthPx, heightPx, frames: 1 });
  });

  it("reads base64 that is not base64 as unknown", () => {
    expect(judgePicture("iVBOR", "x.png").kind).toBe("refused");
    expect(judgePicture("!!!!", "x.png").kind).toBe("refused");
    expect(MAX_PICTURE_PIXELS).toBe(4096 * 4096);
  });
});
