// The artwork generator run twice as the build runs it, and what it wrote: sizes and formats of
// every picture, the icon themes, the grain, the mascot copies, the fonts and their licences.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative, sep } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ICON_NAMES, ICON_STYLES, PROVIDER_TILES } from "../../support/artwork";
import { REPO_ROOT } from "../../support/paths";
import { readPngHeader, readPngPixels } from "./pngReader";
import { readFontNames } from "./sfntReader";
import { loadScaledMs } from "../../support/loadFactor";

const run = promisify(execFile);
const TSX = join(REPO_ROOT, "node_modules", ".bin", "tsx");
const SCRIPT = join(REPO_ROOT, "scripts", "generate-assets.ts");

const RGBA = 6;
const RGB = 2;

/** Every picture the pages may ask for: [path under /assets/, width, height, PNG colour type]. */
const PICTURES: [string, number, number, number][] = [
  ...ICON_STYLES.flatMap((style) =>
    ICON_NAMES.map((name): [string, number, number, number] => {
      const large = style === "icons3d" && ["channels", "mail", "telegram", "whatsapp"].includes(name);
      return [`${style}/${name}.png`, large ? 512 : 256, large ? 512 : 256, RGBA];
    }),
  ),
  ...PROVIDER_TILES.map((id): [string, number, number, number] => [`providers/${id}.png`, 128, 128, RGBA]),
  ["mascot-cut.png", 614, 813, RGBA],
  ["backgrounds/mascot-cut.png", 614, 813, RGBA],
  ["mascot-mono.png", 614, 813, RGBA],
  ["backgrounds/mascot-mono.png", 614, 813, RGBA],
  ["mascot-gear-cut.png", 850, 1094, RGBA],
  ["backgrounds/vice-dark.png", 720, 1280, RGB],
  ["backgrounds/vice-light.png", 720, 1280, RGB],
  ["backgrounds/grain.png", 200, 200, RGBA],
];
const APP_ICONS: [string, number, number, number][] = [
  ["favicon.png", 48, 48, RGB],
  ["icon.png", 1024, 1024, RGB],
];
const FONTS = [
  { file: "Inter_400Regular.ttf", family: "Inter", subfamily: "Regular", weight: 400 },
  { file: "Inter_600SemiBold.ttf", family: "Inter SemiBold", subfamily: "Regular", typographic: ["Inter", "SemiBold"], weight: 600 },
  { file: "Inter_700Bold.ttf", family: "Inter", subfamily: "Bold", weight: 700 },
  { file: "Literata_400Regular.ttf", family: "Literata", subfamily: "Regular", weight: 400 },
  { file: "Literata_600SemiBold.ttf", family: "Literata SemiBold", subfamily: "Regular", typographic: ["Literata", "SemiBold"], weight: 600 },
  { file: "Literata_700Bold.ttf", family: "Literata", subfamily: "Bold", weight: 700 },
];
const LICENCES = ["fonts/Inter-LICENSE.txt", "fonts/Literata-LICENSE.txt"];

function filesUnder(root: string, dir = root): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(root, join(dir, entry.name)) : [relative(root, join(dir, entry.name)).split(sep).join("/")],
  );
}

function digests(root: string): Map<string, string> {
  return new Map(
    filesUnder(root)
      .sort()
      .map((path) => [
        path,
        createHash("sha256")
          .update(readFileSync(join(root, path)))
          .digest("hex"),
      ]),
  );
}

