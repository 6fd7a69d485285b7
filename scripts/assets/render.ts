// SVG to pixels with resvg. Only the fonts passed here are known to the renderer (system fonts are
// off), so every machine draws the same text and the same pixels.
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { Resvg } from "@resvg/resvg-js";
import type { Raster } from "./png";

const require = createRequire(import.meta.url);

/** The shipped font files: [npm package, folder, file]. */
export const FONT_FILES = [
  ["@expo-google-fonts/inter", "400Regular", "Inter_400Regular.ttf"],
  ["@expo-google-fonts/inter", "600SemiBold", "Inter_600SemiBold.ttf"],
  ["@expo-google-fonts/inter", "700Bold", "Inter_700Bold.ttf"],
  ["@expo-google-fonts/literata", "400Regular", "Literata_400Regular.ttf"],
  ["@expo-google-fonts/literata", "600SemiBold", "Literata_600SemiBold.ttf"],
  ["@expo-google-fonts/literata", "700Bold", "Literata_700Bold.ttf"],
] as const;

export function packageDir(name: string): string {
  return dirname(require.resolve(`${name}/package.json`));
}

export function fontPath([pkg, folder, file]: (typeof FONT_FILES)[number]): string {
  return join(packageDir(pkg), folder, file);
}

const fontFiles = FONT_FILES.map(fontPath);

export function renderSvg(svg: string): Raster {
  const image = new Resvg(svg, {
    font: { loadSystemFonts: false, fontFiles, defaultFontFamily: "Inter", sansSerifFamily: "Inter" },
    shapeRendering: 2,
    textRendering: 1,
    logLevel: "error",
  }).render();
  // resvg hands out premultiplied pixels; PNG wants straight alpha.
  const rgba = new Uint8Array(image.pixels);
  for (let i = 0; i < rgba.length; i += 4) {
    const alpha = rgba[i + 3] as number;
    if (alpha === 0 || alpha === 255) continue;
    for (let c = 0; c < 3; c++) rgba[i + c] = Math.min(255, Math.round(((rgba[i + c] as number) * 255) / alpha));
  }
  return { width: image.width, height: image.height, rgba };
}

/** The raster in greyscale by luma, alpha kept. */
export function greyscale(raster: Raster): Raster {
  const rgba = new Uint8Array(raster.rgba);
  for (let i = 0; i < rgba.length; i += 4) {
    const luma = Math.round(0.299 * (rgba[i] as number) + 0.587 * (rgba[i + 1] as number) + 0.114 * (rgba[i + 2] as number));
    rgba[i] = rgba[i + 1] = rgba[i + 2] = luma;
  }
  return { ...raster, rgba };
}

/** A seeded 32-bit generator (mulberry32): the same seed gives the same sequence everywhere. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
