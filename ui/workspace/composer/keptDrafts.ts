// The composer's unsent drafts kept in the window's session storage, so a page that is loaded again
// (its process ended and the host reloaded it) gives the person back what they had typed. Session
// storage belongs to the window for as long as the program runs: a new start begins with empty
// drafts. Storage that is missing, refuses the write or holds something else keeps nothing.

export const KEPT_DRAFTS_KEY = "orv.composer.drafts";

export type DraftShelf = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The window's session storage, or undefined where the page may not use it. */
export function windowDraftShelf(): DraftShelf | undefined {
  try {
    return globalThis.sessionStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** The kept drafts by agent id: only non-empty texts of a JSON object. */
export function readKeptDrafts(shelf: DraftShelf | undefined): Map<string, string> {
  const drafts = new Map<string, string>();
  let text: string | null = null;
  try {
    text = shelf?.getItem(KEPT_DRAFTS_KEY) ?? null;
  } catch {
    return drafts;
  }
  if (text === null) return drafts;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return drafts;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return drafts;
  for (const [agentId, draft] of Object.entries(parsed)) if (typeof draft === "string" && draft !== "") drafts.set(agentId, draft);
  return drafts;
}

/** Keeps the non-empty drafts; with none the key goes. */
export function keepDrafts(shelf: DraftShelf | undefined, drafts: ReadonlyMap<string, string>): void {
  const kept = Object.fromEntries([...drafts].filter(([, draft]) => draft !== ""));
  try {
    if (Object.keys(kept).length === 0) shelf?.removeItem(KEPT_DRAFTS_KEY);
    else shelf?.setItem(KEPT_DRAFTS_KEY, JSON.stringify(kept));
  } catch {
    // a full or refused storage keeps the drafts in the window only
  }
}