let work: string;
const first = () => join(work, "first");
const read = (path: string) => readFileSync(join(first(), path));

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "orv-assets-"));
  await Promise.all([
    run(TSX, [SCRIPT, "--out", join(work, "first"), "--sheets", join(work, "sheets-1")]),
    run(TSX, [SCRIPT, "--out", join(work, "second"), "--sheets", join(work, "sheets-2")]),
    run(TSX, [SCRIPT, "--app-icons", join(work, "icons")]),
  ]);
}, loadScaledMs(600_000));
afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the artwork generator", () => {
  it("writes byte-identical files on two runs, and the digest list says so", () => {
    const once = digests(first());
    expect(once.size).toBeGreaterThan(0);
    expect(digests(join(work, "second"))).toEqual(once);
    const listed = readFileSync(join(work, "sheets-1", "digests.txt"), "utf8")
      .trim()
      .split("\n");
    expect(new Map(listed.map((line) => line.split("  ").reverse() as [string, string]))).toEqual(once);
  });

  it("writes exactly the pictures, fonts and licences the pages may ask for, and no contact sheet", () => {
    const expected = [...PICTURES.map(([path]) => path), ...FONTS.map(({ file }) => `fonts/${file}`), ...LICENCES];
    expect(filesUnder(first()).sort()).toEqual(expected.sort());
  });

  it.each(PICTURES)("%s is %i × %i with colour type %i", (path, width, height, colourType) => {
    expect(readPngHeader(read(path))).toEqual({ width, height, bitDepth: 8, colourType });
  });

  it("draws the page and application icons that ui/assets keeps", () => {
    for (const [path, width, height, colourType] of APP_ICONS) {
      const drawn = readFileSync(join(work, "icons", path));
      expect(readPngHeader(drawn)).toEqual({ width, height, bitDepth: 8, colourType });
      expect(drawn.equals(readFileSync(join(REPO_ROOT, "ui", "assets", path))), `${path} is out of date`).toBe(true);
    }
  });

  it("gives every style its own picture for each of the 30 names", () => {
    for (const name of ICON_NAMES) {
      const looks = new Set(
        ICON_STYLES.map((style) =>
          createHash("sha256")
            .update(read(`${style}/${name}.png`))
            .digest("hex"),
        ),
      );
      expect(looks.size, name).toBe(ICON_STYLES.length);
    }
  });

  it("keeps the grain to one warm colour with alpha 0 to 16, and uses the whole range", () => {
    const { channels, pixels } = readPngPixels(read("backgrounds/grain.png"));
    const alphas = new Set<number>();
    let otherColour = 0;
    for (let i = 0; i < pixels.length; i += channels) {
      if (pixels[i] !== 220 || pixels[i + 1] !== 188 || pixels[i + 2] !== 152) otherColour += 1;
      alphas.add(pixels[i + 3] as number);
    }
    expect(otherColour).toBe(0);
    expect([...alphas].sort((a, b) => a - b)).toEqual(Array.from({ length: 17 }, (_, i) => i));
  });

  it("writes identical mascot copies, the mono one in greys over the same outline", () => {
    expect(read("backgrounds/mascot-cut.png").equals(read("mascot-cut.png"))).toBe(true);
    expect(read("backgrounds/mascot-mono.png").equals(read("mascot-mono.png"))).toBe(true);
    const colour = readPngPixels(read("mascot-cut.png")).pixels;
    const mono = readPngPixels(read("mascot-mono.png")).pixels;
    let notGrey = 0;
    let otherAlpha = 0;
    let coloured = 0;
    for (let i = 0; i < mono.length; i += 4) {
      if (mono[i] !== mono[i + 1] || mono[i + 1] !== mono[i + 2]) notGrey += 1;
      if (mono[i + 3] !== colour[i + 3]) otherAlpha += 1;
      if (colour[i] !== colour[i + 2]) coloured += 1;
    }
    expect([notGrey, otherAlpha]).toEqual([0, 0]);
    expect(coloured).toBeGreaterThan(10_000);
  });
});

describe("the served fonts", () => {
  it.each(FONTS)("$file names family $family, weight $weight", ({ file, family, subfamily, typographic, weight }) => {
    const names = readFontNames(read(`fonts/${file}`));
    expect(names.family).toBe(family);
    expect(names.subfamily).toBe(subfamily);
    expect([names.typographicFamily, names.typographicSubfamily]).toEqual(typographic ?? [undefined, undefined]);
    expect(names.weightClass).toBe(weight);
  });

  it.each(LICENCES)("%s is plain ASCII with the font's notice and the whole OFL 1.1", (path) => {
    const text = read(path);
    expect(text.every((byte) => byte === 0x0a || byte === 0x0d || (byte >= 0x20 && byte < 0x7f))).toBe(true);
    const licence = text.toString("latin1");
    expect(licence).toMatch(/^Copyright \d{4} The \w+ Project Authors/);
    for (const part of ["SIL OPEN FONT LICENSE Version 1.1", "PREAMBLE", "DEFINITIONS", "PERMISSION & CONDITIONS", "TERMINATION", "DISCLAIMER"])
      expect(licence).toContain(part);
  });
});
