// Orv, the mascot: a round, warm-orange creature with a glowing antenna, drawn from simple shapes
// in a 614 × 813 frame. The gear picture holds a large brass gear in front of it.

export const MASCOT_WIDTH = 614;
export const MASCOT_HEIGHT = 813;

const OUTLINE = "#4a2412";

const MASCOT_DEFS = `
    <radialGradient id="orv-body" cx=".38" cy=".3" r=".85">
      <stop offset="0" stop-color="#ffc27e"/><stop offset=".55" stop-color="#f28a45"/><stop offset="1" stop-color="#c9552a"/>
    </radialGradient>
    <radialGradient id="orv-belly" cx=".5" cy=".35" r=".7">
      <stop offset="0" stop-color="#fff4e4"/><stop offset="1" stop-color="#ffd7ac"/>
    </radialGradient>
    <radialGradient id="orv-orb" cx=".4" cy=".35" r=".7">
      <stop offset="0" stop-color="#ffffff"/><stop offset=".4" stop-color="#9ff6ff"/><stop offset="1" stop-color="#27b8d9"/>
    </radialGradient>
    <radialGradient id="orv-halo" cx=".5" cy=".5" r=".5">
      <stop offset="0" stop-color="#8ff3ff" stop-opacity=".65"/><stop offset="1" stop-color="#8ff3ff" stop-opacity="0"/>
    </radialGradient>`;

/** The figure's shapes in the 614 × 813 frame (the caller puts `MASCOT_DEFS` in its defs). */
function mascotShapes(armsUp: boolean): string {
  const arms = armsUp
    ? `<path d="M118 470 C70 440 60 380 92 352" fill="none" stroke="${OUTLINE}" stroke-width="52" stroke-linecap="round"/>
       <path d="M118 470 C70 440 60 380 92 352" fill="none" stroke="#e9773a" stroke-width="36" stroke-linecap="round"/>
       <path d="M496 470 C544 440 554 380 522 352" fill="none" stroke="${OUTLINE}" stroke-width="52" stroke-linecap="round"/>
       <path d="M496 470 C544 440 554 380 522 352" fill="none" stroke="#e9773a" stroke-width="36" stroke-linecap="round"/>`
    : `<path d="M112 470 C72 510 70 560 96 596" fill="none" stroke="${OUTLINE}" stroke-width="52" stroke-linecap="round"/>
       <path d="M112 470 C72 510 70 560 96 596" fill="none" stroke="#e9773a" stroke-width="36" stroke-linecap="round"/>
       <path d="M502 470 C542 510 544 560 518 596" fill="none" stroke="${OUTLINE}" stroke-width="52" stroke-linecap="round"/>
       <path d="M502 470 C542 510 544 560 518 596" fill="none" stroke="#e9773a" stroke-width="36" stroke-linecap="round"/>`;
  return `
  <circle cx="307" cy="92" r="74" fill="url(#orv-halo)"/>
  <path d="M307 220 C300 180 318 150 307 118" fill="none" stroke="${OUTLINE}" stroke-width="14" stroke-linecap="round"/>
  <circle cx="307" cy="92" r="34" fill="url(#orv-orb)" stroke="${OUTLINE}" stroke-width="9"/>
  <path d="M150 262 L128 150 L238 214 Z" fill="#d9662f" stroke="${OUTLINE}" stroke-width="10" stroke-linejoin="round"/>
  <path d="M464 262 L486 150 L376 214 Z" fill="#d9662f" stroke="${OUTLINE}" stroke-width="10" stroke-linejoin="round"/>
  <ellipse cx="222" cy="752" rx="70" ry="36" fill="#b9481f" stroke="${OUTLINE}" stroke-width="10"/>
  <ellipse cx="392" cy="752" rx="70" ry="36" fill="#b9481f" stroke="${OUTLINE}" stroke-width="10"/>
  ${arms}
  <path d="M307 200 C452 200 520 318 520 470 C520 640 430 740 307 740 C184 740 94 640 94 470 C94 318 162 200 307 200 Z"
        fill="url(#orv-body)" stroke="${OUTLINE}" stroke-width="12"/>
  <ellipse cx="307" cy="560" rx="140" ry="150" fill="url(#orv-belly)"/>
  <path d="M252 560 Q307 585 362 560 M262 612 Q307 634 352 612" fill="none" stroke="#f0b27a" stroke-width="8" stroke-linecap="round"/>
  <ellipse cx="232" cy="372" rx="62" ry="70" fill="#ffffff" stroke="${OUTLINE}" stroke-width="9"/>
  <ellipse cx="382" cy="372" rx="62" ry="70" fill="#ffffff" stroke="${OUTLINE}" stroke-width="9"/>
  <ellipse cx="242" cy="386" rx="34" ry="40" fill="#2b1a12"/>
  <ellipse cx="372" cy="386" rx="34" ry="40" fill="#2b1a12"/>
  <circle cx="254" cy="370" r="12" fill="#ffffff"/>
  <circle cx="384" cy="370" r="12" fill="#ffffff"/>
  <circle cx="232" cy="402" r="5" fill="#ffffff" opacity=".7"/>
  <circle cx="362" cy="402" r="5" fill="#ffffff" opacity=".7"/>
  <ellipse cx="168" cy="456" rx="30" ry="18" fill="#ff6f7d" opacity=".45"/>
  <ellipse cx="446" cy="456" rx="30" ry="18" fill="#ff6f7d" opacity=".45"/>
  <path d="M272 458 Q307 490 342 458" fill="none" stroke="${OUTLINE}" stroke-width="10" stroke-linecap="round"/>
  <path d="M190 262 Q250 226 300 236" fill="none" stroke="#ffffff" stroke-width="12" stroke-linecap="round" opacity=".45"/>`;
}

