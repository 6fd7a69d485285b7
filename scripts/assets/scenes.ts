// The other pictures: provider tiles, the sunset backgrounds, the grain texture, the page and
// application icons, and the contact sheets.
import { mascotDefs, mascotGroup, MASCOT_HEIGHT, MASCOT_WIDTH } from "./mascot";
import type { Raster } from "./png";
import { seededRandom } from "./render";

/** Providers with a tile of their own; each tile is a neutral monogram, never a provider's mark. */
export const PROVIDER_IDS = ["anthropic", "claude", "deepseek", "gemini", "minimax", "ollama", "openai", "qwen", "vllm"];

export function providerTileSvg(id: string): string {
  const letters = id.slice(0, 2).toUpperCase();
  return `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <rect x="4" y="4" width="120" height="120" rx="28" fill="#2c3039" stroke="#474d5a" stroke-width="3"/>
  <text x="64" y="83" text-anchor="middle" font-family="Inter" font-weight="700" font-size="52" fill="#eef0f5">${letters}</text>
</svg>`;
}

interface ScenePalette {
  sky: readonly string[];
  sun: readonly [string, string];
  ground: readonly [string, string];
  grid: string;
  gridOpacity: number;
  silhouette: string;
  mountains: string;
  stars: number;
}

export const VICE_DARK: ScenePalette = {
  sky: ["#12051f", "#2b0c4d", "#6a1a78", "#c43a82", "#ff7a5c"],
  sun: ["#ffe27a", "#ff4f9a"],
  ground: ["#1c0833", "#06020c"],
  grid: "#ff3fb4",
  gridOpacity: 0.7,
  silhouette: "#0b0314",
  mountains: "#2a0b45",
  stars: 0.85,
};

export const VICE_LIGHT: ScenePalette = {
  sky: ["#fff3ea", "#ffe4d6", "#ffd0c8", "#ffbfcf", "#ffc9a8"],
  sun: ["#fff7cf", "#ff9fbd"],
  ground: ["#ffd6e2", "#f4b6cc"],
  grid: "#ff7fae",
  gridOpacity: 0.55,
  silhouette: "#c98aa8",
  mountains: "#f3b3c8",
  stars: 0,
};

const WIDTH = 720;
const HEIGHT = 1280;
const HORIZON = 800;

function palm(baseX: number, baseY: number, height: number, lean: number, colour: string): string {
  const topX = baseX + lean;
  const topY = baseY - height;
  const trunk = `M${baseX - 16} ${baseY} Q${baseX + lean * 0.2 - 10} ${baseY - height * 0.55} ${topX - 5} ${topY}
    L${topX + 5} ${topY} Q${baseX + lean * 0.2 + 10} ${baseY - height * 0.55} ${baseX + 16} ${baseY} Z`;
  const fronds: string[] = [];
  for (let i = 0; i < 7; i++) {
    const angle = -Math.PI + (i / 6) * Math.PI + (i % 2 ? 0.12 : -0.08);
    const length = 150 + (i % 3) * 26;
    const endX = topX + Math.cos(angle) * length;
    const endY = topY + Math.sin(angle) * length * 0.55 + length * 0.42;
    const midX = topX + Math.cos(angle) * length * 0.55;
    const midY = topY + Math.sin(angle) * length * 0.55 - 34;
    fronds.push(`M${topX} ${topY} Q${midX} ${midY - 22} ${endX} ${endY} Q${midX} ${midY + 14} ${topX} ${topY + 6} Z`);
  }
  return `<path d="${trunk}" fill="${colour}"/><path d="${fronds.join(" ")}" fill="${colour}"/>`;
}

