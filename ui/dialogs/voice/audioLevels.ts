// Level helpers shared by the call pill, the call overlay and the audio check: levels in dBFS, their
// text, the meter's display level and the echo canceller's quality; and the push-to-talk key choices.

export type AecQuality = "excellent" | "good" | "weak";

export const PTT_KEY_CHOICES = ["RightAlt", "Space", "F8", "CapsLock", "CommandOrControl+Shift+Space"] as const;

const FLOOR_DB = -60;
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** One decimal, halves away from zero; a negative value that rounds to zero keeps its sign ("-0.0"). */
export function oneDecimal(value: number): string {
  const sign = value < 0 ? "-" : "";
  // The small nudge keeps decimal halves such as 1.45 (stored a hair below) rounding up.
  const tenths = Math.round(Math.abs(value) * 10 + 1e-9);
  return `${sign}${(tenths / 10).toFixed(1)}`;
}

export function rmsToDb(rms: number): number {
  if (!Number.isFinite(rms) || rms <= 0.001) return FLOOR_DB;
  return clamp(20 * Math.log10(Math.min(1, rms)), FLOOR_DB, 0);
}

export function formatDb(db: number): string {
  if (!Number.isFinite(db) || db <= FLOOR_DB) return "≤ -60 дБ";
  return `${oneDecimal(db)} дБ`;
}

export function aecQuality(db: number): { text: string; quality: AecQuality; label: string } {
  const d = Number.isFinite(db) ? Math.max(0, db) : 0;
  const text = `${oneDecimal(d)} дБ`;
  if (d >= 15) return { text, quality: "excellent", label: "Отлично" };
  if (d >= 10) return { text, quality: "good", label: "Хорошо" };
  return { text, quality: "weak", label: "Слабо" };
}

/** A level as the meters draw it: 0 at −60 dBFS and below, 1 at full scale, linear in dB between. */
export function meterLevel(rms: number): number {
  if (!Number.isFinite(rms) || rms <= 0) return 0;
  if (rms >= 1) return 1;
  return clamp((rmsToDb(rms) + 60) / 60, 0, 1);
}

/** The panel meter's fill: its width in whole per cent and its tone class. */
export function meterFill(level: number): { percent: number; tone: "" | "is-mid" | "is-hot" } {
  const shown = meterLevel(level);
  return { percent: Math.round(shown * 100), tone: shown > 0.85 ? "is-hot" : shown > 0.55 ? "is-mid" : "" };
}

/** What the push-to-talk key capture reads of a key press. */
export interface CapturedKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The key combination a press names ("CommandOrControl+Shift+Space"); null for Escape, which cancels. */
export function pttKeyCombination(press: CapturedKey): string | null {
  if (press.key === "Escape") return null;
  const parts: string[] = [];
  if (press.ctrlKey || press.metaKey) parts.push("CommandOrControl");
  if (press.altKey && press.code !== "AltLeft" && press.code !== "AltRight") parts.push("Alt");
  if (press.shiftKey && press.code !== "ShiftLeft" && press.code !== "ShiftRight") parts.push("Shift");
  if (press.code === "AltRight") parts.push("RightAlt");
  else if (press.code === "Space" || press.key === " ") parts.push("Space");
  else if ([...press.key].length === 1) parts.push(press.key.toUpperCase());
  else parts.push(press.code || press.key);
  return parts.join("+");
}
