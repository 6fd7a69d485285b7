// Writes every picture and font file that the page serves under /assets/ into a build folder,
// deterministically: the same sources give the same bytes on every run and every machine.
//
//   tsx scripts/generate-assets.ts [--out DIR] [--sheets DIR]   pictures, fonts, licences; contact sheets
//   tsx scripts/generate-assets.ts --app-icons [DIR]             favicon.png and icon.png (default ui/assets)
//   tsx scripts/generate-assets.ts --hicolor DIR                 the application icon in the icon theme's folders
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { ICON_NAMES, ICON_STYLES, iconSvg, type IconStyle } from "./assets/icons";
import { mascotGearSvg, mascotSvg } from "./assets/mascot";
import { encodePng, type Channels, type PngPacking, type Raster } from "./assets/png";
import { FONT_FILES, fontPath, greyscale, packageDir, renderSvg } from "./assets/render";
import { appIconSvg, contactSheetSvg, grainRaster, PROVIDER_IDS, providerTileSvg, sunsetSvg, VICE_DARK, VICE_LIGHT } from "./assets/scenes";

const REPO_ROOT = resolve(import.meta.dirname, "..");
const GRAIN_SEED = 0x6f7276; // "orv"
const SKY_SEED = 0x5e7;

/** One file of the output, by its path under /assets/. */
export interface AssetFile {
  path: string;
  bytes: () => Buffer;
}

// Shipped pictures go into the brotli-compressed asset table, so their rows are stored unpacked; the
// app icons (installed as files) and the contact sheets are deflated. So is the mascot: both windows
// load it at every start, and handing its 2 MB of unpacked rows to the web process cost the start
// more than inflating 86 KB does (the table grows by some 15 KB).
const png = (raster: Raster, channels: Channels, packing: PngPacking = "stored") => encodePng(raster, channels, packing);
const picture = (svg: string, channels: Channels = 4, packing: PngPacking = "stored") => png(renderSvg(svg), channels, packing);

function asciiLicence(pkg: string): Buffer {
  const text = readFileSync(join(packageDir(pkg), "LICENSE_FONT"));
  if (text.some((byte) => byte > 0x7e || (byte < 0x20 && byte !== 0x0a && byte !== 0x0d && byte !== 0x09)))
    throw new Error(`${pkg}/LICENSE_FONT is not plain ASCII`);
  return text;
}

/** Every shipped file of the generated part of /assets/, in a fixed order. */
export function shippedAssets(): AssetFile[] {
  const files: AssetFile[] = [];
  for (const style of ICON_STYLES) for (const name of ICON_NAMES) files.push({ path: `${style}/${name}.png`, bytes: () => picture(iconSvg(style, name)) });
  for (const id of PROVIDER_IDS) files.push({ path: `providers/${id}.png`, bytes: () => picture(providerTileSvg(id)) });
  // The mascot copies are rendered once and written under both paths (the asset table stores them once).
  let mascot: Buffer | undefined;
  let mono: Buffer | undefined;
  const mascotBytes = () => (mascot ??= picture(mascotSvg(), 4, "deflate"));
  const monoBytes = () => (mono ??= png(greyscale(renderSvg(mascotSvg())), 4));
  files.push(
    { path: "mascot-cut.png", bytes: mascotBytes },
    { path: "backgrounds/mascot-cut.png", bytes: mascotBytes },
    { path: "mascot-mono.png", bytes: monoBytes },
    { path: "backgrounds/mascot-mono.png", bytes: monoBytes },
    { path: "mascot-gear-cut.png", bytes: () => picture(mascotGearSvg()) },
    { path: "backgrounds/vice-dark.png", bytes: () => picture(sunsetSvg(VICE_DARK, SKY_SEED), 3) },
    { path: "backgrounds/vice-light.png", bytes: () => picture(sunsetSvg(VICE_LIGHT, SKY_SEED), 3) },
    { path: "backgrounds/grain.png", bytes: () => png(grainRaster(GRAIN_SEED), 4) },
  );
  for (const font of FONT_FILES) files.push({ path: `fonts/${font[2]}`, bytes: () => readFileSync(fontPath(font)) });
  files.push(
    { path: "fonts/Inter-LICENSE.txt", bytes: () => asciiLicence("@expo-google-fonts/inter") },
    { path: "fonts/Literata-LICENSE.txt", bytes: () => asciiLicence("@expo-google-fonts/literata") },
  );
  return files;
}

