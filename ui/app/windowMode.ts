// Which window a page is, and which host links open the pairing dialog.
import { parseDesktopPairingInput, type PairingTarget } from "../connection/pairing/pairingInput";

export type WindowMode = "main" | "quick-launcher";

export function windowModeFromSearch(search: string): WindowMode {
  return new URLSearchParams(search).get("window") === "quick-launcher" ? "quick-launcher" : "main";
}

export const DEEP_LINK_REFUSED = "Ссылка сопряжения отклонена";

/** A pairing or connect link the dialog can take; anything else is refused, with the reason in words. */
export function checkDeepLink(text: unknown): { ok: true; target: PairingTarget } | { ok: false; reason: string } {
  if (typeof text !== "string" || !(text.startsWith("orv://connect?") || text.startsWith("orv://pair?"))) {
    return { ok: false, reason: `${DEEP_LINK_REFUSED}: ожидается orv://pair?… или orv://connect?…` };
  }
  try {
    return { ok: true, target: parseDesktopPairingInput(text) };
  } catch (error) {
    return { ok: false, reason: `${DEEP_LINK_REFUSED}: ${error instanceof Error ? error.message : "не удалось её разобрать"}` };
  }
}
