// The main window's look on its root element: the stored theme and font as the root's data-theme and
// data-font. It is laid on before the page's first drawing (from the stored record, before React
// renders), and whenever the settings change, also while the lock screen stands alone. The host is
// told the theme's background colour, so the next start opens the window in it before the page has
// drawn anything.
import { useLayoutEffect } from "react";
import type { DesktopSettings } from "../state/settings/desktopSettings";
import { orFallback, type NativeBridge } from "../state/host/nativeBridge";

export type WindowLook = Pick<DesktopSettings, "theme" | "font">;

export function applyWindowLook(root: Element, look: WindowLook): void {
  root.setAttribute("data-theme", look.theme);
  root.setAttribute("data-font", look.font);
}

/** The theme's background colour as "#rrggbb", or null when the stylesheet gives none in that form. */
export function themeBackground(root: Element): string | null {
  const colour = getComputedStyle(root).getPropertyValue("--orv-bg").trim().toLowerCase();
  return /^#[0-9a-f]{6}$/.test(colour) ? colour : null;
}

export function useWindowLook(host: Pick<NativeBridge, "call">, { theme, font }: WindowLook): void {
  useLayoutEffect(() => applyWindowLook(document.documentElement, { theme, font }), [theme, font]);
  useLayoutEffect(() => {
    const colour = themeBackground(document.documentElement);
    if (colour !== null) void orFallback(host.call("save_window_background", { color: colour }));
  }, [host, theme]);
}