/** The mascot figure on a transparent ground, optionally placed by a transform inside another frame. */
export function mascotGroup(transform = "", armsUp = false): string {
  return `<g transform="${transform}">${mascotShapes(armsUp)}</g>`;
}

export function mascotDefs(): string {
  return MASCOT_DEFS;
}

export function mascotSvg(): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${MASCOT_WIDTH}" height="${MASCOT_HEIGHT}" viewBox="0 0 ${MASCOT_WIDTH} ${MASCOT_HEIGHT}">
  <defs>${MASCOT_DEFS}</defs>${mascotGroup()}</svg>`;
}

/** A gear outline with `teeth` trapezoid teeth, centred on the origin. */
export function gearPath(teeth: number, outer: number, root: number, hole: number): string {
  const points: string[] = [];
  const step = (Math.PI * 2) / teeth;
  for (let i = 0; i < teeth; i++) {
    const a = i * step;
    for (const [angle, radius] of [
      [a - step * 0.32, root],
      [a - step * 0.18, outer],
      [a + step * 0.18, outer],
      [a + step * 0.32, root],
    ] as const)
      points.push(`${(Math.cos(angle) * radius).toFixed(2)} ${(Math.sin(angle) * radius).toFixed(2)}`);
  }
  const ring = `M${hole} 0 A${hole} ${hole} 0 1 0 ${-hole} 0 A${hole} ${hole} 0 1 0 ${hole} 0 Z`;
  return `M${points.join(" L")} Z ${ring}`;
}

export const GEAR_WIDTH = 850;
export const GEAR_HEIGHT = 1094;

export function mascotGearSvg(): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${GEAR_WIDTH}" height="${GEAR_HEIGHT}" viewBox="0 0 ${GEAR_WIDTH} ${GEAR_HEIGHT}">
  <defs>${MASCOT_DEFS}
    <linearGradient id="gear-metal" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#fbe3a1"/><stop offset=".45" stop-color="#d19a3f"/><stop offset="1" stop-color="#7a4a16"/>
    </linearGradient>
  </defs>
  ${mascotGroup("translate(25 40) scale(1.3)", true)}
  <g transform="translate(425 820) rotate(8)">
    <path d="${gearPath(12, 250, 206, 70)}" fill="#2a1508" opacity=".35" transform="translate(10 14)" fill-rule="evenodd"/>
    <path d="${gearPath(12, 250, 206, 70)}" fill="url(#gear-metal)" stroke="${OUTLINE}" stroke-width="12" fill-rule="evenodd" stroke-linejoin="round"/>
    <circle r="150" fill="none" stroke="#8a5a1f" stroke-width="10" opacity=".6"/>
    <circle r="96" fill="none" stroke="#fff0c4" stroke-width="6" opacity=".5"/>
  </g>
  <circle cx="140" cy="636" r="40" fill="#e9773a" stroke="${OUTLINE}" stroke-width="11"/>
  <circle cx="710" cy="636" r="40" fill="#e9773a" stroke="${OUTLINE}" stroke-width="11"/>
</svg>`;
}
