// The six icon themes: every icon name drawn from lucide outlines (24-unit grid), each style a
// treatment of its own around the same glyph.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { packageDir } from "./render";

/** A glyph: one lucide outline, or two composed (the second scaled about the grid's centre). */
type GlyphSource = string | { outer: string; inner: string; scale: number };

export const ICON_GLYPHS: Record<string, GlyphSource> = {
  about: "info",
  agents: "users",
  appearance: "palette",
  camera: "camera",
  channels: "share-2",
  chats: "messages-square",
  clipboard: "clipboard",
  commands: "zap",
  compress: "shrink",
  files: "folder",
  hangup: "phone",
  language: "globe",
  live: "audio-lines",
  mail: "mail",
  model: "box",
  new_chat: "message-square-plus",
  notify: "bell",
  paperclip: "paperclip",
  reasoning: "lightbulb",
  security: "shield-keyhole",
  send: "send",
  settings: "settings",
  speaker: "volume-2",
  stop: "square",
  telegram: { outer: "circle", inner: "send", scale: 0.5 },
  trash: "trash-2",
  undo: "undo-2",
  usage: "chart-column",
  voice: "mic",
  whatsapp: { outer: "message-circle", inner: "phone", scale: 0.46 },
};

export const ICON_NAMES = Object.keys(ICON_GLYPHS).sort();

export const ICON_STYLES = ["icons3d", "icons-glass3d-dark", "icons-glass3d-light", "icons-neon-dark", "icons-neon-light", "icons-vice"] as const;
export type IconStyle = (typeof ICON_STYLES)[number];

/** The four pictures of the default style drawn at 512 pixels; every other icon is 256. */
const LARGE_ICONS = new Set(["channels", "mail", "telegram", "whatsapp"]);

export function iconSize(style: IconStyle, name: string): number {
  return style === "icons3d" && LARGE_ICONS.has(name) ? 512 : 256;
}

function lucideBody(name: string): string {
  const text = readFileSync(join(packageDir("lucide-static"), "icons", `${name}.svg`), "utf8");
  const match = /<svg[^>]*>([\s\S]*)<\/svg>/.exec(text);
  if (!match?.[1]) throw new Error(`lucide-static has no outline "${name}"`);
  return match[1].trim();
}

/** The glyph's elements in the 24-unit grid, without stroke or fill attributes of their own. */
export function glyphBody(name: string): string {
  const source = ICON_GLYPHS[name];
  if (source === undefined) throw new Error(`unknown icon name "${name}"`);
  if (typeof source === "string") return lucideBody(source);
  const shift = 12 * (1 - source.scale);
  return `${lucideBody(source.outer)}<g transform="translate(${shift} ${shift}) scale(${source.scale})">${lucideBody(source.inner)}</g>`;
}

interface StyleContext {
  name: string;
  index: number;
  glyph: string;
}

/** The glyph placed at `size` (in the 256 frame) centred on the frame, stroked as asked. */
function placed(glyph: string, size: number, attributes: string, dx = 0, dy = 0): string {
  const scale = size / 24;
  const offset = (256 - size) / 2;
  const fill = attributes.includes("fill=") ? "" : 'fill="none" ';
  return `<g transform="translate(${offset + dx} ${offset + dy}) scale(${scale})" ${fill}stroke-linecap="round" stroke-linejoin="round" ${attributes}>${glyph}</g>`;
}

function pick<T>(list: readonly T[], index: number): T {
  return list[index % list.length] as T;
}

const ENAMELS = [
  ["#2f8a83", "#123c3a"],
  ["#a8343a", "#4a1014"],
  ["#3a5ea8", "#14244a"],
  ["#4f7a34", "#1d3512"],
] as const;