/** The page icon and the application icon, kept in ui/assets/ where the install rules read them. */
export function appIcons(): AssetFile[] {
  return [
    { path: "favicon.png", bytes: () => picture(appIconSvg(48), 3, "deflate") },
    { path: "icon.png", bytes: () => picture(appIconSvg(1024), 3, "deflate") },
  ];
}

const HICOLOR_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const HICOLOR_NAME = "com.tavimor.desktop";

/** The application icon in the desktop's icon theme folders: every size, and the drawing itself. */
export function hicolorIcons(): AssetFile[] {
  return [
    ...HICOLOR_SIZES.map((size) => ({
      path: `${size}x${size}/apps/${HICOLOR_NAME}.png`,
      bytes: () => picture(appIconSvg(size), 3, "deflate"),
    })),
    { path: `scalable/apps/${HICOLOR_NAME}.svg`, bytes: () => Buffer.from(appIconSvg(256)) },
  ];
}

function writeAll(files: AssetFile[], folder: string): Map<string, Buffer> {
  const written = new Map<string, Buffer>();
  for (const file of files) {
    const bytes = file.bytes();
    const target = join(folder, file.path);
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(target, bytes);
    written.set(file.path, bytes);
  }
  return written;
}

function writeContactSheets(written: Map<string, Buffer>, folder: string): void {
  mkdirSync(folder, { recursive: true });
  const darkStyles: IconStyle[] = ["icons3d", "icons-glass3d-dark", "icons-neon-dark", "icons-vice"];
  for (const style of ICON_STYLES) {
    const cells = ICON_NAMES.map((name) => ({ name, png: written.get(`${style}/${name}.png`) as Buffer }));
    writeFileSync(join(folder, `${style}.png`), picture(contactSheetSvg(style, cells, darkStyles.includes(style)), 3, "deflate"));
  }
  const tiles = PROVIDER_IDS.map((id) => ({ name: id, png: written.get(`providers/${id}.png`) as Buffer }));
  writeFileSync(join(folder, "providers.png"), picture(contactSheetSvg("providers", tiles, true), 3, "deflate"));
  const digests = [...written].map(([path, bytes]) => `${createHash("sha256").update(bytes).digest("hex")}  ${path}`);
  writeFileSync(join(folder, "digests.txt"), digests.join("\n") + "\n");
}

function argument(args: string[], flag: string): string | undefined {
  const at = args.indexOf(flag);
  return at >= 0 ? args[at + 1] : undefined;
}

function main(args: string[]): void {
  const started = performance.now();
  if (args[0] === "--app-icons") {
    writeAll(appIcons(), resolve(args[1] ?? join(REPO_ROOT, "ui", "assets")));
    return;
  }
  if (args[0] === "--hicolor" && args[1]) {
    writeAll(hicolorIcons(), resolve(args[1]));
    return;
  }
  const out = resolve(argument(args, "--out") ?? process.env.ORV_GENERATED_ASSETS_DIR ?? join(REPO_ROOT, "build", "ui-assets"));
  const sheets = resolve(argument(args, "--sheets") ?? join(out, "..", "contact-sheets"));
  rmSync(out, { recursive: true, force: true });
  const written = writeAll(shippedAssets(), out);
  writeContactSheets(written, sheets);
  const total = [...written.values()].reduce((sum, bytes) => sum + bytes.length, 0);
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  console.log(`generated ${written.size} files (${total} bytes) into ${out} in ${seconds} s; contact sheets in ${sheets}`);
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(import.meta.filename)) main(process.argv.slice(2));
