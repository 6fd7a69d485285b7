// Where the desktop reaches its agents when nothing else names a relay: the relays the pairing
// dialog offers and the default relay list are this one table. Host names are deployment settings
// and live here only.

export interface RelayPreset {
  /** Stable id a stored choice refers to. */
  id: string;
  label: string;
  /** The short label of the dialog's segmented control. */
  short: string;
  /** The relay's WebSocket URL (wss, path "/ws"). */
  url: string;
}

/** The regional relay first, then the global one. */
export const RELAY_PRESETS: readonly RelayPreset[] = Object.freeze([
  Object.freeze({ id: "ru", label: "Relay RU", short: "RU", url: "wss://relay-ru.orv.app/ws" }),
  Object.freeze({ id: "se", label: "Relay SE", short: "SE", url: "wss://relay-se.orv.app/ws" }),
]);

/** The relays used when a caller gives none: every preset, in the presets' order. */
export const DEFAULT_RELAY_URLS: readonly string[] = Object.freeze(RELAY_PRESETS.map((preset) => preset.url));

/** The maker's web pairing address: a pairing link's query may follow it directly after "?". */
export const WEB_PAIRING_ADDRESS = "https://orv.app/connect";
