// The note the main window shows once when the host has loaded its page again after the page's
// process ended (a crash, the memory limit or a kill): what the person saw freeze was restarted, and
// why, as far as the host knows.
import { isRecord } from "../connection/protocol/isRecord";

export const PAGE_RESTARTED_NOTE = "Окно было перезапущено: процесс страницы завершился.";
export const PAGE_RESTARTED_MEMORY_NOTE = "Окно было перезапущено: процессу страницы не хватило памяти.";

/** The note for the host's restart event; any payload but the memory reason gives the plain note. */
export function pageRestartNote(payload: unknown): string {
  return isRecord(payload) && payload.reason === "memory" ? PAGE_RESTARTED_MEMORY_NOTE : PAGE_RESTARTED_NOTE;
}
