// What a picture of the main window shows of the stream (warm-dark theme): whether a whole bubble of
// the user's is in it, and how tall a stretch without any text is.
import type { Raster } from "../../scripts/assets/png";

/** A band of bubble rows shorter than this is a sliver at an edge, not a bubble. */
const MIN_BUBBLE_PX = 30;
/**
 * Between drawn rows (a bubble's padding, its time, the gap and the next one's padding) content is
 * never further apart; an unpainted bubble, the shortest one included, leaves a taller stretch.
 */
export const MAX_BLANK_PX = 110;
/** The brightest channel of content: above the background, the times (#646473) and the hairlines. */
const CONTENT_LEVEL = 120;
/** Rows this far inside a band's ends are clear of the rounded corners. */
const CORNER_PX = 20;

export type Box = { x: number; y: number; width: number; height: number };

/** The user's bubble in the warm-dark theme: its blue gradient (#3B6BFF to #1F45D6). */
function isUserBlue(rgba: Uint8Array, at: number): boolean {
  const [r, g, b] = [rgba[at] ?? 0, rgba[at + 1] ?? 0, rgba[at + 2] ?? 0];
  return b > 180 && b - r > 100 && b - g > 60;
}

/**
 * Whether the picture shows a whole bubble of the user's inside `box`: a band of rows holding its
 * blue that touches neither end of the box and whose left and right edges stay put from top to
 * bottom (a bubble drawn only on its left part has a ragged or missing right side).
 */
export function showsWholeUserBubble(picture: Raster, box: Box): boolean {
  const rows: ({ left: number; right: number } | null)[] = [];
  for (let y = box.y; y < box.y + box.height; y++) {
    let left = -1;
    let right = -1;
    let count = 0;
    for (let x = box.x; x < box.x + box.width; x++) {
      if (!isUserBlue(picture.rgba, (y * picture.width + x) * 4)) continue;
      if (left === -1) left = x;
      right = x;
      count += 1;
    }
    rows.push(count >= 12 ? { left, right } : null);
  }
  for (let start = 0; start < rows.length;) {
    if (rows[start] === null) {
      start += 1;
      continue;
    }
    let end = start;
    while (end + 1 < rows.length && rows[end + 1] !== null) end += 1;
    const touchesEdge = start === 0 || end === rows.length - 1;
    const body = rows.slice(start + CORNER_PX, end - CORNER_PX + 1) as { left: number; right: number }[];
    const steady = (side: "left" | "right") => body.length > 0 && Math.max(...body.map((r) => r[side])) - Math.min(...body.map((r) => r[side])) <= 2;
    if (!touchesEdge && end - start + 1 >= MIN_BUBBLE_PX && steady("left") && steady("right")) return true;
    start = end + 1;
  }
  return false;
}

/**
 * The tallest stretch of rows inside `box` without a pixel of content: text, muted text included, or
 * a user's bubble (anything brighter than the dark theme's background, the times and the hairlines).
 * A bubble whose content is not painted yet leaves one taller than any gap between drawn rows.
 */
export function tallestBlankPx(picture: Raster, box: Box): number {
  let tallest = 0;
  let run = 0;
  for (let y = box.y; y < box.y + box.height; y++) {
    let text = 0;
    for (let x = box.x; x < box.x + box.width && text < 2; x++) {
      const at = (y * picture.width + x) * 4;
      if (Math.max(picture.rgba[at] ?? 0, picture.rgba[at + 1] ?? 0, picture.rgba[at + 2] ?? 0) > CONTENT_LEVEL) text += 1;
    }
    run = text < 2 ? run + 1 : 0;
    tallest = Math.max(tallest, run);
  }
  return tallest;
}
