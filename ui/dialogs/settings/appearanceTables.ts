// The choices of the appearance tab: colour themes, interface fonts and icon styles.

export interface ThemeChoice {
  id: string;
  label: string;
  description: string;
  /** Three colours; the first is the theme's background. */
  swatches: readonly [string, string, string];
}

export interface FontChoice {
  id: string;
  label: string;
  sample: string;
  /** The stack in which the card draws its own label and sample. */
  cssFamily: string;
}

export interface IconStyleChoice {
  /** Also the folder of the style's pictures under /assets/. */
  id: string;
  label: string;
  description: string;
}

export const THEMES: readonly ThemeChoice[] = [
  { id: "warm-dark", label: "Warm Dark", description: "Тёплый янтарь и тёмное стекло", swatches: ["#0B0B0F", "#E8A25B", "#3B6BFF"] },
  { id: "light", label: "Light", description: "Мягкий шалфей #DCEAD4 и белое стекло", swatches: ["#DCEAD4", "#FFFFFF", "#C9803C"] },
  { id: "vice-sunset", label: "Vice Sunset", description: "Неоновый закат поверх vice-dark", swatches: ["#140B20", "#FF6B9E", "#38F2E6"] },
];

export const FONTS: readonly FontChoice[] = [
  {
    id: "system",
    label: "System",
    sample: "Нативный шрифт ОС · AaBb 0123",
    cssFamily: "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'Segoe UI', Roboto, sans-serif",
  },
  { id: "onest", label: "Onest", sample: "Современный геометрический · AaBb 0123", cssFamily: "'Onest', 'Inter', sans-serif" },
  { id: "inter", label: "Inter", sample: "Чистый интерфейсный гротеск · AaBb 0123", cssFamily: "'Inter', sans-serif" },
  { id: "literata", label: "Literata", sample: "Комфортная книжная антиква · AaBb 0123", cssFamily: "'Literata', Georgia, serif" },
  {
    id: "jetbrains-mono",
    label: "JetBrains Mono",
    sample: "Моноширинный для кода · AaBb 0123",
    cssFamily: "'JetBrains Mono', ui-monospace, monospace",
  },
];

export const ICON_STYLES: readonly IconStyleChoice[] = [
  { id: "icons3d", label: "Classic 3D", description: "Объёмные 3D-иконки" },
  { id: "icons-glass3d-dark", label: "Glass 3D Dark", description: "Тёмное матовое стекло" },
  { id: "icons-glass3d-light", label: "Glass 3D Light", description: "Светлое матовое стекло" },
  { id: "icons-neon-dark", label: "Neon Dark", description: "Неоновое свечение (тёмн.)" },
  { id: "icons-neon-light", label: "Neon Light", description: "Неоновое свечение (светл.)" },
  { id: "icons-vice", label: "Vice", description: "Синтвейв Vice Sunset" },
];

/** The icons each icon-style card previews, in its own style. */
export const ICON_PREVIEW_NAMES: readonly string[] = ["chats", "model", "voice", "channels", "security", "settings"];