function classic3d({ glyph, index }: StyleContext): string {
  const [light, dark] = pick(ENAMELS, index);
  return `
  <defs>
    <linearGradient id="rim" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fbe3a1"/><stop offset=".35" stop-color="#d9a548"/>
      <stop offset=".7" stop-color="#8a561c"/><stop offset="1" stop-color="#e8b466"/>
    </linearGradient>
    <linearGradient id="bevel" x1="0" y1="1" x2="0" y2="0">
      <stop offset="0" stop-color="#f3c77a"/><stop offset="1" stop-color="#5e3812"/>
    </linearGradient>
    <radialGradient id="enamel" cx=".4" cy=".35" r=".75">
      <stop offset="0" stop-color="${light}"/><stop offset="1" stop-color="${dark}"/>
    </radialGradient>
    <linearGradient id="brass" gradientUnits="userSpaceOnUse" x1="0" y1="2" x2="0" y2="22">
      <stop offset="0" stop-color="#fff0c4"/><stop offset=".45" stop-color="#e6b35c"/>
      <stop offset="1" stop-color="#b07424"/>
    </linearGradient>
  </defs>
  <circle cx="128" cy="132" r="118" fill="#2a170a" opacity=".45"/>
  <circle cx="128" cy="126" r="118" fill="url(#rim)"/>
  <circle cx="128" cy="126" r="104" fill="url(#bevel)"/>
  <circle cx="128" cy="126" r="97" fill="url(#enamel)"/>
  <ellipse cx="128" cy="70" rx="70" ry="30" fill="#ffffff" opacity=".12"/>
  ${placed(glyph, 132, 'stroke="#1a0d05" stroke-width="2.6" opacity=".6"', 3, 7)}
  ${placed(glyph, 132, 'stroke="url(#brass)" stroke-width="2.3"', 0, -2)}
  ${placed(glyph, 132, 'stroke="#fff7dc" stroke-width=".5" opacity=".7"', -0.8, -3)}`;
}

function glassDark({ glyph }: StyleContext): string {
  return `
  <defs>
    <linearGradient id="pane" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#5d6068" stop-opacity=".82"/><stop offset="1" stop-color="#1e1f24" stop-opacity=".9"/>
    </linearGradient>
    <linearGradient id="edge" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff" stop-opacity=".35"/><stop offset="1" stop-color="#ffffff" stop-opacity=".05"/>
    </linearGradient>
    <filter id="soft" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="6"/></filter>
  </defs>
  <rect x="30" y="38" width="196" height="196" rx="52" fill="#000000" opacity=".35" filter="url(#soft)"/>
  <rect x="28" y="26" width="200" height="200" rx="52" fill="url(#pane)" stroke="url(#edge)" stroke-width="3"/>
  <path d="M60 40 H196 Q214 40 214 58 V70 Q128 96 42 70 V58 Q42 40 60 40 Z" fill="#ffffff" opacity=".07"/>
  ${placed(glyph, 124, 'stroke="#000000" stroke-width="2.4" opacity=".35"', 2, 4)}
  ${placed(glyph, 124, 'stroke="#c8cbd2" stroke-width="2" opacity=".9"', 0, -2)}`;
}

const PASTELS = [
  ["#d2e4ff", "#8fb3f0", "#5a7fc4"],
  ["#e4d6ff", "#ab93ee", "#7a5fc4"],
  ["#d3f5e2", "#8ad4ab", "#4f9c74"],
  ["#ffdbe5", "#f2a2b9", "#c46a85"],
] as const;
/** Subjects the light glass style draws as solid objects rather than in glass. */
const SOLID_OBJECTS = new Set(["reasoning", "usage"]);

function glassLight({ glyph, index, name }: StyleContext): string {
  const [top, bottom, shade] = pick(PASTELS, index);
  const solid = SOLID_OBJECTS.has(name);
  const fill = solid ? 'fill="#ffd45c" stroke="#d9962b"' : 'stroke="#ffffff"';
  return `
  <defs>
    <linearGradient id="pane" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${top}"/><stop offset="1" stop-color="${bottom}"/>
    </linearGradient>
    <filter id="soft" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="7"/></filter>
  </defs>
  <rect x="32" y="40" width="192" height="192" rx="54" fill="${shade}" opacity=".35" filter="url(#soft)"/>
  <rect x="28" y="26" width="200" height="200" rx="54" fill="url(#pane)" opacity=".92" stroke="#ffffff" stroke-opacity=".85" stroke-width="3"/>
  <ellipse cx="108" cy="62" rx="66" ry="22" fill="#ffffff" opacity=".45"/>
  ${placed(glyph, 124, `stroke="${shade}" stroke-width="2.6" opacity=".55"`, 2, 4)}
  ${placed(glyph, 124, `${fill} stroke-width="2.2"`, 0, -2)}`;
}

