// A tab strip too narrow for its tabs scrolls sideways: which of its ends hide tabs (each such end
// fades, saying more tabs follow), how far a wheel turn moves it (a plain vertical wheel too), and
// where it must scroll so the selected tab shows whole, clear of the fades.

/** How wide each fading end is, in px; a tab is whole in view only clear of it. */
export const STRIP_FADE_PX = 28;
/** What one line of a wheel that counts in lines moves, in px. */
const WHEEL_LINE_PX = 40;

export interface StripBox {
  scrollLeft: number;
  clientWidth: number;
  scrollWidth: number;
}

/** Whether every tab fits in the strip without scrolling. */
export function tabsFit(strip: StripBox): boolean {
  return strip.scrollWidth - strip.clientWidth <= 1;
}

/** Which ends of the strip hide tabs. */
export function hiddenEnds(strip: StripBox): { before: boolean; after: boolean } {
  if (tabsFit(strip)) return { before: false, after: false };
  const overflow = strip.scrollWidth - strip.clientWidth;
  return { before: strip.scrollLeft > 1, after: strip.scrollLeft < overflow - 1 };
}

/**
 * How far a wheel turn moves the strip sideways, in px: its sideways part when it has one, else its
 * vertical part (a plain wheel). `deltaMode` is the event's (0 pixels, 1 lines, 2 pages).
 */
export function sidewaysWheelPx(deltaX: number, deltaY: number, deltaMode: number, pagePx: number): number {
  const delta = Math.abs(deltaX) >= Math.abs(deltaY) ? deltaX : deltaY;
  if (deltaMode === 1) return delta * WHEEL_LINE_PX;
  if (deltaMode === 2) return delta * pagePx;
  return delta;
}

/**
 * The scroll position that shows a tab (its left edge and width within the strip's scrolled content)
 * whole and clear of the fades, moving the strip as little as it can; the present one when it already
 * does.
 */
export function scrollShowingTab(strip: StripBox, tabLeft: number, tabWidth: number): number {
  const max = Math.max(0, strip.scrollWidth - strip.clientWidth);
  const clamp = (value: number) => Math.min(max, Math.max(0, value));
  const from = tabLeft - STRIP_FADE_PX;
  const to = tabLeft + tabWidth + STRIP_FADE_PX;
  if (from < strip.scrollLeft) return clamp(from);
  if (to > strip.scrollLeft + strip.clientWidth) return clamp(to - strip.clientWidth);
  return strip.scrollLeft;
}
