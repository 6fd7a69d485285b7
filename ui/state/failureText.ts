// How the windows word a failure for the user: a store that refused a write (full, mostly) in one
// Russian text saying what failed, why and what to do; other errors by their name and message,
// anything else as text.

/** What the user reads whenever the page's store refused a write. */
export const STORE_FULL_TEXT =
  "Не удалось сохранить данные: хранилище приложения переполнено. Удалите ненужные вложения или отключите лишних агентов и повторите действие.";

/** Whether an error is the page's store refusing a write for want of room (the engine's quota error). */
export function isStoreFull(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "QuotaExceededError";
}

/** "Error: message" for errors (the name kept, so a TypeError reads as one), else the value as text. */
export function failureText(error: unknown): string {
  if (isStoreFull(error)) return STORE_FULL_TEXT;
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

/** The error's own message for a dialog's line, a full store in words; `fallback` when there is no message. */
export function storeAwareMessage(error: unknown, fallback: string): string {
  if (isStoreFull(error)) return STORE_FULL_TEXT;
  return error instanceof Error && error.message ? error.message : fallback;
}
