// The composer's unsent drafts kept in the window's session storage, so a page that is loaded again
// (its process ended and the host reloaded it) gives the person back what they had typed.
import { readShelved, shelve, type WindowShelf } from "../../state/windowShelf";

export const KEPT_DRAFTS_KEY = "orv.composer.drafts";

/** The kept drafts by agent id: only non-empty texts of a JSON object. */
export function readKeptDrafts(shelf: WindowShelf | undefined): Map<string, string> {
  const drafts = new Map<string, string>();
  const parsed = readShelved(shelf, KEPT_DRAFTS_KEY);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return drafts;
  for (const [agentId, draft] of Object.entries(parsed)) if (typeof draft === "string" && draft !== "") drafts.set(agentId, draft);
  return drafts;
}

/** Keeps the non-empty drafts; with none the key goes. */
export function keepDrafts(shelf: WindowShelf | undefined, drafts: ReadonlyMap<string, string>): void {
  const kept = Object.fromEntries([...drafts].filter(([, draft]) => draft !== ""));
  shelve(shelf, KEPT_DRAFTS_KEY, Object.keys(kept).length === 0 ? null : JSON.stringify(kept));
}
