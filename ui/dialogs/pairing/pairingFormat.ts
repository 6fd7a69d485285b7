// Small pure helpers of the pairing dialog: the transfer code's display form, the countdown text and
// the device name the QR login announces to the phone.
import { RELAY_PRESETS, type RelayPreset } from "../../connection/pairing/relayPresets";

const TICKET_ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

/** The transfer code as it is typed: upper case, alphabet only, at most 8, a dash after the fourth. */
export function formatTicketInput(text: string): string {
  const kept = [...text.toUpperCase()]
    .filter((char) => TICKET_ALPHABET.includes(char))
    .slice(0, 8)
    .join("");
  return kept.length > 4 ? `${kept.slice(0, 4)}-${kept.slice(4)}` : kept;
}

/** Whole seconds rounded up (never below 0) as minutes and two-digit seconds: 61000 → "1:01". */
export function formatCountdown(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

/** The default name the QR login shows the phone, by the platform the user agent names. */
export function desktopDeviceName(userAgent: string | undefined = globalThis.navigator?.userAgent): string {
  if (!userAgent) return "Orv Desktop";
  const agent = userAgent.toLowerCase();
  if (agent.includes("mac")) return "Mac · Orv Desktop";
  if (agent.includes("win")) return "Windows · Orv Desktop";
  if (agent.includes("linux")) return "Linux · Orv Desktop";
  return "Orv Desktop";
}

/** The preset of a relay choice; an unknown id means the first preset. */
export function relayPreset(id: string): RelayPreset {
  return RELAY_PRESETS.find((preset) => preset.id === id) ?? (RELAY_PRESETS[0] as RelayPreset);
}
