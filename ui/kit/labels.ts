// Labels shared by the workspace, the inspector and the quick launcher: sizes, digests, uptimes and
// the dates every time label is made from.

/** The date of a time in ms since 1970 when `Date` can show it; none for a missing, infinite or out-of-calendar one. */
export function shownDate(ms: number | null | undefined): Date | undefined {
  if (ms == null || !Number.isFinite(ms)) return undefined;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

const two = (value: number) => String(value).padStart(2, "0");

/**
 * A calendar date as "DD.MM", with ".YYYY" when it lies in another year than `nowMs`: a date of
 * another year never reads as one of this year.
 */
export function dayMonthLabel(date: Date, nowMs: number = Date.now()): string {
  const dayMonth = `${two(date.getDate())}.${two(date.getMonth() + 1)}`;
  return date.getFullYear() === new Date(nowMs).getFullYear() ? dayMonth : `${dayMonth}.${date.getFullYear()}`;
}

/** A date and its clock as "DD.MM, HH:MM" (the year joins the date as in `dayMonthLabel`). */
export function dateTimeLabel(date: Date, nowMs: number = Date.now()): string {
  return `${dayMonthLabel(date, nowMs)}, ${clockLabel(date)}`;
}

/** The local clock of a date as "HH:MM" (24 hours). */
export function clockLabel(date: Date): string {
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Whether two dates fall on the same local calendar day. */
export function isSameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// `sizeBytes / divisor` with `digits` decimals, halves rounded up. The divisor is a power of two, so
// scaling before dividing keeps the value exact and a half is seen as a half.
function scaledLabel(sizeBytes: number, divisor: number, digits: number): string {
  const scale = 10 ** digits;
  const scaled = (sizeBytes * scale) / divisor;
  const whole = Math.floor(scaled);
  const rounded = scaled - whole >= 0.5 ? whole + 1 : whole;
  return (rounded / scale).toFixed(digits);
}

export function formatFileSize(sizeBytes: number): string {
  if (!Number.isFinite(sizeBytes) || sizeBytes < 0) return "0 Б";
  if (sizeBytes < 1024) return `${scaledLabel(sizeBytes, 1, 0)} Б`;
  if (sizeBytes < 1024 ** 2) return `${scaledLabel(sizeBytes, 1024, 1)} КБ`;
  if (sizeBytes < 1024 ** 3) return `${scaledLabel(sizeBytes, 1024 ** 2, 1)} МБ`;
  return `${scaledLabel(sizeBytes, 1024 ** 3, 2)} ГБ`;
}

export function shortHash(digest?: string | null): string {
  const text = (digest ?? "").trim();
  if (text === "") return "—";
  return text.length <= 16 ? text : `${text.slice(0, 8)}…${text.slice(-6)}`;
}

export function formatUptime(seconds?: number | null): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 0) return "—";
  const n = Math.floor(seconds);
  // past the whole numbers a double holds exactly, days and hours are no longer a count
  if (!Number.isSafeInteger(n)) return "—";
  if (n < 60) return `${n}с`;
  const days = Math.floor(n / 86400);
  const hours = Math.floor((n % 86400) / 3600);
  const minutes = Math.floor((n % 3600) / 60);
  if (days > 0) return `${days}д ${hours}ч`;
  if (hours > 0) return `${hours}ч ${minutes}м`;
  return `${minutes}м ${n % 60}с`;
}