const NEONS = ["#22e6ff", "#ff3fb4", "#ff9a3c"] as const;

function neonDark({ glyph, index }: StyleContext): string {
  const colour = pick(NEONS, index);
  return `
  <defs>
    <filter id="glow" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation="7"/></filter>
  </defs>
  <g filter="url(#glow)">${placed(glyph, 168, `stroke="${colour}" stroke-width="2.2"`)}</g>
  ${placed(glyph, 168, `stroke="${colour}" stroke-width="1.3"`)}
  ${placed(glyph, 168, 'stroke="#ffffff" stroke-width=".45" opacity=".85"')}`;
}

const PALE_NEONS = [
  ["#9fe9ff", "#ffb3e1"],
  ["#ffc2a1", "#c8b2ff"],
  ["#b6f5d2", "#9fd0ff"],
] as const;

function neonLight({ glyph, index }: StyleContext): string {
  const [first, second] = pick(PALE_NEONS, index);
  return `
  <defs>
    <filter id="glow" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation="5"/></filter>
  </defs>
  <g filter="url(#glow)" opacity=".8">${placed(glyph, 164, `stroke="${first}" stroke-width="2.6"`)}</g>
  ${placed(glyph, 164, `stroke="${second}" stroke-width="1.2"`, 7, 7)}
  ${placed(glyph, 164, `stroke="${first}" stroke-width="1.4"`)}`;
}

function vice({ glyph }: StyleContext): string {
  return `
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2c0f4a"/><stop offset="1" stop-color="#120621"/>
    </linearGradient>
    <linearGradient id="edge" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#ff4fa3"/><stop offset=".5" stop-color="#ff9a4d"/><stop offset="1" stop-color="#3ee0ff"/>
    </linearGradient>
    <linearGradient id="fill" gradientUnits="userSpaceOnUse" x1="0" y1="2" x2="0" y2="22">
      <stop offset="0" stop-color="#ffb054"/><stop offset=".5" stop-color="#ff4f9a"/><stop offset="1" stop-color="#7b3cff"/>
    </linearGradient>
    <linearGradient id="line" gradientUnits="userSpaceOnUse" x1="2" y1="2" x2="22" y2="22">
      <stop offset="0" stop-color="#fff1c9"/><stop offset="1" stop-color="#3ee0ff"/>
    </linearGradient>
    <filter id="glow" x="-30%" y="-30%" width="160%" height="160%"><feGaussianBlur stdDeviation="6"/></filter>
  </defs>
  <rect x="26" y="26" width="204" height="204" rx="48" fill="url(#tile)" stroke="url(#edge)" stroke-width="5"/>
  <g opacity=".55" filter="url(#glow)">${placed(glyph, 136, 'stroke="#ff4f9a" stroke-width="2.4"')}</g>
  ${placed(glyph, 136, 'fill="url(#fill)" fill-opacity=".9" stroke="url(#line)" stroke-width="1.9"')}`;
}

const TREATMENTS: Record<IconStyle, (context: StyleContext) => string> = {
  icons3d: classic3d,
  "icons-glass3d-dark": glassDark,
  "icons-glass3d-light": glassLight,
  "icons-neon-dark": neonDark,
  "icons-neon-light": neonLight,
  "icons-vice": vice,
};

export function iconSvg(style: IconStyle, name: string): string {
  const size = iconSize(style, name);
  const body = TREATMENTS[style]({ name, index: ICON_NAMES.indexOf(name), glyph: glyphBody(name) });
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 256 256">${body}</svg>`;
}
