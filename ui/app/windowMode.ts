// Which window a page is, and which host links open the pairing dialog.
import { parseDesktopPairingInput, type PairingTarget } from "../connection/pairingInput";

export type WindowMode = "main" | "quick-launcher";

export function windowModeFromSearch(search: string): WindowMode {
  return new URLSearchParams(search).get("window") === "quick-launcher" ? "quick-launcher" : "main";
}

/** A pairing or connect link the dialog can take; anything else is refused without an exception. */
export function checkDeepLink(text: unknown): { ok: true; target: PairingTarget } | { ok: false } {
  if (typeof text !== "string" || !(text.startsWith("orv://connect?") || text.startsWith("orv://pair?"))) return { ok: false };
  try {
    return { ok: true, target: parseDesktopPairingInput(text) };
  } catch {
    return { ok: false };
  }
}