export function sunsetSvg(palette: ScenePalette, seed: number): string {
  const random = seededRandom(seed);
  const skyStops = palette.sky.map((colour, i) => `<stop offset="${(i / (palette.sky.length - 1)).toFixed(3)}" stop-color="${colour}"/>`).join("");
  const stars: string[] = [];
  if (palette.stars > 0)
    for (let i = 0; i < 90; i++) {
      const x = (random() * WIDTH).toFixed(1);
      const y = (random() * HORIZON * 0.55).toFixed(1);
      const r = (0.6 + random() * 1.6).toFixed(2);
      stars.push(`<circle cx="${x}" cy="${y}" r="${r}" fill="#ffffff" opacity="${(palette.stars * (0.3 + random() * 0.7)).toFixed(2)}"/>`);
    }
  // Stripes cut into the lower half of the sun, thicker towards the horizon.
  const gaps: string[] = [];
  for (let i = 0; i < 7; i++) {
    const y = HORIZON - 230 + i * 34 + i * i * 1.5;
    gaps.push(`<rect x="0" y="${y.toFixed(1)}" width="${WIDTH}" height="${(4 + i * 2.4).toFixed(1)}" fill="#000000"/>`);
  }
  const ridge: string[] = [`M0 ${HORIZON}`];
  for (let x = 0; x <= WIDTH; x += 40) ridge.push(`L${x} ${(HORIZON - 30 - random() * 70).toFixed(1)}`);
  ridge.push(`L${WIDTH} ${HORIZON} Z`);
  const grid: string[] = [];
  for (let k = 1; k <= 14; k++) {
    const y = HORIZON + (k * k * (HEIGHT - HORIZON)) / 196;
    grid.push(`<line x1="0" y1="${y.toFixed(1)}" x2="${WIDTH}" y2="${y.toFixed(1)}"/>`);
  }
  for (let k = -12; k <= 12; k++) grid.push(`<line x1="${WIDTH / 2}" y1="${HORIZON}" x2="${WIDTH / 2 + k * 120}" y2="${HEIGHT}"/>`);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="${HORIZON}" gradientUnits="userSpaceOnUse">${skyStops}</linearGradient>
    <linearGradient id="sun" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${palette.sun[0]}"/><stop offset="1" stop-color="${palette.sun[1]}"/>
    </linearGradient>
    <linearGradient id="ground" x1="0" y1="${HORIZON}" x2="0" y2="${HEIGHT}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="${palette.ground[0]}"/><stop offset="1" stop-color="${palette.ground[1]}"/>
    </linearGradient>
    <radialGradient id="haze" cx=".5" cy=".5" r=".5">
      <stop offset="0" stop-color="${palette.sun[1]}" stop-opacity=".55"/><stop offset="1" stop-color="${palette.sun[1]}" stop-opacity="0"/>
    </radialGradient>
    <mask id="stripes" maskUnits="userSpaceOnUse" x="0" y="0" width="${WIDTH}" height="${HEIGHT}">
      <rect width="${WIDTH}" height="${HORIZON}" fill="#ffffff"/>${gaps.join("")}
    </mask>
  </defs>
  <rect width="${WIDTH}" height="${HORIZON}" fill="url(#sky)"/>
  ${stars.join("")}
  <ellipse cx="${WIDTH / 2}" cy="${HORIZON - 150}" rx="420" ry="330" fill="url(#haze)"/>
  <circle cx="${WIDTH / 2}" cy="${HORIZON - 170}" r="250" fill="url(#sun)" mask="url(#stripes)"/>
  <path d="${ridge.join(" ")}" fill="${palette.mountains}"/>
  <rect y="${HORIZON}" width="${WIDTH}" height="${HEIGHT - HORIZON}" fill="url(#ground)"/>
  <g stroke="${palette.grid}" stroke-width="2" opacity="${palette.gridOpacity}">${grid.join("")}</g>
  <rect y="${HORIZON - 2}" width="${WIDTH}" height="4" fill="${palette.sun[1]}" opacity=".9"/>
  ${palm(96, 1010, 560, 70, palette.silhouette)}
  ${palm(630, 960, 470, -60, palette.silhouette)}
  ${palm(560, 1060, 330, -30, palette.silhouette)}
</svg>`;
}

/** The grain texture: every pixel the warm colour RGB 220, 188, 152 with a seeded alpha from 0 to 16. */
export const GRAIN_COLOUR = [220, 188, 152] as const;
export const GRAIN_MAX_ALPHA = 16;

export function grainRaster(seed: number, size = 200): Raster {
  const random = seededRandom(seed);
  const rgba = new Uint8Array(size * size * 4);
  for (let i = 0; i < rgba.length; i += 4) {
    rgba[i] = GRAIN_COLOUR[0];
    rgba[i + 1] = GRAIN_COLOUR[1];
    rgba[i + 2] = GRAIN_COLOUR[2];
    rgba[i + 3] = Math.floor(random() * (GRAIN_MAX_ALPHA + 1));
  }
  return { width: size, height: size, rgba };
}

/** The mascot on a dark brown square (no alpha): the page icon and the application icon. */
export function appIconSvg(size: number): string {
  const scale = (size * 0.84) / MASCOT_HEIGHT;
  const x = (size - MASCOT_WIDTH * scale) / 2;
  const y = (size - MASCOT_HEIGHT * scale) / 2;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">
  <defs>${mascotDefs()}
    <radialGradient id="ground" cx=".5" cy=".4" r=".7">
      <stop offset="0" stop-color="#4a2e1c"/><stop offset="1" stop-color="#24160d"/>
    </radialGradient>
  </defs>
  <rect width="${size}" height="${size}" fill="url(#ground)"/>
  ${mascotGroup(`translate(${x.toFixed(3)} ${y.toFixed(3)}) scale(${scale.toFixed(5)})`)}
</svg>`;
}

/** One style's pictures on a labelled grid, for a person to look at (never shipped). */
export function contactSheetSvg(title: string, cells: { name: string; png: Buffer }[], dark: boolean): string {
  const columns = 6;
  const cell = 150;
  const rows = Math.ceil(cells.length / columns);
  const width = columns * cell;
  const height = 60 + rows * cell;
  const ink = dark ? "#e8e2d8" : "#2a2320";
  const items = cells.map(({ name, png }, i) => {
    const x = (i % columns) * cell;
    const y = 60 + Math.floor(i / columns) * cell;
    return `<image x="${x + 27}" y="${y + 8}" width="96" height="96" href="data:image/png;base64,${png.toString("base64")}"/>
    <text x="${x + cell / 2}" y="${y + 128}" text-anchor="middle" font-family="Inter" font-size="14" fill="${ink}">${name}</text>`;
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
  <rect width="${width}" height="${height}" fill="${dark ? "#1d1712" : "#f4efe8"}"/>
  <text x="20" y="40" font-family="Inter" font-weight="700" font-size="22" fill="${ink}">${title}</text>
  ${items.join("")}
</svg>`;
}
